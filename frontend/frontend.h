// The front end: reads the command line, starts the machine and runs it.
#pragma once

// The whole program; returns the exit status.
int frontend_main(int argc, char** argv);
