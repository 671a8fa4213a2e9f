// A GDB remote server (--gdb PORT), for the debuggers that speak GDB's
// protocol to a Z80 (z88dk-gdb, DeZog): a front end on the session's run,
// taking the run control's stops while a client is attached, and the
// monitor's commands through `monitor` (qRcmd).
#pragma once

#include <string>

// Before anything runs: listens on 127.0.0.1:PORT (0: a free port) and says
// where on standard error; false with the reason.
bool gdb_listen(int port, std::string& why);
// Whether --gdb is listening.
bool gdb_listening();
// The port listened on.
int gdb_port();

// Before the first instruction: waits for a client and serves it until it
// lets the machine run.
void gdb_begin();
// At the end of every frame: a client's interrupt (0x03) stops the machine
// here; a client that connects after the last one left stops it too; a
// dropped connection lets it run on.
void gdb_frame_end();

// No client, nothing listened on.
void reset_gdb();
