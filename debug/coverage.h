// Which C source lines ran: the line records of the loaded .cdb files against
// the profile's counts, as an lcov tracefile that genhtml renders.
#pragma once

#include <string>

#include "z80/z80_run.h"

// "TN:", then per source file "SF:", one "DA:LINE,HITS" per line with code
// (a line's hits: the runs of the instructions its records start at),
// "LF:", "LH:" and "end_of_record".
std::string coverage_tracefile(const ProfileCounts& counts);

// The tracefile of the profile's counts written to `path`; false with the
// system's reason.
bool coverage_write(const std::string& path, std::string& why);
