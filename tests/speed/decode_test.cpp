// The page-table decode behind the core's memory hooks against the rules
// written out one by one (lynx_decode_read / lynx_decode_write), for every
// hardware type, every bank-latch and video-latch value and a spread of
// addresses covering both ends and the middle of every 8 KiB page.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "lynx/memory.h"

namespace {

std::vector<dword> address_spread()
{
    std::vector<dword> spread;
    for (dword page = 0; page < 0x10000; page += 0x2000)
        for (dword o : {0x0000u, 0x0001u, 0x0ABCu, 0x1000u, 0x1FFEu, 0x1FFFu}) spread.push_back(page + o);
    return spread;
}

// Distinct contents in every bank, so that reading the wrong bank or the
// wrong fold shows.
void fill_banks()
{
    Bank* banks[] = {&bank0, &bank1, &bank2, &bank3, &bank4};
    for (unsigned b = 0; b < 5; ++b)
        for (unsigned i = 0; i < BANK_SIZE; ++i) (*banks[b])[i] = static_cast<byte>(i * 7 + (i >> 8) * 13 + b * 51);
}

// Every place a write to a could plausibly land: each bank, linear and under
// both folds. A write that goes anywhere else would have to pick an offset no
// rule computes.
std::vector<byte*> write_candidates(dword a)
{
    std::vector<byte*> places;
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4})
        for (dword at : {a, ram48_offset(a), video_offset(a)}) places.push_back(b->data() + at);
    return places;
}

// Which candidates a write of v reached, as a mask.
template <typename Write>
unsigned long write_pattern(dword a, byte v, const std::vector<byte*>& places, Write write)
{
    std::array<byte, 16> saved{};
    for (std::size_t i = 0; i < places.size(); ++i) saved[i] = *places[i];
    for (byte* p : places) *p = static_cast<byte>(~v);
    write(a, v);
    unsigned long mask = 0;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (*places[i] == v) mask |= 1ul << i;
    for (std::size_t i = 0; i < places.size(); ++i) *places[i] = saved[i];
    return mask;
}

struct Restore {
    int hw = hw_type;
    byte L = bank_latch;
    byte W = video_latch;
    ~Restore()
    {
        hw_type = hw;
        bank_latch = L;
        video_latch = W;
    }
};

class FastDecode : public ::testing::TestWithParam<int> {};

TEST_P(FastDecode, ReadsAgreeWithTheRules)
{
    Restore restore;
    fill_banks();
    hw_type = GetParam();
    const auto spread = address_spread();
    int failures = 0;
    for (unsigned L = 0; L < 256; ++L)
        for (unsigned W = 0; W < 256; ++W) {
            bank_latch = static_cast<byte>(L);
            video_latch = static_cast<byte>(W);
            for (dword a : spread) {
                const dword fast = Z80_RDMEM(a);
                const byte rule = lynx_decode_read(a);
                if (fast != rule && ++failures <= 5)
                    ADD_FAILURE() << "hw " << hw_type << " L " << L << " W " << W << " read " << a << ": tables "
                                  << fast << ", rules " << int{rule};
            }
        }
    EXPECT_EQ(failures, 0);
}

TEST_P(FastDecode, WritesReachTheSameBanksAsTheRules)
{
    Restore restore;
    fill_banks();
    hw_type = GetParam();
    const auto spread = address_spread();
    std::vector<std::vector<byte*>> candidates;
    for (dword a : spread) candidates.push_back(write_candidates(a));
    int failures = 0;
    for (unsigned L = 0; L < 256; ++L)
        for (unsigned W = 0; W < 256; ++W) {
            bank_latch = static_cast<byte>(L);
            video_latch = static_cast<byte>(W);
            for (std::size_t i = 0; i < spread.size(); ++i) {
                const dword a = spread[i];
                const auto& places = candidates[i];
                const byte v = static_cast<byte>(0x5A ^ a ^ L);
                const auto fast = write_pattern(a, v, places, [](dword at, byte x) { Z80_WRMEM(at, x); });
                const auto rule = write_pattern(a, v, places, [](dword at, byte x) { lynx_decode_write(at, x); });
                if (fast != rule && ++failures <= 5)
                    ADD_FAILURE() << "hw " << hw_type << " L " << L << " W " << W << " write " << a
                                  << ": tables reach " << fast << ", rules " << rule;
            }
        }
    EXPECT_EQ(failures, 0);
}

// A latch written between two accesses takes effect at the second: the tables
// follow the globals without being told.
TEST_P(FastDecode, FollowsLatchChangesBetweenAccesses)
{
    Restore restore;
    fill_banks();
    hw_type = GetParam();
    for (unsigned L : {0x00u, 0x10u, 0x30u, 0x70u, 0x02u, 0x0Au, 0x0Cu, 0x00u})
        for (unsigned W : {0x00u, 0x04u, 0x0Cu}) {
            bank_latch = static_cast<byte>(L);
            video_latch = static_cast<byte>(W);
            for (dword a : {0x0000u, 0x5FFFu, 0x6000u, 0xA123u, 0xFFFFu})
                EXPECT_EQ(Z80_RDMEM(a), lynx_decode_read(a)) << "hw " << hw_type << " L " << L << " W " << W;
        }
}

// Inside a run the latches are looked at only after port hooks: an OUT to the
// bank latch must still reach the next access of the same run. A 48K program
// in user RAM reads 1000h with the ROM in, switches the ROM out, reads again.
TEST(RunLoopDecode, FollowsALatchWrittenByTheRunningProgram)
{
    Restore restore;
    hw_type = 0;
    bank_latch = 0;
    video_latch = 0;
    bank0[0x1000] = 0xAA;
    bank1[ram48_offset(0x1000)] = 0x55;
    const byte program[] = {
        0x3A, 0x00, 0x10, // ld a, (1000h)
        0x47,             // ld b, a
        0x3E, 0x10,       // ld a, 10h: ROM out
        0xD3, 0x7F,       // out (7Fh), a: the bank latch
        0x3A, 0x00, 0x10, // ld a, (1000h)
        0x4F,             // ld c, a
        0x76,             // halt
    };
    for (std::size_t i = 0; i < sizeof program; ++i) bank1[ram48_offset(0x8000 + static_cast<dword>(i))] = program[i];
    z80_reset();
    z80_set_reg(Z80_REG_PC, 0x8000);
    Z80_ICount = 1000;
    z80_emulate(0);
    EXPECT_EQ(z80_get_reg(Z80_REG_BC), 0xAA55);
    EXPECT_EQ(bank_latch, 0x10);
}

// The diversion point holds for the run loop's own accessors: a
// decode_tables.hw that hw_type never takes sends the access to
// lynx_decode_rebuild, which brings the tables back.
TEST(RunLoopDecode, ForcedHardwareTypeDivertsTheRunLoopsAccesses)
{
    Restore restore;
    fill_banks();
    hw_type = 0;
    bank_latch = 0;
    video_latch = 0;
    for (const bool write : {false, true}) {
        lynx_decode_resync();
        decode_tables.hw = -12345;
        if (write) lynx_run_write(0x8000, 0x42);
        else EXPECT_EQ(lynx_run_read(0x1234), lynx_decode_read(0x1234));
        EXPECT_EQ(decode_tables.hw, hw_type) << (write ? "write" : "read");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHardwareType, FastDecode, ::testing::Values(0, 1, 2, 3, 4, 5, 6, -1, 99),
                         [](const auto& info) {
                             return info.param < 0 ? "minus" + std::to_string(-info.param)
                                                   : "hw" + std::to_string(info.param);
                         });

} // namespace
