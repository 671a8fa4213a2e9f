#include "frontend/pacing.h"

#include <chrono>
#include <thread>

#include "frame/frame.h"

namespace {

Pacing pacing = Pacing::FlatOut;
std::chrono::steady_clock::time_point next_frame{};

void wait_real_time()
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (next_frame < now - milliseconds(100)) next_frame = now;
    std::this_thread::sleep_until(next_frame);
    next_frame += microseconds(1000000 / FRAMES_PER_SECOND);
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
}

Pacing pacing_get() { return pacing; }

void pacing_frame_end()
{
    switch (pacing) {
    case Pacing::FlatOut: return;
    case Pacing::RealTime: wait_real_time(); return;
    }
}
