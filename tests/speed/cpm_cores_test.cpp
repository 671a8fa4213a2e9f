// Each benchmark workload, run once (at a few repetition counts) on this core,
// on z80ex and (when built in) on z80emu, must print the same text: a workload that the cores disagree
// on would compare speeds of different computations.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "bench/cpm_runner.h"

namespace {

// The crc workload rewritten in C++: an answer neither core produced.
std::string crc_model(unsigned reps)
{
    unsigned crc = 0xFFFF, s1 = 0, s2 = 0, s3 = 0;
    std::array<unsigned, 4096> buf{};
    for (unsigned r = 0; r < reps; ++r) {
        unsigned g = crc != 0 ? crc : 1;
        for (unsigned& b : buf) {
            const unsigned out = g & 1;
            g >>= 1;
            if (out) g ^= 0xB400;
            const unsigned l = g & 0xFF, h = g >> 8;
            b = ((l << 1 | l >> 7) & 0xFF) ^ h;
        }
        for (std::size_t i = 0; i < buf.size(); i += 2) {
            for (std::size_t k = i; k < i + 2; ++k) {
                crc ^= buf[k] << 8;
                for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1 ^ 0x1021) & 0xFFFF : crc << 1 & 0xFFFF;
            }
            const unsigned w = buf[i] | buf[i + 1] << 8;
            s1 += w;
            unsigned carry = s1 >> 16;
            s1 &= 0xFFFF;
            s2 += s1 + carry;
            carry = s2 >> 16;
            s2 &= 0xFFFF;
            const unsigned d = s3 - s1 - carry;
            s3 = d << 1 & 0xFFFF;
        }
    }
    char text[80];
    std::snprintf(text, sizeof text, "crc %04X\r\ns1 %04X\r\ns2 %04X\r\ns3 %04X\r\n", crc, s1, s2, s3);
    return text;
}

// The bits workload in C++.
std::string bits_model(unsigned reps)
{
    unsigned seed = 0xACE1, sum = 0, ones = 0;
    std::array<unsigned, 2048> buf{}, transposed{};
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned& b : buf) {
            const unsigned out = seed & 1;
            seed >>= 1;
            if (out) seed ^= 0xB400;
            b = seed & 0xFF;
        }
        for (std::size_t block = 0; block < buf.size(); block += 8)
            for (unsigned k = 0; k < 8; ++k) {
                unsigned c = 0;
                for (unsigned row = 0; row < 8; ++row) c = c << 1 | (buf[block + row] >> (7 - k) & 1);
                transposed[block + k] = c;
            }
        for (std::size_t i = 0; i < buf.size(); ++i) {
            sum = (sum << 1 | sum >> 15) & 0xFFFF;
            sum = (sum + (buf[i] ^ transposed[i])) & 0xFFFF;
            ones = (ones + static_cast<unsigned>(__builtin_popcount(transposed[i]))) & 0xFFFF;
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "sum %04X\r\nones %04X\r\n", sum, ones);
    return text;
}

struct Case {
    const char* name;
    unsigned reps;
    std::string expected; // known answer, so that both cores cannot be wrong alike
};

class CpmCores : public ::testing::TestWithParam<Case> {};

TEST_P(CpmCores, SameOutputOnEveryCore)
{
    const Case& c = GetParam();
    const auto program = load_com(std::string(VORN_BENCH_CPM_DIR) + "/" + c.name + ".com");
    ASSERT_FALSE(program.empty()) << c.name;
    const CpmRun ours = run_on_vorn(program, c.reps, 2'000'000'000ull);
    const CpmRun theirs = run_on_z80ex(program, c.reps, 2'000'000'000ull);
    ASSERT_TRUE(ours.finished) << c.name << ": no warm boot on this core";
    ASSERT_TRUE(theirs.finished) << c.name << ": no warm boot on z80ex";
    EXPECT_EQ(ours.output, theirs.output) << c.name;
    EXPECT_EQ(ours.output.substr(0, c.expected.size()), c.expected) << c.name;
    // Same program, same path: the cycle counts differ only by the trap
    // instructions, which z80ex times as two-byte no-ops (8 T-states).
    EXPECT_NEAR(static_cast<double>(ours.tstates), static_cast<double>(theirs.tstates), 8.0 * 64) << c.name;
    if (!z80emu_available()) {
        std::printf("z80emu was not built in: the third core is not compared\n");
        return;
    }
    const CpmRun peer = run_on_z80emu(program, c.reps, 2'000'000'000ull);
    ASSERT_TRUE(peer.finished) << c.name << ": no warm boot on z80emu";
    EXPECT_EQ(peer.output, ours.output) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Workloads, CpmCores,
                         ::testing::Values(Case{"sieve", 1, "primes 076B\r\n"}, Case{"sieve", 3, "primes 076B\r\n"},
                                           Case{"crc", 1, crc_model(1)}, Case{"crc", 3, crc_model(3)},
                                           Case{"bits", 1, bits_model(1)}, Case{"bits", 2, bits_model(2)}),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_x" + std::to_string(info.param.reps);
                         });

} // namespace
