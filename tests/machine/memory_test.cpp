/*
 * Tests the emulated machine's memory decode. Each test picks a hardware type with
 * reset_machine_state, sets bank_latch and video_latch, then goes through Z80_WRMEM and Z80_RDMEM
 * and checks which of bank0 to bank3 answered. Because the banks and latches are globals shared by
 * every test, each test starts with a reset. The file also covers the memscan, zapmem and memory
 * dump utilities.
 */
#include "fixture.h"

namespace {

// Holds the hardware type for the reset, then the bank latch (L) and video latch (W) values
// applied after it.
struct LatchState {
    int hw;
    byte L;
    byte W;
};

// Marks each bank's copy of every address with a different value so a read
// tells which bank and offset answered.
void mark_banks()
{
    for (std::size_t i = 0; i < BANK_SIZE; ++i) {
        // Bank n holds 0x10 * (n + 1) plus the low three address bits, so bank2 at offset 0xA003
        // holds 0x33.
        bank0[i] = static_cast<byte>(0x10 + (i & 7));
        bank1[i] = static_cast<byte>(0x20 + (i & 7));
        bank2[i] = static_cast<byte>(0x30 + (i & 7));
        bank3[i] = static_cast<byte>(0x40 + (i & 7));
    }
}

void set(const LatchState& s)
{
    // The reset comes first and the latches are assigned after it, so the reset cannot overwrite
    // the latch values being tested.
    reset_machine_state(s.hw);
    bank_latch = s.L;
    video_latch = s.W;
}

TEST(MemoryDecode, FortyEightKFoldsUserRamAndKeepsRomBelow6000)
{
    set({0, 0, 0});
    Z80_WRMEM(0x4000, 0x5A);
    // A byte written at 0x4000 reads back at 0x6000, 0xC000 and 0xE000, while 0x4000 itself still
    // reads the ROM in bank0.
    for (dword a : {0x6000u, 0xC000u, 0xE000u}) EXPECT_EQ(Z80_RDMEM(a), 0x5A) << std::hex << a;
    EXPECT_EQ(Z80_RDMEM(0x4000), bank0[0x4000]);
    Z80_WRMEM(0x2000, 0x77);
    EXPECT_EQ(Z80_RDMEM(0x8000), 0x77);
    EXPECT_EQ(Z80_RDMEM(0xA000), 0x77);

    // Setting bit 0x10 of bank_latch turns the ROM off.
    bank_latch = 0x10; // ROM off: the low addresses read the folded RAM too
    EXPECT_EQ(Z80_RDMEM(0x0000), Z80_RDMEM(0x8000));
    EXPECT_EQ(Z80_RDMEM(0x2000), 0x77);
}

TEST(MemoryDecode, NinetySixKUserRamIsLinearAndHiddenUnderRom)
{
    set({1, 0, 0});
    Z80_WRMEM(0x1234, 0x99);
    EXPECT_EQ(bank1[0x1234], 0x99);
    // With ROM on, the read returns ROM rather than the RAM that was just written.
    EXPECT_NE(Z80_RDMEM(0x1234), 0x99);
    bank_latch = 0x10;
    EXPECT_EQ(Z80_RDMEM(0x1234), 0x99);
    Z80_WRMEM(0x6000, 1);
    Z80_WRMEM(0xE000, 2);
    EXPECT_EQ(Z80_RDMEM(0x6000), 1);
    EXPECT_EQ(Z80_RDMEM(0xE000), 2);
}

// Which banks one write reaches, by latch state.
struct WriteCase {
    LatchState s;
    bool b1, b2, b3;
};

class MemoryWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MemoryWrites, ReachTheBanksTheLatchesSelect)
{
    const WriteCase& c = GetParam();
    set(c.s);
    Z80_WRMEM(0x6005, 0xEE);
    // The 96K uses the address directly as its RAM offset; the other types map it through
    // ram48_offset.
    const dword u = c.s.hw == 1 ? 0x6005 : ram48_offset(0x6005);
    EXPECT_EQ(bank1[u] == 0xEE, c.b1);
    EXPECT_EQ(bank2[video_offset(0x6005)] == 0xEE, c.b2);
    EXPECT_EQ(bank3[video_offset(0x6005)] == 0xEE, c.b3);
}

// Example: bank latch 0x06 reaches all three banks, but adding video latch 0x0C keeps the write
// out of banks 2 and 3.
INSTANTIATE_TEST_SUITE_P(Latches, MemoryWrites,
                         ::testing::Values(WriteCase{{0, 0x06, 0x00}, true, true, true},
                                           WriteCase{{1, 0x06, 0x00}, true, true, true},
                                           WriteCase{{0, 0x06, 0x0C}, true, false, false},
                                           WriteCase{{1, 0x07, 0x00}, false, true, true},
                                           WriteCase{{0, 0x01, 0x00}, false, false, false},
                                           WriteCase{{1, 0x03, 0x04}, false, false, false},
                                           WriteCase{{1, 0x05, 0x08}, false, false, false}));

