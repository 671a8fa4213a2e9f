// TAP files and the ROM tape traps: the ROM's tape routines are patched so
// that SAVE writes a TAP file through port 0x93 and a loader can drop a TAP
// file straight into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "z80/z80.h"

extern std::uint32_t tape_mode; // 0 = trapped (ROM patched); >2 also runs the raw tape engine
extern int file_id;             // type byte of the last TAP file loaded

// The description load_lynx_tap writes into fn2 never exceeds this many bytes
// (terminating zero included); names longer than TAP_NAME_SHOWN are cut.
constexpr std::size_t TAP_DESC_SIZE = 256;
constexpr std::size_t TAP_NAME_SHOWN = 98;
// The longest TAP file: SAVE never writes more, and a load reads no more.
constexpr std::size_t TAP_FILE_LIMIT = 0x10000;
// Longest name SAVE accepts from memory.
constexpr std::size_t TAP_NAME_MAX = 98;

// Every part of the tape code as the program starts with it: trapped mode,
// no file loaded, the deck empty, the raw tape engine reset.
void reset_tape();

void set_t_mode(int ff);
int load_lynx_tap(const char* fn, char* fn2, int tape_type);
// load_lynx_tap without typing the load command: for a machine already
// waiting in its load routine.
int load_tap_file(const char* fn, char* fn2, int tape_type);
int save_lynx_tap();

// The checks behind the two entries, for the tests and a front end.
// A name SAVE may turn into "<name>.TAP" in the working directory.
bool tap_name_is_safe(std::span<const std::uint8_t> name);
// The name in bank 1 behind the opening quote at `quote`, up to the closing
// quote (at most TAP_NAME_MAX + 1 bytes on); false when none closes it.
bool tap_quoted_name(word quote, std::vector<std::uint8_t>& name);
// Parses a TAP image and, when every field lies inside it and the data fit
// the 64 KiB bank, copies the data into bank1 and sets the registers; returns
// 1, or 0 with a message and nothing changed.
int load_tap_image(std::span<std::uint8_t> image, char* fn2, int tape_type);
