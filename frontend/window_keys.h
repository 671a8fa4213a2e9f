// The window's own keys (a screenshot, quick save and load, pause), acted on
// at the end of each frame, and warp: the window's F8, and text vorn types
// for the user, which goes in flat out (--type-realtime: at the run's pace).
#pragma once

#include "frontend/options.h"

// Where the window's F5 keeps the machine and F7 takes it from, in the
// working directory.
constexpr const char* QUICK_FILE = "VORNQUICK.LSF";

// At the end of a frame: the window's keys taken and acted on; a pause holds
// here until Pause comes again. False when the window was closed meanwhile.
bool window_keys_frame_end();
// Whether the next frame goes flat out; the title says so.
bool warp_frame_end(const Options& o);
void reset_window_keys();
