// The host console: a non-blocking, non-echoing key source on standard input
// (a terminal, a pipe or a file), restored on every way out.
#pragma once

#include <cstddef>

// Puts a terminal into non-canonical, no-echo mode with reads that never
// wait, and arranges for the old settings to come back at exit and on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT. Pipes and files are left as they are.
void console_open();
void console_restore();

// Keys typed for the user (the command line's --type): they come before
// anything on standard input and go through the same translation.
void console_type(const char* keys, std::size_t n);
// While held, no key is offered (the machine is still booting).
void console_hold(bool hold);

// Ctrl-] (byte 0x1D) types nothing on the Lynx: it asks for the monitor.
// The front end polls the request at the end of each frame; polling clears it.
constexpr unsigned char CONSOLE_MONITOR_KEY = 0x1D;
bool console_monitor_requested();

bool console_kbhit();  // a key is waiting
int console_getch();   // the waiting key as a byte (0..255); -1 when none
