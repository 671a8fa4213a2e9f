// The front end: reads the command line, starts the machine and runs it.
#pragma once

// The whole program; returns the exit status.
int frontend_main(int argc, char** argv);

// The whole program as it starts, for tests, fuzzers and benchmarks that run
// it again and again in one process: every layer's reset, the machine's
// (reset_machine_layers) first, then the trace dump, the sound, the monitor
// and the error banner's writer. Touches no file.
void reset_program();