TEST(MemoryDecode, VideoReadsFollowBothLatches)
{
    set({0, 0x70, 0x0C});
    mark_banks();
    // With these latch values, every address reads 0xFF.
    for (dword a : {0x0000u, 0x5FFFu, 0x6000u, 0xFFFFu}) EXPECT_EQ(Z80_RDMEM(a), 0xFF);
    video_latch = 0x08; // bank 2 on
    // With bank 2 on, 0x0000 maps to offset 0xA000 and 0x4000 maps to 0xC000.
    EXPECT_EQ(Z80_RDMEM(0x0003), bank2[0xA003]);
    EXPECT_EQ(Z80_RDMEM(0x4003), bank2[0xC003]);
    video_latch = 0x04; // bank 3 only
    EXPECT_EQ(Z80_RDMEM(0xE001), bank3[0xC001]);
    bank_latch = 0x30; // reads neither ROM nor RAM nor video
    EXPECT_EQ(Z80_RDMEM(0x7000), 0xFF);
}

TEST(MemoryDecode, OneTwentyEightKReadsAndWrites)
{
    set({2, 0, 0});
    mark_banks();
    EXPECT_EQ(Z80_RDMEM(0x5FFF), bank0[0x5FFF]);
    EXPECT_EQ(Z80_RDMEM(0x6000), bank1[0x6000]);
    // For the low addresses, 0x08 selects bank1, 0x0A selects bank2, and 0x0C selects neither,
    // which reads 0xFF.
    bank_latch = 0x08;
    EXPECT_EQ(Z80_RDMEM(0x0001), bank1[0x0001]);
    bank_latch = 0x0A;
    EXPECT_EQ(Z80_RDMEM(0x0002), bank2[0x0002]);
    bank_latch = 0x0C;
    EXPECT_EQ(Z80_RDMEM(0x0002), 0xFF);

    // At 0x7000, 0x80 reaches no bank, 0xC0 reaches bank2 only, and 0x40 reaches both banks.
    bank_latch = 0x80;
    Z80_WRMEM(0x7000, 0xAB);
    EXPECT_NE(bank1[0x7000], 0xAB);
    EXPECT_NE(bank2[0x7000], 0xAB);
    bank_latch = 0xC0;
    Z80_WRMEM(0x7000, 0xAB);
    EXPECT_NE(bank1[0x7000], 0xAB);
    EXPECT_EQ(bank2[0x7000], 0xAB);
    bank_latch = 0x40;
    Z80_WRMEM(0x7001, 0xCD);
    EXPECT_EQ(bank1[0x7001], 0xCD);
    EXPECT_EQ(bank2[0x7001], 0xCD);
}

TEST(MemoryDecode, FlatMachineProtectsItsLowSixteenK)
{
    set({5, 0xFF, 0xFF});
    Z80_WRMEM(0x3FFF, 1);
    Z80_WRMEM(0x4000, 2);
    EXPECT_EQ(bank0[0x3FFF], 0);
    EXPECT_EQ(bank0[0x4000], 2);
    EXPECT_EQ(Z80_RDMEM(0x4000), 2);
}

TEST(MemoryUtilities, MemscanWrapsAndIgnoresUnknownBanks)
{
    reset_machine_state(0);
    for (std::size_t i = 0; i < BANK_SIZE; ++i) bank1[i] = static_cast<byte>(i);
    char buf[256];
    // Fills 256 bytes starting at the offset and wraps past 0xFFFF, so index 16 is offset 0 and
    // index 255 is offset 0xEF.
    get_memscan(1, 0xFFF0, buf);
    EXPECT_EQ(static_cast<byte>(buf[0]), 0xF0);
    EXPECT_EQ(static_cast<byte>(buf[15]), 0xFF);
    EXPECT_EQ(static_cast<byte>(buf[16]), 0x00);
    EXPECT_EQ(static_cast<byte>(buf[255]), 0xEF);
    std::fill(std::begin(buf), std::end(buf), 'x');
    // Bank numbers 5 and -1 leave the buffer untouched.
    get_memscan(5, 0, buf);
    get_memscan(-1, 0, buf);
    EXPECT_EQ(buf[0], 'x');
}

TEST(MemoryUtilities, ZapmemClearsUpperHalfOfBank2Only)
{
    reset_machine_state(0);
    bank2.fill(0x55);
    zapmem();
    EXPECT_EQ(bank2[0x7FFF], 0x55);
    EXPECT_EQ(bank2[0x8000], 0);
    EXPECT_EQ(bank2[0xFFFF], 0);
}

class MemDump : public InScratchDir {};

TEST_F(MemDump, WritesFourRawBanks)
{
    reset_machine_state(0);
    bank0.fill(0);
    bank3.fill(3);
    bank3[0] = 9;
    // Writes mem0.dmp to mem3.dmp, each holding one bank's raw BANK_SIZE bytes.
    save_memdump();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(std::filesystem::file_size("mem" + std::to_string(n) + ".dmp"), BANK_SIZE);
    const std::string m3 = read_file("mem3.dmp");
    EXPECT_EQ(m3[0], 9);
    EXPECT_EQ(m3[1], 3);
    EXPECT_FALSE(std::filesystem::exists("mem4.dmp"));
}

} // namespace
