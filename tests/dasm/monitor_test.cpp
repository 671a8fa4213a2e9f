// The window disassembler and the status lines: exact texts, the window's
// marker and result rules, bounds, and that looking changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lynx/views.h"
#include "lynx/memory.h"

namespace {

// Maps an index from 0 to 4 onto the five banks; every caller in this file stays within that
// range.
Bank& bank_ref(int n)
{
    static Bank* const banks[] = {&bank0, &bank1, &bank2, &bank3, &bank4};
    return *banks[n];
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All five banks are zeroed before each test, so any byte a test does not set decodes as
        // nop, which is what the NOP-filled window listings rely on.
        for (int b = 0; b < 5; ++b) bank_ref(b).fill(0x00);
        // After this reset SP reads F000 and the other registers read 0000, as the expected status
        // lines show.
        z80_reset();
    }

    // Runs disassemble into a buffer with a guard zone behind the room it is
    // promised; returns its result and the text.
    static int window(unsigned pc, unsigned jog, int bank, std::string* text)
    {
        // disassemble takes no address of its own: it lists around the current PC, so PC has to be
        // set first.
        z80_set_reg(Z80_REG_PC, static_cast<word>(pc));
        // Sixteen guard bytes of 0x5A sit past the promised room, so any write beyond
        // DISASSEMBLE_SIZE is caught.
        std::vector<char> dest(DISASSEMBLE_SIZE + 16, '\x5A');
        const int result = disassemble(dest.data(), jog, bank);
        for (std::size_t i = DISASSEMBLE_SIZE; i < dest.size(); ++i)
            EXPECT_EQ(dest[i], '\x5A') << "written beyond DISASSEMBLE_SIZE";
        // A result of 1 means a listing was made; its terminating zero must lie inside the
        // promised room.
        if (result == 1) {
            EXPECT_LT(std::strlen(dest.data()), DISASSEMBLE_SIZE);
            *text = dest.data();
        } else {
            // On failure the whole buffer must still hold 0x5A, including the promised part, so a
            // failed call writes nothing at all.
            EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](char c) { return c == '\x5A'; }))
                << "destin touched on failure";
            text->clear();
        }
        return result;
    }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::size_t at = 0;
        // Text after the last '\n' is never pushed, so the check below is what catches a listing
        // without a final line end; empty text gives no lines and passes.
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(text.substr(at, nl - at));
        EXPECT_EQ(at, text.size()) << "listing does not end with a line end";
        return out;
    }
};

// IR is printed with at least two hex digits and no padding beyond that: 0x0005 gives 05, 0x002A
// gives 2A, 0x0105 gives 105.
TEST_F(Monitor, StatusRegsLine)
{
    struct Case {
        std::vector<std::pair<z80_register, word>> regs;
        const char* line;
    };
    const Case cases[] = {
        {{{Z80_REG_IR, 0x002A}},
         "PC:0000 IR: 2A AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000"},
        {{{Z80_REG_IR, 0x0105}},
         "PC:0000 IR: 105 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000"},
        {{{Z80_REG_IR, 0x0005}},
         "PC:0000 IR: 05 AF:0000 HL:0000 DE:0000 BC:0000 SP:F000 IX:0000 IY:0000"},
        // Each register lands in its own field, upper-case hex.
        {{{Z80_REG_PC, 0xE000}, {Z80_REG_IR, 0x3F85}, {Z80_REG_AF, 0x1234}, {Z80_REG_HL, 0xABCD},
          {Z80_REG_DE, 0x5678}, {Z80_REG_BC, 0x9ABC}, {Z80_REG_SP, 0x00FF}, {Z80_REG_IX, 0xDEF0},
          {Z80_REG_IY, 0x0102}},
         "PC:E000 IR: 3F85 AF:1234 HL:ABCD DE:5678 BC:9ABC SP:00FF IX:DEF0 IY:0102"},
        // The widest line, 72 characters.
        {{{Z80_REG_PC, 0xFFFF}, {Z80_REG_IR, 0xFFFF}, {Z80_REG_AF, 0xFFFF}, {Z80_REG_HL, 0xFFFF},
          {Z80_REG_DE, 0xFFFF}, {Z80_REG_BC, 0xFFFF}, {Z80_REG_SP, 0xFFFF}, {Z80_REG_IX, 0xFFFF},
          {Z80_REG_IY, 0xFFFF}},
         "PC:FFFF IR: FFFF AF:FFFF HL:FFFF DE:FFFF BC:FFFF SP:FFFF IX:FFFF IY:FFFF"},
    };
    for (const Case& c : cases) {
        // Each case resets the processor so that registers set by an earlier case cannot leak into
        // this line.
        z80_reset();
        for (const auto& [reg, value] : c.regs) z80_set_reg(reg, value);
        std::array<char, STATUSREGS_SIZE + 8> line;
        line.fill('\x5A');
        get_statusregs(line.data());
        EXPECT_STREQ(line.data(), c.line);
        // Only the bytes past STATUSREGS_SIZE are checked, so the line may use its full promised
        // room but nothing more.
        EXPECT_TRUE(std::all_of(line.begin() + STATUSREGS_SIZE, line.end(), [](char ch) { return ch == '\x5A'; }));
    }
}

