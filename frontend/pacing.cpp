#include "frontend/pacing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "frame/frame.h"

namespace {

struct PacingState {
    Pacing pacing = Pacing::FlatOut;
    std::chrono::steady_clock::time_point next_frame{};
    std::int64_t paced_cycles = 0; // the clock when the last wait was reckoned
    bool warp = false;
};
PacingState state;
Pacing& pacing = state.pacing;
std::chrono::steady_clock::time_point& next_frame = state.next_frame;
std::int64_t& paced_cycles = state.paced_cycles;

// The machine's clock sets the pace: what the processor ran since the last
// frame, whatever ran it, takes its time at the speed in force. A machine
// that ran nothing (stopped) still waits a frame.
void wait_real_time()
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (next_frame < now - milliseconds(100)) next_frame = now;
    std::this_thread::sleep_until(next_frame);
    const std::int64_t clock = frame_cycles_now();
    const std::int64_t ran = clock - paced_cycles;
    paced_cycles = std::max(clock, paced_cycles);
    const std::int64_t per_second = frame_cycles_per_frame() * FRAMES_PER_SECOND;
    if (ran <= 0 || per_second <= 0) next_frame += microseconds(1000000 / FRAMES_PER_SECOND);
    else next_frame += microseconds(ran * 1000000 / per_second);
}

} // namespace

Pacing choose_pacing(bool realtime, bool flat_out, bool interactive, bool scripted)
{
    if (realtime) return Pacing::RealTime;
    if (flat_out) return Pacing::FlatOut;
    return interactive && !scripted ? Pacing::RealTime : Pacing::FlatOut;
}

void pacing_set(Pacing p)
{
    pacing = p;
    next_frame = std::chrono::steady_clock::now();
    paced_cycles = frame_cycles_now();
}

Pacing pacing_get() { return pacing; }

void pacing_warp(bool on)
{
    state.warp = on;
}

bool pacing_warped() { return state.warp; }

void pacing_frame_end()
{
    if (state.warp) {
        // Nothing is owed when warp ends.
        next_frame = std::chrono::steady_clock::now();
        paced_cycles = frame_cycles_now();
        return;
    }
    switch (pacing) {
    case Pacing::FlatOut: return;
    case Pacing::RealTime: wait_real_time(); return;
    }
}

void reset_pacing()
{
    state = PacingState{};
}
