// Recorded keys: every key the Lynx gets, with the frame and the T-state at
// which it arrived, written as text a person can read and edit, and played
// back at exactly those frames.
//
//   # vorn keys: FRAME TSTATE EVENT [KEY]
//   212 14837514 type h
//   230 16097394 type return
//   400 27977302 end
//
// FRAME counts the frames ended since vorn started; TSTATE is the
// processor's clock there ('-': not checked). EVENT is `type` (a key typed),
// `press` or `release` (a key of the host keyboard held down and let go,
// in a window or at a terminal that reports releases), `quit` (the console's
// quit key, upper-case O, which ended the session there: played, it ends the
// run as the end line does), or `end` (the session ended at the end of that
// frame; the last line). KEY is one printable character, or a name:
// space, return, delete, escape, tab, up, down, left, right, or 0xNN; a held
// key is a host key: a character, space, return, delete, escape, tab, up,
// down, left, right, lshift, rshift, lctrl, rctrl, f9, f11, f12, or 0xNNN.
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <string>

// Reads a recording and checks every line; false with "FILE:LINE: reason".
bool key_recording_check(const std::string& path, std::string& why);

// Recording: every key frame_console_key types from now on; the text is
// written, with its end line, by key_recording_write when the run ends.
void key_recording_start();
bool key_recording_on();
bool key_recording_write(const std::string& path, std::string& why);

// Playing: the keys of `path` replace the console's as the source of keys.
// False with a reason when the file cannot be read (it was checked before).
bool key_playing_start(const std::string& path, std::string& why);
// The host keyboard's held keys as the frame reads them (`held`: SDL 1.2
// key symbols, `count` of them, null for none): recorded as presses and
// releases while recording; while playing, the recording's keys instead.
const std::uint8_t* key_host_keys(const std::uint8_t* held, int& count);
// Keys typed from the recording so far, and whether it types more: text
// and pictures answer played keys only after the last of them, as they do
// typed ones.
std::uint64_t key_playing_typed();
bool key_playing_types_more();
// The recording's end line, or its quit, has been reached: the run ends there.
bool key_playing_at_end();
// The number of keys that arrived at another T-state than recorded.
std::uint64_t key_playing_mismatches();

// Nothing recorded or played.
void reset_key_recording();
