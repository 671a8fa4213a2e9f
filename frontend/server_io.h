// What the servers that speak a protocol on standard input and output (MCP,
// the debug adapter) share: taking the two streams for the protocol, and
// which command-line options they take as the defaults of the machine they
// build on request.
#pragma once

#include <string>

#include "frontend/options.h"

// Standard input and output kept for the protocol (`in`, `out`); from now on
// standard input reads nothing and anything else written to standard output
// goes to standard error. False with the system's reason.
bool server_take_stdio(int& in, int& out, std::string& why);

// The options a server builds its machine from (-m, -s, -C, --z80, the run's
// inputs that MCP's start and DAP's launch take); any other is set through
// the protocol, and refused here with the list (`builds`: the request that
// builds, "the start tool").
bool server_options_only(const Options& o, const char* builds, std::string& why);
