// A run of the machine as the command line asked for it: start-up, media,
// typed keys, the frame loop with its limits, and what is written when the
// run ends.
#pragma once

#include <re2/re2.h>

#include "frontend/options.h"

// Frames run before media are loaded and typed keys start: two emulated
// seconds at the display rate, time for a ROM to reach its prompt.
constexpr int BOOT_FRAMES = 100;

// Where an interactive session keeps the machine when it ends, in the
// working directory; --resume starts from it.
constexpr const char* RESUME_FILE = "VORNRESUME.LSF";

// Runs the session; returns the exit status.
int run_session(const Options& opt);

// Writes what --snapshot-on-exit, --dump-ram and --tape-out asked for, and
// the resume snapshot of an interactive session, once;
// later calls do nothing. Also called at exit() from below.
void write_exit_outputs();

// How --until-text patterns are compiled: RE2 (no back-references or
// look-around; time linear in the text), errors not logged, memory bounded.
re2::RE2::Options until_text_options();
