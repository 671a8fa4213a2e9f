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

// How --until-text patterns are compiled: RE2 (no back-references or
// look-around; time linear in the text), errors not logged, memory bounded.
re2::RE2::Options until_text_options();

// Runs the session; returns the exit status. The outputs of exit_outputs.h
// are checked before anything runs and written when the run has ended, by
// its own end, a key, the monitor, a signal or a closed standard output; not
// when the machine could not be started or rebuilt.
int run_session(const Options& opt);
