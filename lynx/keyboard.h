// The Lynx keyboard: ten rows of eight keys, active low, living in the port
// input table at 0x0080 + row * 0x100.
#pragma once

#include <cstdint>

#include "z80/z80.h"

constexpr int KEY_ROWS = 10;
constexpr word key_row_port(int row) { return static_cast<word>(0x0080 + row * 0x100); }

void pump_key(char c);
// The keys no character types; pump_cursor holds one as pump_key holds a
// character's key (row 0 bits 4 and 5, row 9 bits 2 and 5).
enum LynxCursor { LYNX_CURSOR_UP, LYNX_CURSOR_DOWN, LYNX_CURSOR_LEFT, LYNX_CURSOR_RIGHT };
void pump_cursor(LynxCursor k);
void pump_string(const char* s);
// Once a frame: the host keyboard's held keys onto the matrix, from the
// installed key source (SDL's own key state when none is installed).
void CheckKeys();
// The whole of that update from one key-state array: held[sym] non-zero for
// each SDL 1.2 key symbol held, `count` entries. The matrix is released,
// then F9 rebuilds the machine, F11 resets the processor, F12 ends the run,
// or the keys of the host key table are pressed.
void apply_host_keys(const std::uint8_t* held, int count);
// Where CheckKeys takes the key state from: a front end with a keyboard of
// its own (a window, a terminal that reports releases) installs a source;
// null puts SDL's key state back.
struct HostKeyState {
    const std::uint8_t* held = nullptr;
    int count = 0;
};
using host_key_source_fn = HostKeyState (*)();
void set_host_key_source(host_key_source_fn source);
void update_keyrate();

// Presses the key (and SHIFT where needed) that types c; false when c has no
// key. Exposed so that the character map can be checked without running.
bool press_key_for(char c);
// A key (with SHIFT, perhaps) types c.
bool lynx_has_key(char c);
void release_all_keys();