TEST_F(Monitor, StatusStackLineReadsUserRamHighByteFirstAndWraps)
{
    struct Case {
        word sp;
        const char* line;
    };
    // Every other address gets a pattern value, so a word read from the wrong place shows; for
    // example 0x0004 holds 0x1C and 0x0005 holds 0x23, giving the word 231C.
    for (unsigned i = 0; i < 0x10000; ++i) bank1[i] = static_cast<byte>(i * 7 + (i >> 8));
    bank1[0xFFFE] = 0x34;
    bank1[0xFFFF] = 0x12;
    bank1[0x0000] = 0x78;
    bank1[0x0001] = 0x56;
    bank1[0x0002] = 0xBC;
    bank1[0x0003] = 0x9A;
    // Filling the other banks with 0xEE would turn any word read from them into EEEE, so only
    // bank1 is read.
    bank2.fill(0xEE); // other banks play no part
    bank0.fill(0xEE);
    // The low byte is at SP and the high byte at SP+1. With SP 0xFFFF, the low byte is 0x12 at
    // FFFF and the high byte is 0x78 at 0000, which wraps and gives 7812. Ten words of five
    // characters plus a final space make 51.
    const Case cases[] = {
        {0xFFFE, " 1234 5678 9ABC 231C 312A 3F38 4D46 5B54 6962 7770 "},
        {0xFFFF, " 7812 BC56 1C9A 2A23 3831 463F 544D 625B 7069 7E77 "},
        {0x0000, " 5678 9ABC 231C 312A 3F38 4D46 5B54 6962 7770 857E "},
    };
    for (const Case& c : cases) {
        z80_set_reg(Z80_REG_SP, c.sp);
        std::array<char, STATUSSTACK_SIZE + 8> line;
        line.fill('\x5A');
        get_statusstack(line.data());
        EXPECT_STREQ(line.data(), c.line) << "SP " << c.sp;
        EXPECT_EQ(std::strlen(line.data()), 51u);
        EXPECT_TRUE(std::all_of(line.begin() + STATUSSTACK_SIZE, line.end(), [](char ch) { return ch == '\x5A'; }));
    }
}

// With jog 0 the walk starts at PC-0x20 (0x0FE0) and runs 64 lines. Only the last four lines
// before PC are kept, then PC, then 31 more lines, giving 36.
TEST_F(Monitor, WindowAroundPcInNops)
{
    std::string text;
    ASSERT_EQ(window(0x1000, 0, 1, &text), 1);
    const std::vector<std::string> l = lines(text);
    ASSERT_EQ(l.size(), 36u);
    EXPECT_EQ(l.front(), " FFC\tnop");
    EXPECT_EQ(l[3], " FFF\tnop");
    // Only the PC line carries the marker; other addresses are right-aligned in four columns, as
    // in " FFF".
    EXPECT_EQ(l[4], "->1000\tnop");
    EXPECT_EQ(l[5], "1001\tnop");
    EXPECT_EQ(l.back(), "101F\tnop");
}

