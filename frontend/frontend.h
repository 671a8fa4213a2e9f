// The front end: reads the command line, starts the machine and runs it.
#pragma once

#include <string>

// The whole program; returns the exit status.
int frontend_main(int argc, char** argv);

// The whole program as it starts, for tests, fuzzers and benchmarks that run
// it again and again in one process: every layer's reset, the machine's
// (reset_machine_layers) first, then the processor, the trace dump, the
// sound, symbols, the profile, the monitor, the goal, pending loads, key
// recording and playing, the screen's reference, pacing, the line log, kept
// inputs, the result, the session and the error banner's writer. Touches no
// file.
void reset_program();

struct Options;

// For the servers that build the machine when asked (MCP's start, the debug
// adapter's launch): the whole program reset (but for where the free
// firmware is), `connect` called to attach the server again, then the
// machine built as a command line with `o` would build it, booted to its
// prompt, with its symbols, breakpoints and media in. False with the reason
// ("symbols: ...", "load: ..."; empty when the machine's own report says it);
// `built`: whether there is a machine to look at (only its media refused).
bool session_start(const Options& o, void (*connect)(), bool& built, std::string& why);
