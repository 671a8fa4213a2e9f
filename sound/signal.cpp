/*
 * Turns level settings on the cycle clock into samples. run_to spreads the time since the last
 * setting across sample boundaries, emit turns each finished sum into one high-passed 16-bit
 * sample, and flush hands the block to the sink.
 */
#include "sound/signal.h"

#include <algorithm>

namespace {
// One cycle is SOUND_RATE units and a sample is period_ units, so at 4,000,000 cycles a second
// each cycle adds 44,100 units to a 4,000,000-unit sample.
constexpr std::int64_t UNITS_PER_CYCLE = SOUND_RATE;
constexpr std::int64_t SCALE = 128; // level -128..127 -> sample -16384..16256
constexpr std::int64_t R_NUM = 65443;
constexpr std::int64_t ONE = 65536;
} // namespace

void SoundSignal::start(std::int64_t now, std::int32_t level, std::int64_t cycles_per_second)
{
    running_ = true;
    period_ = std::max<std::int64_t>(1, cycles_per_second);
    at_ = now;
    level_ = level;
    filled_ = 0;
    sum_ = 0;
    // A stream that starts on a held level starts silent, not with a click.
    x_prev_ = level * SCALE;
    y_ = 0;
    made_ = 0;
    used_ = 0;
}

void SoundSignal::stop()
{
    if (!running_) return;
    flush();
    running_ = false;
}

void SoundSignal::run_to(std::int64_t now)
{
    if (now <= at_) return;
    std::int64_t units = (now - at_) * UNITS_PER_CYCLE;
    at_ = now;
    // With filled_ at 3,990,000 of 4,000,000 and one cycle's 44,100 units, 10,000 close the sample
    // and 34,100 start the next.
    while (filled_ + units >= period_) {
        const std::int64_t take = period_ - filled_;
        emit(sum_ + level_ * take, period_);
        units -= take;
        filled_ = 0;
        sum_ = 0;
    }
    filled_ += units;
    sum_ += level_ * units;
}

void SoundSignal::set_cycles_per_second(std::int64_t cycles_per_second)
{
    period_ = std::max<std::int64_t>(1, cycles_per_second);
    // A sample already longer than the new period ends here.
    if (filled_ >= period_) {
        // The shorter sum is divided by its own unit count, so the sample is still a mean.
        emit(sum_, filled_);
        filled_ = 0;
        sum_ = 0;
    }
}

void SoundSignal::emit(std::int64_t sum, std::int64_t units)
{
    const std::int64_t x = sum * SCALE / units;
    y_ = (x - x_prev_) * ONE + y_ * R_NUM / ONE;
    x_prev_ = x;
    block_[used_++] = static_cast<std::int16_t>(std::clamp<std::int64_t>(y_ / ONE, -32768, 32767));
    ++made_;
    if (used_ == block_.size()) flush();
}

void SoundSignal::flush()
{
    // used_ is cleared even without a sink, so those samples are dropped.
    if (used_ != 0 && sink_ != nullptr) sink_(block_.data(), used_);
    used_ = 0;
}