TEST_F(Monitor, WindowResultRules)
{
    struct Case {
        const char* what;
        unsigned pc, jog;
        int bank;
        int result;
        std::size_t line_count; // when the result is 1
    };
    // For jog 0x1B the walk starts at 0x0FFB and has five lines before PC; the first is dropped,
    // leaving 4. The 64-line walk ends at 0x103A, so 58 lines follow PC.
    const Case cases[] = {
        {"listing starts at PC: marked line is the first", 0x1000, 0x20, 1, 0, 0},
        {"only four lines before PC", 0x1000, 0x1C, 1, 0, 0},
        {"five lines before PC: the first is dropped", 0x1000, 0x1B, 1, 1, 4 + 1 + 58},
        {"PC beyond the 64-line walk", 0x1000, 0x60, 1, 0, 0},
        {"bank above range", 0x1000, 0, 5, 0, 0},
        {"negative bank", 0x1000, 0, -1, 0, 0},
        {"every bank can be listed", 0x1000, 0, 4, 1, 36},
        {"start wraps below zero", 0x0002, 0, 0, 1, 36},
        {"jog wraps the start", 0x1000, 0x10020, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(window(c.pc, c.jog, c.bank, &text), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(lines(text).size(), c.line_count) << c.what;
        }
    }
}

// 0x0FE2 plus ten steps of 3 is 0x1000, so the grid meets PC exactly.
TEST_F(Monitor, WindowMustLandOnPc)
{
    // Three-byte instructions on a grid through 0x1000: the walk from 0x0FE0
    // runs two NOPs and then meets 0x1000, but steps over 0x1001.
    for (unsigned a = 0x0FE2; a < 0x1100; a += 3) {
        bank1[a] = 0x01;
        bank1[a + 1] = 0x34;
        bank1[a + 2] = 0x12;
    }
    std::string text;
    ASSERT_EQ(window(0x1000, 0, 1, &text), 1);
    EXPECT_EQ(lines(text)[4], "->1000\tld     bc,$1234") << text;
    // No instruction starts at 0x1001, so a walk that never lands on PC fails.
    EXPECT_EQ(window(0x1001, 0, 1, &text), 0);
}

TEST_F(Monitor, WindowReadsTheChosenBankOnly)
{
    // The same address holds different code in each bank; the latches play no part.
    const std::array<std::array<byte, 3>, 5> code = {{
        {0xC3, 0x34, 0x12}, {0x3E, 0x01, 0x00}, {0xCD, 0x00, 0x80}, {0xED, 0xB0, 0x00}, {0xDD, 0xE9, 0x00}}};
    const char* const expected[] = {"->1000\tjp     $1234", "->1000\tld     a,$01", "->1000\tcall   $8000",
                                    "->1000\tldir", "->1000\tjp     (ix)"};
    // The latches get non-zero values, yet each listing must follow only the bank argument.
    bank_latch = 0x7F;
    video_latch = 0x0C;
    for (int b = 0; b < 5; ++b) std::copy(code[b].begin(), code[b].end(), bank_ref(b).begin() + 0x1000);
    for (int b = 0; b < 5; ++b) {
        std::string text;
        ASSERT_EQ(window(0x1000, 0, b, &text), 1);
        EXPECT_EQ(lines(text)[4], expected[b]) << "bank " << b;
    }
    // SetUp does not touch the latches, so they are set back to zero here.
    bank_latch = 0;
    video_latch = 0;
}

TEST_F(Monitor, WindowInstructionsWrapAtTheEndOfTheBank)
{
    // ld bc,nn at 0xFFFF takes its operand from 0x0000 and 0x0001; relative
    // targets wrap as well.
    bank1[0xFFFF] = 0x01;
    bank1[0x0000] = 0xCD;
    bank1[0x0001] = 0xAB;
    bank1[0x0002] = 0x18;
    bank1[0x0003] = 0xFA;
    std::string text;
    ASSERT_EQ(window(0x0002, 0, 1, &text), 1);
    const std::vector<std::string> l = lines(text);
    // 0xFFE2.. are NOPs up to 0xFFFE; then the wrapped ld bc.
    EXPECT_EQ(l[3], "FFFF\tld     bc,$abcd") << text;
    // The jr at 0x0002 has offset 0xFA (-6). Its target is 0x0004-6, which wraps to 0xFFFE.
    EXPECT_EQ(l[4], "->   2\tjr     $fffe") << text;
    EXPECT_EQ(l[5], "   4\tnop") << text;
}

TEST_F(Monitor, WindowOfLongestLinesFitsItsBuffer)
{
    // ld (ix+d),n everywhere gives the longest text on every line.
    for (unsigned a = 0; a < 0x10000; a += 4) {
        bank3[a] = 0xDD;
        bank3[a + 1] = 0x36;
        bank3[a + 2] = 0x80;
        bank3[a + 3] = 0xFF;
    }
    std::string text;
    ASSERT_EQ(window(0xF000, 0, 3, &text), 1);
    const std::vector<std::string> l = lines(text);
    EXPECT_EQ(l[4], "->F000\tld     (ix-$80),$ff");
    EXPECT_EQ(l.size(), 4u + 1 + (64 - 8 - 1));
}

TEST_F(Monitor, LookingChangesNothing)
{
    // Each bank gets its own pattern, so that a write into any bank, or a swap between banks,
    // changes its snapshot.
    for (int b = 0; b < 5; ++b)
        for (unsigned i = 0; i < 0x10000; ++i) bank_ref(b)[i] = static_cast<byte>(i * (b + 3) + (i >> 8));
    bank_latch = 0x24;
    video_latch = 0x08;
    const word values[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x1000, 0xFFF0,
                           0x8888, 0x9999, 0xAAAA, 0xBBBB, 1, 0, 0x3F55, 2};
    // Registers numbered 0 to 15 each get a distinct value.
    for (int r = 0; r < 16; ++r) z80_set_reg(static_cast<z80_register>(r), values[r]);

    Z80_Regs before{};
    Z80_GetRegs(&before);
    const int icount = Z80_ICount, iperiod = Z80_IPeriod;
    std::vector<Bank> banks_before;
    for (int b = 0; b < 5; ++b) banks_before.push_back(bank_ref(b));
    const Bank ports_in = z80ports_in, ports_out = z80ports_out;

    std::vector<char> dest(DISASSEMBLE_SIZE);
    char lbl[STATUSREGS_SIZE];
    // Banks -1 and 5 and jog 0xFFFF are included, so refused calls must also leave the machine
    // untouched.
    for (int b = -1; b <= 5; ++b)
        for (unsigned jog : {0u, 1u, 0x20u, 0xFFFFu}) disassemble(dest.data(), jog, b);
    get_statusregs(lbl);
    get_statusstack(lbl);

    Z80_Regs after{};
    Z80_GetRegs(&after);
    // The register file is compared byte for byte; both copies are zero-initialised before
    // Z80_GetRegs fills them.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "register file changed";
    EXPECT_EQ(Z80_ICount, icount);
    EXPECT_EQ(Z80_IPeriod, iperiod);
    for (int b = 0; b < 5; ++b) EXPECT_TRUE(bank_ref(b) == banks_before[b]) << "bank " << b;
    EXPECT_TRUE(z80ports_in == ports_in);
    EXPECT_TRUE(z80ports_out == ports_out);
    EXPECT_EQ(bank_latch, 0x24);
    EXPECT_EQ(video_latch, 0x08);
    bank_latch = 0;
    video_latch = 0;
}

} // namespace
