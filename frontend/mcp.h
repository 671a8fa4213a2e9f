// vorn as a Model Context Protocol server: JSON-RPC 2.0 on standard input
// and output, one message a line. Its tools start a machine, run it, type on
// it and look at it, and carry out every command of the monitor's table.
#pragma once

#include "frontend/options.h"

// Serves until standard input ends; returns the exit status.
int mcp_serve(const Options& opt);
