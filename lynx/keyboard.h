// The Lynx keyboard: ten rows of eight keys, active low, living in the port
// input table at 0x0080 + row * 0x100.
#pragma once

#include <cstdint>

#include "z80/z80.h"

constexpr int KEY_ROWS = 10;
constexpr word key_row_port(int row) { return static_cast<word>(0x0080 + row * 0x100); }

// The keys no character types (row 0 bits 4 and 5, row 9 bits 2 and 5).
enum LynxCursor { LYNX_CURSOR_UP, LYNX_CURSOR_DOWN, LYNX_CURSOR_LEFT, LYNX_CURSOR_RIGHT };

// A key typed for the user: a character (0..255, typed as pump_key types
// it) or LYNX_TYPED_CURSOR + a LynxCursor.
constexpr int LYNX_TYPED_CURSOR = 0x100;

// The one way a typed key enters the machine. The key goes down at once and
// stays down, frame after frame, until the machine has read its keyboard (the
// key's row and another row of the matrix) and KEY_HOLD_FRAMES frames have
// ended since; it then stays up until the machine has read its keyboard again
// and KEY_GAP_FRAMES frames have ended.
// So a key waits for a machine that is busy elsewhere (a tone, a long
// statement) and is never lost, and every cycle it takes is a frame's. A
// shifted key goes down one frame after its SHIFT. A key still being typed
// when the next one comes is finished first.
void type_lynx_key(int key);
constexpr int KEY_HOLD_FRAMES = 3;
constexpr int KEY_GAP_FRAMES = 3;
// A typed key is down or in its gap: the next one must wait.
bool typing_key();
// The typed key is still down: the machine has not had it for long enough.
bool typed_key_down();
// ... and the machine has not read its keyboard in this phase yet.
bool typed_key_unread();
// At the end of each running frame: moves the typed key on; true when it
// went up at this frame (the moment its echo belongs to).
bool keyboard_frame_end();
// The port map saw row `row` of the matrix read.
void keyboard_row_read(int row);
// Whether keyboard_row_read wants to hear of reads (a key is being typed).
extern bool keyboard_watching_rows;

// type_lynx_key for a character and for a cursor key.
void pump_key(char c);
void pump_cursor(LynxCursor k);
// Types a string at once, for a loader that must find the machine in its
// load routine when it returns: each key is held for 100 vertical-blanking
// budgets and released for 100, run here without frames (the clock counts
// them all the same), then 5 budgets more.
void pump_string(const char* s);
// Nothing typed or being typed.
void reset_keyboard();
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
// Held "keys" past SDL 1.2's own symbols: a character held by symbol (the
// window's symbolic keymap), pressed on the Lynx as the key combination that
// types it, SHIFT added or taken away. char_key(c) for '!' to '~'.
constexpr int CHAR_KEYS_FIRST = 384;
constexpr int char_key(char c) { return CHAR_KEYS_FIRST + (c - ' '); }
constexpr int CHAR_KEYS_END = CHAR_KEYS_FIRST + ('~' - ' ') + 1;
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
