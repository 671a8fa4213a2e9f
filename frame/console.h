// The host console: a non-blocking, non-echoing key source on standard input
// (a terminal, a pipe or a file), restored on every way out.
#pragma once

// Puts a terminal into non-canonical, no-echo mode with reads that never
// wait, and arranges for the old settings to come back at exit and on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT. Pipes and files are left as they are.
void console_open();
void console_restore();

bool console_kbhit();  // a key is waiting
int console_getch();   // the waiting key as a byte (0..255); -1 when none
