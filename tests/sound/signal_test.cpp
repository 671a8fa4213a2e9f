// The conversion of levels set at processor cycles into 44.1 kHz samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/signal.h"

namespace {

std::vector<std::int16_t> out;

void collect(const std::int16_t* s, std::size_t n)
{
    out.insert(out.end(), s, s + n);
}

// The 48K at its standard speed: 97,536 cycles a frame, 50 frames a second.
constexpr std::int64_t CPS = 97536 * 50;

// A square wave of `half` cycles high, `half` low, for `cycles` cycles.
std::vector<std::int16_t> square(std::int64_t cps, std::int64_t half, std::int64_t cycles, int lo, int hi)
{
    out.clear();
    SoundSignal s(collect);
    s.start(1000, 0, cps);
    std::int64_t t = 1000;
    bool high = false;
    while (t < 1000 + cycles) {
        s.set_level(t, high ? hi : lo);
        high = !high;
        t += half;
    }
    s.run_to(t);
    s.stop();
    return out;
}

// Upward zero crossings, with a little hysteresis, at their interpolated
// sample positions.
std::vector<double> rising_crossings(const std::vector<std::int16_t>& v)
{
    std::vector<double> at;
    bool armed = false;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] < -200) armed = true;
        if (armed && v[i - 1] < 0 && v[i] >= 0) {
            at.push_back(static_cast<double>(i - 1) + static_cast<double>(-v[i - 1]) / (v[i] - v[i - 1]));
            armed = false;
        }
    }
    return at;
}

} // namespace

TEST(SoundSignal, OneSecondOfCyclesIsOneSecondOfSamples)
{
    for (std::int64_t cps : {CPS, std::int64_t{146304} * 50, std::int64_t{97536} * 50 * 320}) {
        out.clear();
        SoundSignal s(collect);
        s.start(-5000, 0, cps);
        s.run_to(-5000 + cps);
        s.stop();
        EXPECT_EQ(out.size(), 44100u) << cps;
        EXPECT_EQ(s.samples_made(), 44100u);
    }
}

TEST(SoundSignal, AHeldLevelIsSilence)
{
    out.clear();
    SoundSignal s(collect);
    s.start(0, 77, CPS);
    s.set_level(CPS / 3, 77);
    s.run_to(CPS);
    s.stop();
    ASSERT_EQ(out.size(), 44100u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

// A level that changes every cycle averages out within each sample: the
// box filter sees the mean, where sampling the level would pick one side.
TEST(SoundSignal, TheBoxFilterTakesTheMeanOverEachSample)
{
    const std::vector<std::int16_t> exact = square(44100 * 100, 1, 44100 * 100 / 10, -100, 100);
    ASSERT_EQ(exact.size(), 4410u);
    EXPECT_TRUE(std::all_of(exact.begin(), exact.end(), [](std::int16_t v) { return v == 0; }));

    // 110.6 cycles a sample: only the odd cycle at a sample's edges is left
    // over (sampling the level would give 12,800).
    const std::vector<std::int16_t> v = square(CPS, 1, CPS / 10, -100, 100);
    ASSERT_EQ(v.size(), 4410u);
    const auto peak = std::max_element(v.begin(), v.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_LE(std::abs(*peak), 400);
}

TEST(SoundSignal, ASquareWaveKeepsItsPitch)
{
    struct Case {
        std::int64_t cps, half;
        int lo, hi;
    };
    for (Case c : {Case{CPS, 2435, -68, 64}, Case{CPS, 243, -128, 127}, Case{146304 * 50, 24387, 120, -128},
                   Case{CPS * 4, 2435, 0, 100}}) {
        const std::vector<std::int16_t> v = square(c.cps, c.half, c.cps / 2, c.lo, c.hi);
        const std::vector<double> up = rising_crossings(v);
        ASSERT_GE(up.size(), 5u) << c.half;
        // After the high-pass has settled, every period has the same length.
        const double period = 44100.0 * 2 * static_cast<double>(c.half) / static_cast<double>(c.cps);
        const double measured = (up.back() - up[2]) / static_cast<double>(up.size() - 3);
        EXPECT_NEAR(measured, period, period * 1e-4) << c.half;
    }
}

TEST(SoundSignal, TheHighPassReturnsToSilenceAfterAStep)
{
    out.clear();
    SoundSignal s(collect);
    s.start(0, 0, CPS);
    s.set_level(CPS / 10, -128);
    s.run_to(CPS);
    s.stop();
    ASSERT_EQ(out.size(), 44100u);
    // The step itself comes through whole, then decays to exactly nothing.
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -16000);
    EXPECT_TRUE(std::all_of(out.begin() + 4410 + 44100 / 4, out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(SoundSignal, TimeNeverRunsBackwards)
{
    out.clear();
    SoundSignal s(collect);
    s.start(10000, 0, CPS);
    s.set_level(20000, 50);
    s.set_level(15000, -50); // an earlier reading counts as the latest one
    s.run_to(10000 + CPS);
    s.stop();
    EXPECT_EQ(out.size(), 44100u);
}

TEST(SoundSignal, ANewRateTakesEffectAtOnce)
{
    out.clear();
    SoundSignal s(collect);
    s.start(0, 0, CPS * 4);
    s.run_to(CPS * 2); // half a second at four times the cycles
    s.set_cycles_per_second(CPS);
    s.run_to(CPS * 2 + CPS / 2);
    s.stop();
    EXPECT_EQ(out.size(), 44100u);
}
