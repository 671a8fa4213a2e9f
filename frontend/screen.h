// The Lynx's screen for the command line and the monitor: screenshots,
// golden-screen checks, the picture drawn in the terminal.
#pragma once

#include <cstdint>
#include <string>

#include "picture/terminal.h"

// How pictures are drawn in the terminal (--display-mode).
void screen_set_terminal_mode(TerminalMode mode);

// --until-screen: reads REF and checks its size against the machine as it
// now stands; false with a reason (nothing is run then).
bool screen_until_prepare(const std::string& path, std::string& why);
// At a frame end: the picture equals REF.
bool screen_until_matches();
// A reference has been read.
bool screen_until_ready();

// The screen hash of the picture as it stands (picture_hash), and its size.
std::uint32_t screen_hash(int& width, int& height);
std::uint32_t screen_hash();
// "1a2b3c4d": a hash as vorn writes it (eight hexadecimal digits).
std::string screen_hash_text(std::uint32_t hash);
// Reads a hash written that way (upper or lower case, with or without 0x);
// false for anything else.
bool screen_hash_parse(const std::string& text, std::uint32_t& hash);

// Writes the picture as PNG; false with a reason.
bool screen_save(const std::string& path, std::string& why);

// The monitor's screen: the picture as terminal text, sized to the
// terminal (or 64 x 32 cells when the output is no terminal).
std::string monitor_screen_text();
bool monitor_screen_save(const std::string& path, std::string& why);
// False with "N pixels differ, the first at (X,Y)" or why REF was refused.
bool monitor_screen_matches(const std::string& path, std::string& failure);

// No reference, no pictures kept, the terminal mode told afresh.
void reset_screen();
