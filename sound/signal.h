// The Lynx's speaker as a stream of 44,100 Hz 16-bit samples.
//
// The machine sets a level at a processor cycle; between two settings the
// level holds. Each output sample is the exact mean of the level over the
// cycles it covers (a box filter: a square wave keeps its pitch and makes no
// aliasing spikes), then a gentle DC-blocking high-pass takes away the
// offset the levels carry. Integer arithmetic throughout, so the same
// settings at the same cycles give the same samples on every host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int SOUND_RATE = 44100;

class SoundSignal {
public:
    // Receives each block of finished samples.
    using Sink = void (*)(const std::int16_t* samples, std::size_t n);

    explicit SoundSignal(Sink sink) : sink_(sink) {}

    // Starts a stream at cycle `now` with `level` (-128..127, 0 = the
    // speaker at rest), `cycles_per_second` processor cycles to the second.
    void start(std::int64_t now, std::int32_t level, std::int64_t cycles_per_second);
    // Whether a stream runs.
    bool running() const { return running_; }
    // Ends the stream: the samples finished so far go to the sink; the
    // partial sample at the end is dropped.
    void stop();

    // The level changes at cycle `now`. A cycle earlier than one already
    // taken in (the clock read between runs, a processor reset) counts as
    // that one: time never runs backwards.
    void set_level(std::int64_t now, std::int32_t level)
    {
        if (level == level_) return;
        run_to(now);
        level_ = level;
    }
    std::int32_t level() const { return level_; }
    // The time up to `now` at the level in force, into samples.
    void run_to(std::int64_t now);
    // A new rate from the next cycle on (a changed speed setting).
    void set_cycles_per_second(std::int64_t cycles_per_second);
    // Hands the finished samples held so far to the sink.
    void flush();

    std::uint64_t samples_made() const { return made_; }

private:
    void emit(std::int64_t sum, std::int64_t units);

    Sink sink_;
    bool running_ = false;
    // Time is counted in units of 1/SOUND_RATE cycle, so that one sample
    // spans exactly `period_` units (the cycles of one second) and its
    // boundaries need no rounding.
    std::int64_t period_ = 1;
    std::int64_t at_ = 0;     // cycle up to which the level has been taken in
    std::int32_t level_ = 0;
    std::int64_t filled_ = 0; // units of the current sample taken in
    std::int64_t sum_ = 0;    // level x units over them
    // The high-pass: y[n] = x[n] - x[n-1] + R y[n-1], y held with 16
    // fractional bits; R = 65443/65536 puts the corner near 10 Hz.
    std::int64_t x_prev_ = 0;
    std::int64_t y_ = 0;
    std::uint64_t made_ = 0;
    std::array<std::int16_t, 2048> block_{};
    std::size_t used_ = 0;
};
