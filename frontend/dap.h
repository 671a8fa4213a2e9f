// vorn as a Debug Adapter (--dap): the Debug Adapter Protocol on standard
// input and output, as VS Code, Neovim (nvim-dap) and Emacs (dape) start an
// adapter. `launch` builds the machine as MCP's start does; breakpoints,
// steps and stops are the run control's, expressions the monitor's.
#pragma once

#include "frontend/options.h"

// Serves until the client disconnects or its input ends; returns the exit
// status.
int dap_serve(const Options& opt);
