// The faults the fuzz targets found, each pinned down at its own boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "lynx/memory.h"
#include "support/vorn_process.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

class InScratchDir : public ::testing::Test {
protected:
    fs::path old_dir;
    fs::path dir;
    void SetUp() override
    {
        old_dir = fs::current_path();
        dir = vorn_test::scratch_dir("vorn-regress");
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
};

void put_word(word at, word v)
{
    bank1[at] = static_cast<byte>(v);
    bank1[static_cast<word>(at + 1)] = static_cast<byte>(v >> 8);
}

// A SAVE of "X" for the program from start to end.
void save_program(word start, word end)
{
    bank1.fill(0x5A);
    bank1[0x7000] = '"';
    bank1[0x7001] = 'X';
    bank1[0x7002] = '"';
    put_word(0x61FA, start);
    put_word(0x61FC, end);
    z80_set_reg(Z80_REG_DE, 0x7000);
    save_lynx_tap();
}

using TapSizeLimit = InScratchDir;

// The loader reads 64 KiB; the file of "X" holds 1 + L + 9 bytes.
TEST_F(TapSizeLimit, SaveWritesOnlyWhatTheLoaderCanReadBack)
{
    hw_type = 0;
    const word start = 0x0005;
    const word fits = static_cast<word>(start + (0x10000 - 10) - 1);
    save_program(start, fits);
    ASSERT_TRUE(fs::exists("X.TAP"));
    EXPECT_EQ(fs::file_size("X.TAP"), 0x10000u);
    bank1.fill(0);
    put_word(0x61FA, start);
    char desc[TAP_DESC_SIZE];
    EXPECT_EQ(load_lynx_tap("X.TAP", desc, 0), 1);
    fs::remove("X.TAP");

    save_program(start, static_cast<word>(fits + 1));
    EXPECT_FALSE(fs::exists("X.TAP"));
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x0C59) << "the ROM goes on behind its save routine";
}

// Memory holding nothing but instructions that cost no cycles (undefined ED
// opcodes, ignored DD/FD prefixes) once kept z80_emulate from ever returning.
TEST(FreeInstructions, RunEndsWhenMemoryHoldsNothingElse)
{
    const byte fills[] = {0xED, 0xDD, 0xFD};
    for (byte fill : fills) {
        SCOPED_TRACE(static_cast<int>(fill));
        hw_type = 5; // flat: all 64 KiB of bank0
        bank0.fill(fill);
        z80_reset();
        z80_emulate(1000);
        EXPECT_LE(z80_emulate(1000), 1);
    }
}

// A stretch of free instructions short of a full sweep keeps its cost of
// nothing: the instruction behind it runs in the same run.
TEST(FreeInstructions, ShortStretchesStillCostNothing)
{
    hw_type = 5;
    bank0.fill(0x00);
    for (unsigned a = 0; a < 0x8000; a += 2) {
        bank0[a] = 0xED;
        bank0[a + 1] = 0x00;
    }
    bank0[0x8000] = 0x76; // HALT
    z80_reset();
    z80_emulate(1000);
    z80_emulate(1000);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x8000);
}

} // namespace
