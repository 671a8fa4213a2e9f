// How fast frames follow one another: flat out, or at the Lynx's own 50
// frames a second against the host's clock. Every frame ends here, so that
// whatever else sets the pace (a sound device, a window) joins this one place.
#pragma once

enum class Pacing {
    FlatOut,  // as fast as the host runs: piped and scripted runs
    RealTime, // 50 frames a second: a person at a terminal, --realtime
};

// The pacing of a run: --realtime and --flat-out as given; otherwise real time
// when a person sits at a terminal (standard input and output both terminals)
// and the run has no end of its own, flat out for everything else.
Pacing choose_pacing(bool realtime, bool flat_out, bool interactive, bool scripted);

void pacing_set(Pacing p);
Pacing pacing_get();

// Called at the end of every frame: waits until the frame's time has come,
// reckoned by the processor cycles run since the last call (a frame's worth
// is a fiftieth of a second).
// A host that falls behind drops the lost time instead of racing to catch up.
void pacing_frame_end();

// Warp: while on, frames follow one another flat out whatever the pacing;
// once off, real time starts again from the moment it ends.
void pacing_warp(bool on);
bool pacing_warped();

// Flat out, nothing reckoned: as the program starts.
void reset_pacing();
