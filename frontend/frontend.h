// The front end: reads the command line, starts the machine and runs it.
#pragma once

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
