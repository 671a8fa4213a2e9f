// The host console: a non-blocking, non-echoing key source on standard input
// (a terminal, a pipe or a file), restored on every way out.
#pragma once

#include <cstddef>
#include <cstdint>

// Keys the console decodes from a terminal's cursor-key sequences; they lie
// above the byte range so that no typed character can be taken for them.
enum ConsoleKey : int {
    CONSOLE_CURSOR_UP = 0x100,
    CONSOLE_CURSOR_DOWN,
    CONSOLE_CURSOR_LEFT,
    CONSOLE_CURSOR_RIGHT,
    // An upper-case O that was typed for the user (console_type): the Lynx's
    // O key, never the console's quit key.
    CONSOLE_TYPED_O,
};

// Puts a terminal into non-canonical, no-echo mode with reads that never
// wait, and arranges for the old settings to come back at exit, on the
// fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS)
// before they end the program, and when a signal asks it to end (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time ones...:
// noted, the run ends at its frame's end with its outputs written; one
// ignored when we started stays ignored), and while the job is stopped (SIGTSTP; key mode
// comes back on SIGCONT). SIGINT, SIGTERM and SIGHUP do not end the program
// themselves: the first is noted for console_end_signal (a wait for input
// returns), a second of them ends the program at once. SIGPIPE is ignored,
// so that a closed standard output shows as a write error, and so is
// SIGXFSZ, so that a file past the size limit (ulimit -f) does too. Pipes and files
// are left as they are. Calling it again while key mode is on changes
// nothing.
void console_open();
// The signal (SIGINT, SIGTERM, SIGHUP) that asked the program to end, or 0.
int console_end_signal();
// Gives the terminal its own settings back (line mode, echo).
void console_restore();
// Gives the terminal back and forgets everything read, decoded or typed, the
// end of input, the key filter, the hold, a pending monitor request and an
// ending signal: the console as the program starts with it, standard input
// looked at afresh.
void reset_console();

// A front end that draws on a screen of its own (the terminal's alternate
// screen): `leave` is written whenever the console gives the terminal back
// (console_restore, exit, a fatal signal, Ctrl-Z), `enter` whenever it takes
// it again (console_open, fg). Null, null: no such screen.
void console_set_screen(const char* enter, const char* leave);
// The screen was entered again since the last call: whoever draws on it
// draws it whole.
bool console_screen_lost();

// Keys held at a terminal that reports releases (the kitty keyboard
// protocol, used where the terminal answers its query): the keys held now
// and those pressed since the last call, indexed by SDL 1.2 key symbol;
// null when the terminal reports no releases. Forgets the latter.
const std::uint8_t* console_held_keys(int& count);
// How those keys become the Lynx's: by the character they type where the
// Lynx has it (the default; letters and the space bar by place), or all by
// place (--keymap positional).
void console_keys_by_symbol(bool on);

// A key is waiting. Keys are decoded from what standard input sends: DEL
// (0x7F) is the delete key (8), a line feed is Return (13) and so is a
// carriage return with a line feed behind it (CRLF), the cursor-key
// sequences ESC [ A..D and ESC O A..D that arrive together are one
// CONSOLE_CURSOR_* key, other complete sequences of that form are dropped,
// and an ESC with nothing behind it is ESC.
bool console_kbhit();
// The waiting key (0..255 or a CONSOLE_CURSOR_* key); -1 when none.
int console_getch();

// The key console_getch would hand out next, left waiting; -1 when none.
int console_peek();
// How many keys console_getch has handed out so far.
unsigned long console_keys_taken();
// Keys typed or read from standard input that the machine has not taken yet.
bool console_keys_waiting();

// Standard input is a pipe or file that has reached its end and every key it
// held has been taken. Never true for a terminal.
bool console_at_end();

// Types `n` bytes as if they had arrived on standard input, through the same
// decoding; they come before anything standard input sends later. An
// upper-case O among them is CONSOLE_TYPED_O.
void console_type(const char* bytes, std::size_t n);

// Keys typed for the user (console_type) wait to be taken.
bool console_typing();

// Shows every decoded key to `filter` before the machine gets it; a key for
// which the filter returns true is taken out (a front end's own hot keys).
// Null removes the filter.
using ConsoleKeyFilter = bool (*)(int key);
void console_set_key_filter(ConsoleKeyFilter filter);

// From now on standard input carries the monitor's command lines only: none
// of its bytes is decoded as a key (typed bytes still are), and what it
// sends is read with console_raw_byte. Undone by reset_console.
void console_input_to_monitor();

// The next byte of standard input as it arrived, without any decoding, or -1
// when none is waiting (bytes already read for decoding come first; once
// standard input is the monitor's, bytes typed with console_type are left
// for the machine).
int console_raw_byte();
// The same, waiting for the byte; -1 only once standard input has ended or a
// signal asked the program to end.
int console_wait_raw_byte();

// While held, no key is offered: the machine is still booting and typed or
// piped keys wait for it.
void console_hold(bool hold);

// Ctrl-] (byte 0x1D) types nothing on the Lynx: it asks for the monitor.
// The front end polls the request at the end of each frame; polling clears it.
constexpr unsigned char CONSOLE_MONITOR_KEY = 0x1D;
bool console_monitor_requested();
