// A run of the machine as the command line asked for it: start-up, media,
// typed keys, the frame loop with its limits, and what is written when the
// run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/goal.h"
#include "frontend/options.h"

// Frames run before media are loaded and typed keys start: two emulated
// seconds at the display rate, time for a ROM to reach its prompt.
constexpr int BOOT_FRAMES = 100;

// Where an interactive session keeps the machine when it ends, in the
// working directory; --resume starts from it.
constexpr const char* RESUME_FILE = "VORNRESUME.LSF";

// The machine as the options ask for it, before its first frame: the
// processor, the ROM set and speed for this run, sound, the snapshot, the raw
// tape, the --load files checked, the until-screen reference, the exit port,
// keys played and recorded. -1 to run, else the status of a start that
// failed (its reason shown).
int session_prepare(const Options& o);
// Once the machine waits at its prompt: FILE's TAP, --level9, the --load
// files and --pc. -1, or the status of one refused (its reason shown).
int session_load_media(const Options& o);
// The session's own state as the program starts.
void reset_session();
// What the program wrote to its exit port, or -1 while it has not.
int session_exit_port_status();


// Runs the session; returns the exit status. The outputs of exit_outputs.h
// are checked before anything runs and written when the run has ended, by
// its own end, a key, the monitor, a signal or a closed standard output; not
// when the machine could not be started or rebuilt.
int run_session(const Options& opt);
