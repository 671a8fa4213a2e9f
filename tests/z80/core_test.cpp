// The core's own rules, case by case, on the flat machine: flag results,
// cycle charges, access orders, prefixes, interrupts and the call interface.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_ops.h"
#include "z80/z80_tables.h"

namespace {

// Fixture for the flat machine: every test starts from a reset machine and all-zero registers.
// Tests that loop over cases call SetUp again for each case, because gtest runs it only once per
// test.
class Core : public ::testing::Test {
protected:
    void SetUp() override {
        flat_reset();
        Z80_Regs r{};
        Z80_SetRegs(&r);
        // The first step in a process builds the flag tables. It runs whatever is at address 0,
        // which this assumes is a NOP. That step moves PC and R, so the registers are zeroed a
        // second time on the next line, and every test starts at PC 0 with R 0.
        if (InitTables_virgin) step(); // builds the flag tables (a NOP at 0)
        Z80_SetRegs(&r);
    }
    // Engine state is global. Dropping the check function and every marked address here keeps one
    // test's breakpoints from stopping a later test's runs.
    void TearDown() override {
        z80_set_check(nullptr);
        z80_check_no_addresses();
    }

    // Addresses wrap at 64K: three bytes loaded at 0xFFFE land at 0xFFFE, 0xFFFF and 0x0000. The
    // load in ControlFlowEdges relies on this.
    static void load(dword at, const std::vector<byte>& code) {
        for (std::size_t k = 0; k < code.size(); ++k) flat_memory[(at + k) & 0xFFFF] = code[k];
    }

    // One step of the engine; returns the T-states charged.
    static int step() {
        // Both counters are cleared so each step starts from the same budget and period. The
        // charge comes back as z80_step's return value, and callers sum that rather than reading
        // ICount.
        Z80_IPeriod = 0;
        Z80_ICount = 0;
        return z80_step();
    }

    // Runs `code` placed at PC for `steps` steps; returns the T-states.
    static int run(const std::vector<byte>& code, int steps = 1) {
        // The code goes wherever PC's low word points, so after an earlier run a second run
        // continues from the new PC without reloading at 0.
        load(R.PC.W.l, code);
        int t = 0;
        for (int k = 0; k < steps; ++k) t += step();
        return t;
    }

    // These return references into AF's two halves, so a case's setup can assign them and the
    // checks can read them.
    static byte& A() { return R.AF.B.h; }
    static byte& F() { return R.AF.B.l; }
};

// ---- flag results -------------------------------------------------------------------
struct FlagCase {
    const char* what;
    std::vector<byte> code;
    std::function<void()> setup;
    // The expected A and F after the code runs. Setup runs after SetUp, so any register a case
    // leaves alone is 0.
    byte a, f; // A and F afterwards
};

// Flags use the Z80 layout: S 80, Z 40, bit 5 20, H 10, bit 3 08, P/V 04, N 02, C 01. ADD A,B on
// 7F+01 gives 80 with S, H and overflow set, so 80+10+04 = 94. CP on equal 28s gives only Z and N
// (42): this processor does not copy the operand's bits 5 and 3.
TEST_F(Core, FlagResultsFollowTheCoreRules) {
    const FlagCase cases[] = {
        {"ADD A,B overflow", {0x80}, [] { A() = 0x7F; R.BC.B.h = 0x01; }, 0x80, 0x94},
        {"ADC A,B with carry", {0x88}, [] { A() = 0x7F; R.BC.B.h = 0x01; F() = 0x01; }, 0x81, 0x94},
        {"SUB B overflow", {0x90}, [] { A() = 0x80; R.BC.B.h = 0x01; }, 0x7F, 0x16},
        {"SUB B borrow", {0x90}, [] { A() = 0x01; R.BC.B.h = 0xFF; }, 0x02, 0x13},
        {"CP B equal, bits 5/3 not copied", {0xB8}, [] { A() = 0x28; R.BC.B.h = 0x28; }, 0x28, 0x42},
        {"AND A of zero", {0xA7}, [] { A() = 0x00; }, 0x00, 0x54},
        {"INC A to 0x80 keeps C", {0x3C}, [] { A() = 0x7F; F() = 0x01; }, 0x80, 0x95},
        {"DEC A from 0x80 keeps C", {0x3D}, [] { A() = 0x80; F() = 0x01; }, 0x7F, 0x17},
        {"NEG of 0x80", {0xED, 0x44}, [] { A() = 0x80; }, 0x80, 0x87},
        {"NEG of 0", {0xED, 0x44}, [] { A() = 0x00; }, 0x00, 0x42},
        {"NEG at ED 4C", {0xED, 0x4C}, [] { A() = 0x01; }, 0xFF, 0x93},
        {"DAA after 09+01", {0x27}, [] { A() = 0x0A; F() = 0x00; }, 0x10, 0x10},
        {"DAA copies bits 5/3", {0x27}, [] { A() = 0x28; F() = 0x00; }, 0x28, 0x2C},
        {"DAA after 99+01", {0x27}, [] { A() = 0x9A; F() = 0x00; }, 0x00, 0x55},
        {"SCF", {0x37}, [] { F() = 0xFF; }, 0x00, 0xED},
        {"CCF", {0x3F}, [] { F() = 0x01; }, 0x00, 0x10},
        {"CPL", {0x2F}, [] { A() = 0x0F; F() = 0x00; }, 0xF0, 0x12},
        {"LD A,I with IFF2", {0xED, 0x57}, [] { R.I = 0; R.IFF2 = 1; A() = 0x55; F() = 0x01; }, 0x00, 0x45},
        {"RLCA", {0x07}, [] { A() = 0x80; F() = 0xFF; }, 0x01, 0xED},
        {"RRA sets C, not Z", {0x1F}, [] { A() = 0x01; F() = 0x00; }, 0x00, 0x01},
        {"SRA A", {0xCB, 0x2F}, [] { A() = 0x81; }, 0xC0, 0x85},
        {"BIT 7,H set", {0xCB, 0x7C}, [] { R.HL.B.h = 0x80; F() = 0x01; }, 0x00, 0x91},
        {"BIT 0,H clear", {0xCB, 0x44}, [] { R.HL.B.h = 0x00; F() = 0x00; }, 0x00, 0x50},
        {"RLD", {0xED, 0x6F}, [] { A() = 0x12; R.HL.D = 0x4000; flat_memory[0x4000] = 0x34; F() = 0x01; }, 0x13, 0x01},
        {"RRD", {0xED, 0x67}, [] { A() = 0x12; R.HL.D = 0x4000; flat_memory[0x4000] = 0x34; F() = 0x01; }, 0x14, 0x05},
        {"IN (C) flags only", {0xED, 0x70}, [] { A() = 0x77; R.BC.D = 0x0080; F() = 0x01; }, 0x77, 0x45},
        {"INI clears C", {0xED, 0xA2}, [] { R.BC.D = 0x0180; R.HL.D = 0x4000; F() = 0xFF; }, 0x00, 0x42},
        {"LDI keeps S Z C and bits 5/3", {0xED, 0xA0}, [] { R.BC.D = 2; F() = 0xFF; }, 0x00, 0xED},
    };
    // Each case first resets the whole machine so no register or memory byte carries over. The
    // setup lambda then sets only what that case needs.
    for (const FlagCase& c : cases) {
        SetUp();
        c.setup();
        run(c.code);
        EXPECT_EQ(A(), c.a) << c.what;
        EXPECT_EQ(F(), c.f) << c.what;
    }
}

struct WordCase {
    const char* what;
    std::vector<byte> code;
    // The operand is loaded into both DE and BC at once, so one field serves whichever pair the
    // opcode reads. SBC HL,HL with carry gives 1234-1234-1 = FFFF, with S, H, N and C set (93).
    word hl, operand; // operand in DE or BC as the opcode says
    byte f_before;
    word hl_after;
    byte f_after;
};

TEST_F(Core, SixteenBitArithmeticFlags) {
    const WordCase cases[] = {
        {"ADD HL,DE keeps S Z P/V", {0x19}, 0x0FFF, 0x0001, 0xFF, 0x1000, 0xD4},
        {"ADC HL,BC overflow", {0xED, 0x4A}, 0x7FFF, 0x0000, 0x01, 0x8000, 0x94},
        {"SBC HL,DE overflow", {0xED, 0x52}, 0x8000, 0x0001, 0x00, 0x7FFF, 0x16},
        {"SBC HL,DE borrow", {0xED, 0x52}, 0x0001, 0xFFFF, 0x00, 0x0002, 0x13},
        {"SBC HL,HL with carry", {0xED, 0x62}, 0x1234, 0x0000, 0x01, 0xFFFF, 0x93},
    };
    // The loop follows the same pattern as the byte cases: reset, load the pairs and F, run one
    // instruction, then compare HL and F.
    for (const WordCase& c : cases) {
        SetUp();
        R.HL.D = c.hl;
        R.DE.D = R.BC.D = c.operand;
        F() = c.f_before;
        run(c.code);
        EXPECT_EQ(R.HL.D, c.hl_after) << c.what;
        EXPECT_EQ(F(), c.f_after) << c.what;
    }
}

// F starts at 0. RL B on 80 shifts the top bit into C and leaves 0, so Z, even parity and C give
// 45. SLL B shifts 80 left and sets bit 0, giving 01: C is set, and parity is odd so P/V stays
// clear.
TEST_F(Core, CbShiftsOnRegisters) {
    R.BC.B.h = 0x80;
    run({0xCB, 0x10}); // RL B
    EXPECT_EQ(R.BC.B.h, 0x00);
    EXPECT_EQ(F(), 0x45);
    R.BC.B.h = 0x80;
    run({0xCB, 0x30}); // SLL B
    EXPECT_EQ(R.BC.B.h, 0x01);
    EXPECT_EQ(F(), 0x01);
}

// ---- cycle charges -------------------------------------------------------------
struct CycleCase {
    const char* what;
    std::vector<byte> code;
    std::function<void()> setup;
    // Steps are summed, so a repeating block instruction is charged over all its passes. LDIR over
    // three bytes is 21+21+16 = 58: the last pass stops repeating and costs less.
    int steps;
    int cycles;
};

// The expected charges include undefined forms that cost nothing on this processor, such as ED 00
// and DD CB d 07. A prefix can be charged on its own step, as DD 76 shows.
TEST_F(Core, CycleChargesIncludeTheHandlersExtras) {
    const CycleCase cases[] = {
        {"JR e", {0x18, 0xFE}, [] {}, 1, 12},
        {"JR NZ not taken", {0x20, 0x05}, [] { F() = 0x40; }, 1, 7},
        {"JR NZ taken", {0x20, 0x05}, [] { F() = 0x00; }, 1, 12},
        {"DJNZ falls through at B=1", {0x10, 0x05}, [] { R.BC.B.h = 1; }, 1, 8},
        {"DJNZ taken at B=0", {0x10, 0x05}, [] { R.BC.B.h = 0; }, 1, 13},
        {"CALL nn", {0xCD, 0x00, 0x80}, [] { R.SP.D = 0x9000; }, 1, 17},
        {"CALL NZ not taken", {0xC4, 0x00, 0x80}, [] { F() = 0x40; }, 1, 10},
        {"RET", {0xC9}, [] { R.SP.D = 0x9000; }, 1, 10},
        {"RET Z not taken", {0xC8}, [] { F() = 0x00; }, 1, 5},
        {"RET Z taken", {0xC8}, [] { F() = 0x40; }, 1, 11},
        {"RETI", {0xED, 0x4D}, [] {}, 1, 14},
        {"RST 38h", {0xFF}, [] { R.SP.D = 0x9000; }, 1, 11},
        {"LDIR over three bytes", {0xED, 0xB0}, [] { R.BC.D = 3; R.HL.D = 0x4000; R.DE.D = 0x5000; }, 3, 58},
        {"LD H,(IX+d)", {0xDD, 0x66, 0x05}, [] {}, 1, 19},
        {"LD L,(IX+d)", {0xDD, 0x6E, 0x05}, [] {}, 1, 19},
        {"DD 76: prefix 19, then HALT 4", {0xDD, 0x76}, [] {}, 2, 23},
        {"DD 00: prefix free, NOP 4", {0xDD, 0x00}, [] {}, 2, 4},
        {"ED 00 costs nothing", {0xED, 0x00}, [] {}, 1, 0},
        {"DD CB d 07 costs nothing", {0xDD, 0xCB, 0x01, 0x07}, [] {}, 1, 0},
        {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x01, 0x46}, [] {}, 1, 20},
        {"ED 63 costs 20", {0xED, 0x63, 0x00, 0x80}, [] {}, 1, 20},
    };
    // Each case runs its own step count from a fresh machine, and the summed T-states are
    // compared.
    for (const CycleCase& c : cases) {
        SetUp();
        c.setup();
        EXPECT_EQ(run(c.code, c.steps), c.cycles) << c.what;
    }
}

// Z80_SetWaitStates adds to the present count instead of replacing it. Calling it with 1 twice
// gives NOP 4+2 = 6, and -2 brings it back to 4. Each table entry an instruction goes through adds
// one: CB 00 is two entries, so 8+2 = 10; DD CB d 06 charges 23+2 = 25.
TEST_F(Core, WaitStatesGrowFourTablesAndAddUp) {
    Z80_SetWaitStates(1);
    EXPECT_EQ(run({0x00}), 5);
    EXPECT_EQ(run({0xCB, 0x00}), 10);             // CB entry and cycles_cb entry
    EXPECT_EQ(run({0xDD, 0xCB, 0x00, 0x06}), 25); // DD entry and CB of cycles_xx
    Z80_SetWaitStates(1);
    EXPECT_EQ(run({0x00}), 6);
    Z80_SetWaitStates(-2);
    EXPECT_EQ(run({0x00}), 4);
}

// ---- memory and port access orders ---------------------------------------------
TEST_F(Core, AccessOrders) {
    struct OrderCase {
        const char* what;
        std::vector<byte> code;
        std::function<void()> setup;
        // The log entries left once the opcode bytes are skipped. opcode_bytes says how many
        // leading entries are prefix and opcode fetches. With IX = 0010 and d = 80, which is -128,
        // the write goes to 0010-0080 = FF90.
        std::vector<FlatAccess> after_fetch; // accesses once the opcode bytes are read
        std::size_t opcode_bytes;
    };
    using K = FlatAccess::Kind;
    // In PUSH BC with SP = 0001, SP wraps downward, so the low byte is written at FFFF and the
    // high byte at 0000, in that order. OUTI and INI form the port from B after it has been
    // decremented: B = 2 gives port 0110.
    const OrderCase cases[] = {
        {"PUSH BC wraps SP", {0xC5}, [] { R.SP.D = 0x0001; R.BC.D = 0x1234; },
         {{K::Write, 0xFFFF, 0x34}, {K::Write, 0x0000, 0x12}}, 1},
        {"LD (IX+d),n reads d then n", {0xDD, 0x36, 0x80, 0x99}, [] { R.IX.D = 0x0010; },
         {{K::Read, 0x1002, 0x80}, {K::Read, 0x1003, 0x99}, {K::Write, 0xFF90, 0x99}}, 2},
        {"JR NZ not taken reads nothing", {0x20, 0x05}, [] { F() = 0x40; }, {}, 1},
        {"CALL NZ not taken reads nothing", {0xC4, 0x00, 0x80}, [] { F() = 0x40; }, {}, 1},
        {"EX (SP),HL", {0xE3}, [] { R.SP.D = 0x8000; R.HL.D = 0xABCD; flat_memory[0x8000] = 0x11; flat_memory[0x8001] = 0x22; },
         {{K::Read, 0x8000, 0x11}, {K::Read, 0x8001, 0x22}, {K::Write, 0x8000, 0xCD}, {K::Write, 0x8001, 0xAB}}, 1},
        {"BIT 3,(IX-1) on a register column reads once", {0xDD, 0xCB, 0xFF, 0x5A}, [] { R.IX.D = 0x2000; },
         {{K::Read, 0x1002, 0xFF}, {K::Read, 0x1FFF, 0x00}}, 3},
        {"DD CB d 00 reads nothing more", {0xDD, 0xCB, 0x05, 0x00}, [] { R.IX.D = 0x2000; }, {}, 3},
        {"OUT (C),0", {0xED, 0x71}, [] { R.BC.D = 0x1284; }, {{K::Out, 0x1284, 0x00}}, 2},
        {"OUT (C),A keeps the port's high byte", {0xED, 0x79}, [] { R.BC.D = 0x1284; A() = 7; }, {{K::Out, 0x1284, 0x07}}, 2},
        {"IN A,(C)", {0xED, 0x78}, [] { R.BC.D = 0x1280; }, {{K::In, 0x1280, 0x12}}, 2},
        {"IN A,(n) puts A high", {0xDB, 0xFE}, [] { A() = 0x12; }, {{K::Read, 0x1001, 0xFE}, {K::In, 0x12FE, 0x12}}, 1},
        {"OUTI decrements B first", {0xED, 0xA3}, [] { R.BC.D = 0x0210; R.HL.D = 0x3000; flat_memory[0x3000] = 0x5A; },
         {{K::Read, 0x3000, 0x5A}, {K::Out, 0x0110, 0x5A}}, 2},
        {"INI decrements B first", {0xED, 0xA2}, [] { R.BC.D = 0x0210; R.HL.D = 0x3000; },
         {{K::In, 0x0110, 0x01}, {K::Write, 0x3000, 0x01}}, 2},
    };
    // PC is fixed at 1000 so the fetch addresses are predictable. Logging is on only for this one
    // step, so setup writes never reach the log.
    for (const OrderCase& c : cases) {
        SetUp();
        R.PC.D = 0x1000;
        c.setup();
        load(0x1000, c.code);
        flat_logging = true;
        step();
        flat_logging = false;
        // The slice below would run past the end if the log were shorter than the opcode bytes.
        // This check stops the case first.
        ASSERT_GE(flat_log_count, c.opcode_bytes) << c.what;
        const std::vector<FlatAccess> got(flat_log.begin() + static_cast<long>(c.opcode_bytes),
                                          flat_log.begin() + static_cast<long>(flat_log_count));
        EXPECT_EQ(got, c.after_fetch) << c.what;
    }
}

// ---- prefixes, undefined opcodes, the trap -----------------------------------------
TEST_F(Core, IgnoredPrefixesAndFillers) {
    // A prefix ahead of an instruction that has no indexed form is taken as its own step. The EX
    // DE,HL that follows swaps DE and HL as usual and leaves IX alone, and PC ends after both
    // bytes.
    R.DE.D = 0x1111; R.HL.D = 0x2222; R.IX.D = 0x3333;
    run({0xDD, 0xEB}, 2);
    EXPECT_EQ(R.DE.D, 0x2222u);
    EXPECT_EQ(R.HL.D, 0x1111u);
    EXPECT_EQ(R.IX.D, 0x3333u);
    EXPECT_EQ(R.PC.D, 2u);

    SetUp();
    // With several prefixes in a row, only the last one applies. DD DD 21 loads IX, and FD DD 21
    // also loads IX while leaving IY at 0.
    run({0xDD, 0xDD, 0x21, 0x34, 0x12}, 2);
    EXPECT_EQ(R.IX.D, 0x1234u);
    SetUp();
    run({0xFD, 0xDD, 0x21, 0x34, 0x12}, 2);
    EXPECT_EQ(R.IX.D, 0x1234u);
    EXPECT_EQ(R.IY.D, 0u);

    SetUp();
    run({0xDD, 0x00}, 2);
    EXPECT_EQ(R.PC.D, 2u);
    EXPECT_EQ(R.R, 3u); // prefix, the byte after it, and that byte again

    SetUp();
    // FD 64 copies IY's high byte onto itself, so IY must still read AB00 afterwards.
    R.IY.D = 0xAB00;
    run({0xFD, 0x64});
    EXPECT_EQ(R.IY.D, 0xAB00u);

    // Undefined ED opcodes act as two-byte no-ops here. PC and R each advance by two and AF is
    // unchanged, for each of the opcodes listed.
    for (byte op : {0x00, 0xFF, 0x77, 0x7F}) {
        SetUp();
        const Z80_Regs before = R;
        run({0xED, op});
        EXPECT_EQ(R.PC.D, 2u) << int(op);
        EXPECT_EQ(R.R, before.R + 2) << int(op);
        EXPECT_EQ(R.AF.D, before.AF.D) << int(op);
    }

    // ED 6E and ED 76 set the interrupt mode too. Starting from mode 2, they move it to 0 and then
    // to 1.
    SetUp();
    R.IM = 2;
    run({0xED, 0x6E});
    EXPECT_EQ(R.IM, 0u);
    run({0xED, 0x76});
    EXPECT_EQ(R.IM, 1u);
}

// RL (IX+10h) on 81 with C clear gives 02 and carry out. The result is neither zero nor even
// parity, so F is just 01. The four-byte instruction raises R by only 2.
TEST_F(Core, IndexedCbPage) {
    R.IX.D = 0x4000;
    flat_memory[0x4010] = 0x81;
    run({0xDD, 0xCB, 0x10, 0x16}); // RL (IX+16)
    EXPECT_EQ(flat_memory[0x4010], 0x02);
    EXPECT_EQ(F(), 0x01);
    EXPECT_EQ(R.PC.D, 4u);
    EXPECT_EQ(R.R, 2u);

    SetUp();
    R.IX.D = 0x4000;
    R.BC.B.h = 0x43;
    flat_memory[0x4010] = 0x81;
    F() = 0x00;
    // On this processor the forms that would also copy into a register leave memory, B and F
    // unchanged. PC still moves past all four bytes.
    run({0xDD, 0xCB, 0x10, 0x10}); // register-copy form: nothing
    EXPECT_EQ(flat_memory[0x4010], 0x81);
    EXPECT_EQ(R.BC.B.h, 0x43);
    EXPECT_EQ(F(), 0x00);
    EXPECT_EQ(R.PC.D, 4u);

    // Every slot from 40 to 47 of the FD CB page does BIT 0, as DispatchSlots also checks. Memory
    // at IY-1 holds FE, so bit 0 is clear and F is Z+H = 50 for each opcode.
    for (byte op : {0x40, 0x46, 0x47}) {
        SetUp();
        R.IY.D = 0x4000;
        flat_memory[0x3FFF] = 0xFE;
        run({0xFD, 0xCB, 0xFF, op}); // BIT 0,(IY-1)
        EXPECT_EQ(F(), 0x50) << int(op);
    }

    SetUp();
    R.IY.D = 0x4000;
    // A displacement of 7F is positive, so the address is 4000+7F. SET leaves F as it was, which
    // is 0 after SetUp.
    run({0xFD, 0xCB, 0x7F, 0xFE}); // SET 7,(IY+127)
    EXPECT_EQ(flat_memory[0x407F], 0x80);
    EXPECT_EQ(F(), 0x00);
}

// This sits at file scope so the hook, a lambda with no captures, can record the pointer it is
// handed.
Z80_Regs* patched = nullptr;
// ED FE hands the engine's own register file to the patch hook, so the hook's write to BC is seen
// by the running code. The trap charges no T-states and PC ends past both bytes.
TEST_F(Core, TrapHandsTheRegisterFileToThePatchHook) {
    flat_patch = [](Z80_Regs* regs) {
        patched = regs;
        regs->BC.D = 0x4242;
    };
    EXPECT_EQ(run({0xED, 0xFE}), 0);
    EXPECT_EQ(patched, &R);
    EXPECT_EQ(R.BC.D, 0x4242u);
    EXPECT_EQ(R.PC.D, 2u);
}

// ---- control flow ---------------------------------------------------------------------
TEST_F(Core, ControlFlowEdges) {
    // The return address of a CALL at FFFD is FFFD+3 = 10000, which wraps to 0000. That is why
    // both pushed bytes are 00.
    R.PC.D = 0xFFFD;
    R.SP.D = 0x9000;
    load(0xFFFD, {0xCD, 0x34, 0x12});
    step();
    EXPECT_EQ(R.PC.D, 0x1234u);
    EXPECT_EQ(flat_memory[0x8FFE], 0x00);
    EXPECT_EQ(flat_memory[0x8FFF], 0x00);

    // POP AF takes F from the lower address (28 at 9000) and A from the one above (FF at 9001).
    SetUp();
    R.SP.D = 0x9000;
    flat_memory[0x9000] = 0x28;
    flat_memory[0x9001] = 0xFF;
    run({0xF1});
    EXPECT_EQ(R.AF.D, 0xFF28u);

    // RETN (ED 45) restores IFF1 from IFF2. RETI (ED 4D) leaves IFF1 at 0 on this processor; the
    // family test shows the exact one setting it.
    SetUp();
    R.IFF1 = 0; R.IFF2 = 1;
    run({0xED, 0x45});
    EXPECT_EQ(R.IFF1, 1u);
    SetUp();
    R.IFF1 = 0; R.IFF2 = 1;
    run({0xED, 0x4D});
    EXPECT_EQ(R.IFF1, 0u);

    // DJNZ -2 with B = 0 wraps B to FF and takes the jump: PC 2-2 = 0.
    SetUp();
    R.BC.B.h = 0;
    run({0x10, 0xFE});
    EXPECT_EQ(R.BC.B.h, 0xFF);
    EXPECT_EQ(R.PC.D, 0u);
}

// The run spends its whole budget of 104 while halted, and PC stays on the HALT itself. An
// accepted mode-1 interrupt clears HALT and pushes 2001, the address after the HALT, not the held
// PC.
TEST_F(Core, HaltHoldsPcAndEndsTheRun) {
    R.PC.D = 0x2000;
    R.SP.D = 0x9000;
    flat_memory[0x2000] = 0x76;
    Z80_IPeriod = 0;
    Z80_ICount = 104;
    Z80_Execute();
    EXPECT_EQ(R.HALT, 1u);
    EXPECT_EQ(R.PC.D, 0x2000u);
    EXPECT_EQ(Z80_ICount, 0);
    R.IFF1 = 1;
    R.IM = 1;
    Interrupt(0xFF);
    EXPECT_EQ(R.HALT, 0u);
    EXPECT_EQ(R.PC.D, 0x0038u);
    EXPECT_EQ(flat_memory[0x8FFE] | flat_memory[0x8FFF] << 8, 0x2001);
}

// CPIR with BC = 5 misses at 4000 on the first step and matches at 4001 on the second. It stops
// there with BC = 3, HL = 4002 and PC past it. Z, N and P/V are all set, with P/V set because BC
// is still nonzero.
TEST_F(Core, BlockInstructions) {
    R.BC.D = 5; R.HL.D = 0x4000; A() = 0x30; flat_memory[0x4001] = 0x30;
    run({0xED, 0xB1}, 2); // CPIR
    EXPECT_EQ(R.BC.D, 3u);
    EXPECT_EQ(R.HL.D, 0x4002u);
    EXPECT_EQ(R.PC.D, 2u);
    EXPECT_EQ(F() & 0x46, 0x46);

    SetUp();
    // When the match uses up the last count (BC 1 to 0), Z is set and P/V is clear.
    R.BC.D = 1; R.HL.D = 0x4000; A() = 0x30; flat_memory[0x4000] = 0x30;
    run({0xED, 0xB1});
    EXPECT_EQ(F() & 0x44, 0x40);

    SetUp();
    // F = E9 holds S, Z, bits 5 and 3 and C, all of which LDIR keeps. It holds none of H, P/V or
    // N, which LDIR clears. So a finished LDIR must leave F at exactly E9.
    R.BC.D = 3; R.HL.D = 0x4000; R.DE.D = 0x5000; F() = 0xE9;
    for (int k = 0; k < 3; ++k) flat_memory[0x4000 + k] = static_cast<byte>(k + 1);
    run({0xED, 0xB0}, 3);
    EXPECT_EQ(R.BC.D, 0u);
    EXPECT_EQ(R.HL.D, 0x4003u);
    EXPECT_EQ(R.DE.D, 0x5003u);
    EXPECT_EQ(R.PC.D, 2u);
    EXPECT_EQ(F(), 0xE9);
    EXPECT_EQ(flat_memory[0x5002], 3);

    SetUp();
    // LDDR with BC = 0 wraps BC to FFFF and keeps repeating: PC stays on the instruction and HL
    // steps from 0000 down to FFFF.
    R.BC.D = 0; R.HL.D = 0x0000; R.DE.D = 0x8000; R.PC.D = 0x0100;
    run({0xED, 0xB8}); // LDDR
    EXPECT_EQ(R.HL.D, 0xFFFFu);
    EXPECT_EQ(R.BC.D, 0xFFFFu);
    EXPECT_EQ(R.PC.D, 0x0100u);

    SetUp();
    // These are static because the output hook is a lambda with no captures.
    static int outs = 0;
    static dword first_port = 0;
    outs = 0;
    // Only the first OUT's port is kept. B = 0 is decremented to FF before that first output, so
    // the port is FF34.
    flat_out = [](dword port, byte) { if (outs++ == 0) first_port = port; };
    R.BC.D = 0x0034; R.PC.D = 0x0100; R.HL.D = 0x8000;
    // With B = 0, OTIR sends 256 bytes. After the 256th, B is 0 again and PC moves past the two
    // bytes.
    run({0xED, 0xB3}, 256); // OTIR with B = 0
    EXPECT_EQ(outs, 256);
    EXPECT_EQ(first_port, 0xFF34u);
    EXPECT_EQ(R.BC.B.h, 0);
    EXPECT_EQ(R.PC.D, 0x0102u);
}

// ---- engine, interrupts and the call interface -------------------------------------------
TEST_F(Core, ResetValues) {
    // Reset sets SP to F000 and clears PC, IM and IFF1. It also refills the pending count from the
    // period, here 1234.
    Z80_IPeriod = 1234;
    R.PC.D = 0x55; R.IM = 2; R.IFF1 = 1;
    z80_reset();
    EXPECT_EQ(z80_get_reg(Z80_REG_SP), 0xF000);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0);
    EXPECT_EQ(z80_get_reg(Z80_REG_IM), 0);
    EXPECT_EQ(z80_get_reg(Z80_REG_IFF1), 0);
    EXPECT_EQ(Z80_ICount, Z80_IPeriod);
}

TEST_F(Core, RefreshRegister) {
    R.I = 0x12;
    A() = 0x80;
    run({0xED, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x00}, 6);
    EXPECT_EQ(z80_get_reg(Z80_REG_IR), 0x1285);
    z80_set_reg(Z80_REG_IR, 0x3F05);
    EXPECT_EQ(R.I, 0x3Fu);
    EXPECT_EQ(z80_get_reg(Z80_REG_IR), 0x3F05);
    // After IR is set to 3F05, the two fetches of ED 5F raise R from 05 to 07 before A reads it.
    run({0xED, 0x5F}); // LD A,R after two more fetches
    EXPECT_EQ(A(), 0x07);
}

TEST_F(Core, RegisterAccessByName) {
    z80_set_reg(Z80_REG_HL2, 0xBEEF);
    EXPECT_EQ(R.HL2.D, 0xBEEFu);
    EXPECT_EQ(z80_get_reg(Z80_REG_HL2), 0xBEEF);
    // The IRQ line and vector names are accepted but not stored: writes are dropped and reads give
    // 0. An unknown name reads 0 and its write is ignored.
    z80_set_reg(Z80_REG_IRQLine, 1);
    z80_set_reg(Z80_REG_IRQVector, 0x38);
    EXPECT_EQ(z80_get_reg(Z80_REG_IRQLine), 0);
    EXPECT_EQ(z80_get_reg(Z80_REG_IRQVector), 0);
    EXPECT_EQ(z80_get_reg(static_cast<z80_register>(99)), 0);
    z80_set_reg(static_cast<z80_register>(-1), 5); // ignored
}

TEST_F(Core, BudgetsCarryOverFromRunToRun) {
    // The first reset runs with the old period. The second one loads 50000 into the pending count.
    z80_reset(); // memory is all NOPs
    Z80_IPeriod = 50000;
    z80_reset();
    cycl_d = 0;
    // A run first spends the count already pending: 50000 T-states of NOPs is 12500 of them, and
    // cycl_d rises by one for each here. The new budget of 100 then becomes the count pending for
    // the next call, so 100 is spent next as 25 NOPs (12525).
    z80_emulate(100);
    EXPECT_EQ(cycl_d, 12500u);
    EXPECT_EQ(Z80_ICount, 100);
    z80_emulate(200);
    EXPECT_EQ(cycl_d, 12525u);
    EXPECT_EQ(z80_get_cycles_elapsed(), 200);

    // A run entered with nothing left still runs one instruction; two when
    // that one is EI with interrupts disabled.
    Z80_ICount = -10;
    // With the count already negative, one NOP still runs and cycl_d rises by exactly one.
    const dword before = cycl_d;
    Z80_IPeriod = 0;
    Z80_Execute();
    EXPECT_EQ(cycl_d, before + 1);
    R.PC.D = 0x3000;
    // EI followed by INC A. Because IFF1 is 0, the EI takes INC A along in the same run, so A ends
    // at 1.
    load(0x3000, {0xFB, 0x3C});
    R.IFF1 = 0;
    A() = 0;
    Z80_ICount = -10;
    Z80_Execute();
    EXPECT_EQ(A(), 1);
    EXPECT_EQ(R.IFF1, 1u);
}

// This is file scope so the port hooks, lambdas with no captures, can report what they saw.
int elapsed_seen = 0;
TEST_F(Core, CyclesElapsedIsTheBudgetOfTheRun) {
    flat_in = [](dword) -> byte {
        elapsed_seen = z80_get_cycles_elapsed();
        return 0;
    };
    load(0, {0xDB, 0x00});
    // The hook runs inside the IN instruction and already sees this run's budget of 88.
    z80_emulate(88);
    EXPECT_EQ(elapsed_seen, 88);
    EXPECT_EQ(z80_get_cycles_elapsed(), 88);
    R.PC.D = 0;
    // Inside a single step the hook sees 1, but the figures for the run as a whole stay at 88
    // afterwards.
    s_step(0);
    EXPECT_EQ(elapsed_seen, 1);
    EXPECT_EQ(z80_get_cycles_elapsed(), 88);
    EXPECT_EQ(z80_get_run_budget(), 88);
}

// A step is charged to the count pending for the next run; it leaves the
// run's budget alone, and neither HALT nor a port hook's look at the budget
// can tell it from a step of a run.
TEST_F(Core, AStepChargesThePendingCountAndEndsNoRun) {
    flat_in = [](dword) -> byte {
        elapsed_seen = z80_get_run_budget();
        return 0;
    };
    // At 100: LD A,5; IN A,(0); HALT; EI; INC A.
    load(0x100, {0x3E, 0x05, 0xDB, 0x00, 0x76, 0xFB, 0x3C});
    R.PC.D = 0x100;
    Z80_IPeriod = 88;
    // The steps come out of this count of 500: 7 leaves 493, 11 leaves 482, and HALT's 4 leaves
    // 478. The period stays 88 throughout.
    Z80_ICount = 500;
    const struct {
        const char* what;
        int tstates, count;
        dword pc;
    } steps[] = {
        {"LD A,5", 7, 493, 0x102},
        {"IN A,(0)", 11, 482, 0x104},
        {"HALT holds PC, the count runs on", 4, 478, 0x104},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(z80_step(), s.tstates) << s.what;
        EXPECT_EQ(Z80_ICount, s.count) << s.what;
        EXPECT_EQ(R.PC.D, s.pc) << s.what;
        EXPECT_EQ(Z80_IPeriod, 88) << s.what;
    }
    // The only step that reads the budget is the IN, and it saw 88, not anything counted by the
    // steps.
    EXPECT_EQ(elapsed_seen, 88);
    // EI with interrupts off takes the instruction after it along.
    R.HALT = 0;
    R.PC.D = 0x105;
    R.IFF1 = 0;
    EXPECT_EQ(z80_step(), 8);
    EXPECT_EQ(R.PC.D, 0x107u);
    EXPECT_EQ(A(), 0x01);
}

// A check function installed: the run stops for it before the marked
// instruction and goes on from what it leaves; a request made inside an
// instruction is answered after it, at the end of the run when that comes
// first, before the run's budget goes in.
struct CheckSeen {
    dword pc;
    bool before;
    // ICount at the moment of the call: how much of the budget was left when the check ran.
    int icount;
};
// This is file scope so the check function, a lambda with no captures, can append to it.
std::vector<CheckSeen> checks;
TEST_F(Core, TheCheckedRunCallsTheCheckAndFollowsIt) {
    // 100: LD A,1; 102: LD (8000),A; 105: JR 105. 200: INC A; 201: OUT (7),A; 203: HALT.
    load(0x100, {0x3E, 0x01, 0x32, 0x00, 0x80, 0x18, 0xFE});
    load(0x200, {0x3C, 0xD3, 0x07, 0x76});
    flat_out = [](dword port, byte) {
        if ((port & 0xFF) == 7) z80_check_soon();
    };
    checks.clear();
    z80_set_check([](bool before) {
        checks.push_back({R.PC.D, before, Z80_ICount});
        // The redirect to 200 skips the LD (8000),A at 102, which is why memory at 8000 stays 0.
        if (before && R.PC.D == 0x102) R.PC.D = 0x200;
    });
    z80_check_address(0x102, true);
    R.PC.D = 0x100;
    Z80_IPeriod = 1000;
    Z80_ICount = 100;
    z80_emulate(1000);
    z80_set_check(nullptr);
    z80_check_no_addresses();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].pc, 0x102u);
    EXPECT_TRUE(checks[0].before);
    // The check came after LD A,1 had been charged: 100 - 7 = 93.
    EXPECT_EQ(checks[0].icount, 93);
    // OUT asked, HALT is next: the check comes before it.
    EXPECT_EQ(checks[1].pc, 0x203u);
    EXPECT_TRUE(checks[1].before);
    EXPECT_EQ(flat_memory[0x8000], 0x00);
    EXPECT_EQ(A(), 2);
    EXPECT_EQ(R.HALT, 1u);

    // The OUT as the run's last instruction: the check comes at the run's end.
    checks.clear();
    // This second check only records. It does not move PC.
    z80_set_check([](bool before) { checks.push_back({R.PC.D, before, Z80_ICount}); });
    R.HALT = 0;
    R.PC.D = 0x201;
    // One T-state is left, so the OUT (11) overdraws to -10 and ends the run. The check it asked
    // for comes at the run's end, with before false. Only then does the 500 budget go in, leaving
    // 500 - 10 = 490.
    Z80_ICount = 1;
    z80_emulate(500);
    z80_set_check(nullptr);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].pc, 0x203u);
    EXPECT_FALSE(checks[0].before);
    EXPECT_EQ(checks[0].icount, -10);
    EXPECT_EQ(Z80_ICount, 490);
    EXPECT_EQ(z80_check_instruction(), Z80_CHECK_BETWEEN);
}

// With IFF1 at 0 the maskable interrupt is dropped. A raised IRQ followed by
// Interrupt(Z80_INT_NONE) does nothing either, so PC and SP are unchanged.
TEST_F(Core, Interrupts) {
    R.SP.D = 0x9000; R.PC.D = 0x1000;
    const Z80_Regs before = R;
    Interrupt(0xFF); // IFF1 = 0: dropped
    z80_raise_IRQ(0xFF);
    Interrupt(Z80_INT_NONE);
    EXPECT_EQ(R.PC.D, before.PC.D);
    EXPECT_EQ(R.SP.D, before.SP.D);

    R.IFF2 = 1;
    // The NMI goes to 0066 and pushes PC. IFF2 still reads 1 afterwards.
    Interrupt(Z80_INT_NMI);
    EXPECT_EQ(R.PC.D, 0x0066u);
    EXPECT_EQ(R.SP.D, 0x8FFEu);
    EXPECT_EQ(R.IFF2, 1u);

    struct IrqCase {
        const char* what;
        dword im;
        int code;
        dword pc;
        dword sp;
        int cycles;
    };
    // In mode 0 the code is run as an instruction. The JP form pushes nothing, and the JP and CALL
    // forms charge 0 here. In mode 2 the vector is I:data = 80FF, read low then high, so AA and BB
    // give BBAA.
    const IrqCase cases[] = {
        {"mode 0 JP form", 0, 0xC31234, 0x1234, 0x9000, 0},
        {"mode 0 CALL form", 0, 0xCD1234, 0x1234, 0x8FFE, 0},
        {"mode 0 RST 10h", 0, 0xD7, 0x0010, 0x8FFE, 11},
        {"mode 1", 1, 0x00, 0x0038, 0x8FFE, 11},
        {"mode 2", 2, 0xFF, 0xBBAA, 0x8FFE, 0},
    };
    for (const IrqCase& c : cases) {
        SetUp();
        R.SP.D = 0x9000; R.PC.D = 0x1000; R.IFF1 = 1; R.IM = c.im; R.I = 0x80;
        flat_memory[0x80FF] = 0xAA;
        flat_memory[0x8100] = 0xBB;
        Z80_ICount = 0;
        Interrupt(c.code);
        EXPECT_EQ(R.PC.D, c.pc) << c.what;
        EXPECT_EQ(R.SP.D, c.sp) << c.what;
        EXPECT_EQ(-Z80_ICount, c.cycles) << c.what;
        EXPECT_EQ(R.IFF1, 0u) << c.what;
        // Only the cases that pushed are checked for the interrupted PC, 1000, on the stack.
        if (c.sp != 0x9000) {
            EXPECT_EQ(flat_memory[0x8FFE] | flat_memory[0x8FFF] << 8, 0x1000) << c.what;
        }
    }

    // This is one step, because EI with interrupts off takes the DI along with it. Interrupts are
    // polled once between them and none is accepted.
    SetUp(); // EI then DI: nothing accepted in between, both flip-flops 0
    static int polls = 0;
    polls = 0;
    flat_interrupt = [] { ++polls; return Z80_INT_NONE; };
    run({0xFB, 0xF3});
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(R.IFF1, 0u);
    EXPECT_EQ(R.IFF2, 0u);
    EXPECT_EQ(R.PC.D, 2u);
}

// The calls under way, as a debugger's stack view keeps them: the checked
// run and steps alike push at CALL, RST and an accepted interrupt, and a
// return drops its frame; the plain run keeps nothing.
using Frames = std::vector<std::array<unsigned, 4>>; // at, target, sp, interrupt
// z80_calls reports the frame count and points f at the engine's frames. They are copied into
// plain tuples so whole lists can be compared with ==.
Frames kept_calls() {
    const Z80Call* f = nullptr;
    const int n = z80_calls(&f);
    Frames out;
    for (int i = 0; i < n; ++i) out.push_back({f[i].at, f[i].target, f[i].sp, f[i].interrupt ? 1u : 0u});
    return out;
}
Frames seen_at_10;
TEST_F(Core, CallsUnderWayAreKeptByTheCheckedRunAndBySteps) {
    // 100: CALL 200; 103: HALT. 200: RST 10; 201: RET. 10: NOP; 11: RET.
    load(0x100, {0xCD, 0x00, 0x02, 0x76});
    load(0x200, {0xD7, 0xC9});
    load(0x010, {0x00, 0xC9});
    // The frames expected at 10: CALL 200 from 100, which left SP 8FFE, and RST 10 from 200, which
    // left SP 8FFC.
    const Frames inside = {{0x100, 0x200, 0x8FFE, 0}, {0x200, 0x010, 0x8FFC, 0}};
    z80_calls_keep(true);

    seen_at_10.clear();
    z80_set_check([](bool before) {
        if (before && R.PC.D == 0x10) seen_at_10 = kept_calls();
    });
    z80_check_address(0x10, true);
    R.PC.D = 0x100; R.SP.D = 0x9000;
    Z80_IPeriod = 1000;
    Z80_ICount = 1000;
    z80_emulate(1000);
    // The check at 10 sees both frames. By the end the two RETs have dropped them, and the run
    // sits on the HALT at 103.
    EXPECT_EQ(seen_at_10, inside);
    EXPECT_EQ(R.PC.D, 0x103u);
    EXPECT_TRUE(kept_calls().empty());
    z80_set_check(nullptr);

    // Stepping builds the same list: CALL and RST push, then the NOP leaves it alone. The RET at
    // 11 drops one frame and the RET at 201 drops the last.
    R.HALT = 0; R.PC.D = 0x100; R.SP.D = 0x9000;
    step();
    step();
    EXPECT_EQ(kept_calls(), inside);
    step();
    step();
    EXPECT_EQ(kept_calls().size(), 1u);
    step();
    EXPECT_TRUE(kept_calls().empty());

    // An interrupt (mode 1: through RST 38) is its own frame, at the
    // instruction it came before; one whose return address the stack
    // pointer has left behind is dropped.
    R.PC.D = 0x1000; R.SP.D = 0x9000; R.IFF1 = 1; R.IM = 1;
    Interrupt(0xFF);
    EXPECT_EQ(kept_calls(), (Frames{{0x1000, 0x38, 0x8FFE, 1}}));
    // Moving SP back above the frame's return address makes the interrupt frame drop out the next
    // time the list is read.
    R.SP.D = 0x9000;
    EXPECT_TRUE(kept_calls().empty());

    // Not kept: nothing is recorded.
    z80_calls_keep(false);
    R.HALT = 0; R.PC.D = 0x100; R.SP.D = 0x9000;
    step();
    EXPECT_TRUE(kept_calls().empty());
}

// The stack part of the dump lists ten words from SP.
TEST_F(Core, RegisterDumps) {
    testing::internal::CaptureStdout();
    Z80_RegisterDump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PC:0000 - AF:0000 HL:0000 DE:0000 BC:0000 SP:0000 IX:0000 IY:0000\n"
              "STACK: 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 \n");
    R.PC.D = 0xABCD; R.I = 0x7E; R.SP.D = 0xFFFF;
    // With SP at FFFF the first stack word wraps: the low byte 34 is at FFFF and the high byte 12
    // at 0000, giving 1234.
    flat_memory[0xFFFF] = 0x34;
    flat_memory[0x0000] = 0x12;
    byte line1[71], line2[51];
    Z80_RegisterDump_String(line1, line2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line1)),
              "PC:ABCD I: 7E AF:0000 HL:0000 DE:0000 BC:0000 SP:FFFF IX:0000 IY:0000\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line2)),
              "1234 0000 0000 0000 0000 0000 0000 0000 0000 0000 ");
}

// The tables have 512 entries. The upper half adds C: ZSPTable at 100 is the zero result's 44 plus
// 01. PTable at 103 is even parity plus C, giving 05.
TEST_F(Core, FlagTables) {
    EXPECT_EQ(ZSPTable[0x00], 0x44);
    EXPECT_EQ(ZSPTable[0x80], 0x80);
    EXPECT_EQ(ZSPTable[0xFF], 0x84);
    EXPECT_EQ(ZSPTable[0x100], 0x45);
    EXPECT_EQ(ZSPTable[0x1FF], 0x85);
    EXPECT_EQ(ZSTable[0x180], 0x81);
    EXPECT_EQ(PTable[0x103], 0x05);
    for (unsigned i = 0; i < 512; ++i)
        EXPECT_EQ(ZSTable[i] & 0x28, 0) << i; // no flag table sets bits 5 or 3
}

// The opcode pages are tables of handler pointers, so these compare slots against particular
// handlers directly.
TEST_F(Core, DispatchSlots) {
    EXPECT_EQ(opcode_dd[0xEB], no_op);
    EXPECT_EQ(opcode_dd[0xCB], dd_cb);
    EXPECT_EQ(opcode_fd[0xCB], fd_cb);
    EXPECT_EQ(opcode_ed[0x63], ld_xword_hl);
    EXPECT_EQ(opcode_ed[0x6B], ld_hl_xword);
    EXPECT_EQ(opcode_ed[0xFE], patch);
    EXPECT_EQ(opcode_dd_cb[0x07], no_op_xx);
    for (int op = 0x40; op < 0x48; ++op) EXPECT_EQ(opcode_fd_cb[op], bit_0_xiy);
    int handled = 0;
    // This counts the DD slots that are not no_op, so adding or removing an indexed form changes
    // the total.
    for (int op = 0; op < 256; ++op) handled += opcode_dd[op] != no_op;
    EXPECT_EQ(handled, 86); // the indexed forms the DD page defines
}

// ---- the two processors ---------------------------------------------------------------
// One case for each family in which lynx differs from the chip: what lynx
// gives, by its rules, and what the exact processor gives, as the chip does.
struct FamilyCase {
    const char* family;
    std::vector<byte> code; // at 0000
    std::function<void()> setup;
    int steps;
    // Turns a case's result into one number. tstates is the sum that run returns.
    std::function<unsigned(int tstates)> observe;
    unsigned lynx, exact;
};

TEST_F(Core, TheProcessorsDifferInTheDocumentedFamilies) {
    const auto f = [](int) { return unsigned{R.AF.B.l}; };
    const auto t = [](int tstates) { return static_cast<unsigned>(tstates); };
    const auto pc = [](int) { return unsigned{R.PC.W.l}; };
    const FamilyCase cases[] = {
        {"F bits 5 and 3 (OR A, A = 28)", {0xB7}, [] { R.AF.B.h = 0x28; }, 1, f, 0x04, 0x2C},
        {"BIT's P/V (BIT 0,B, B = 0)", {0xCB, 0x40}, [] { R.BC.B.h = 0; }, 1, f, 0x50, 0x54},
        {"block I/O flags (INI, B = 1)", {0xED, 0xA2}, [] { R.BC.D = 0x0110; R.HL.D = 0x8000; }, 1, f, 0x42, 0x40},
        {"block input port (INI reads B-1 or B)", {0xED, 0xA2}, [] { R.BC.D = 0x0110; R.HL.D = 0x8000; }, 1,
         [](int) { return unsigned{flat_memory[0x8000]}; }, 0x00, 0x01},
        {"DD CB copy forms (RLC (IX+0),B)", {0xDD, 0xCB, 0x00, 0x00},
         [] { R.IX.D = 0x8000; flat_memory[0x8000] = 0x81; }, 1, [](int) { return unsigned{R.BC.B.h}; }, 0x00, 0x03},
        {"ignored prefixes' T-states (DD NOP)", {0xDD, 0x00}, [] {}, 2, t, 4, 8},
        {"ignored prefixes' R (DD NOP)", {0xDD, 0x00}, [] { R.R = R.R2 = 0; }, 2,
         [](int) { return unsigned{R.R & 0x7F}; }, 3, 2},
        {"undefined ED opcodes (ED 77)", {0xED, 0x77}, [] {}, 1, t, 0, 8},
        {"index halves (INC IXh)", {0xDD, 0x24}, [] {}, 1, t, 9, 8},
        {"EI and the instruction after it", {0xFB, 0x00}, [] { R.IFF1 = R.IFF2 = 0; }, 1, pc, 2, 1},
        {"HALT's PC", {0x76}, [] {}, 1, pc, 0, 1},
        {"RETI's IFF1", {0xED, 0x4D}, [] { R.IFF1 = 0; R.IFF2 = 1; R.SP.D = 0x9000; }, 1,
         [](int) { return unsigned{R.IFF1}; }, 0, 1},
    };
    for (const Z80Processor processor : {Z80Processor::Lynx, Z80Processor::Exact}) {
        z80_select_processor(processor);
        for (const FamilyCase& c : cases) {
            // Memory, registers and the processor's hidden state are all reset for each case, so
            // no case depends on the one before it.
            flat_memory.fill(0);
            Z80_Regs r{};
            Z80_SetRegs(&r);
            z80_hidden = Z80Hidden{0, Z80_NO_Q, 0, false};
            c.setup();
            const int tstates = run(c.code, c.steps);
            EXPECT_EQ(c.observe(tstates), processor == Z80Processor::Exact ? c.exact : c.lynx)
                << c.family << " on " << z80_processor_name();
        }
    }
    // The default processor is restored so later tests run on lynx.
    z80_select_processor(Z80Processor::Lynx);
}

// Selecting a processor keeps the registers and the wait states, and names it.
TEST_F(Core, SelectingAProcessorKeepsWaitStatesAndNamesIt) {
    EXPECT_STREQ(z80_processor_name(), "lynx");
    // Wait states carry over when the processor changes. INC IXh costs 8 on exact and 9 on lynx,
    // and each of its two table entries adds one. The -1 at the end cancels the +1, because counts
    // add up.
    Z80_SetWaitStates(1);
    z80_select_processor(Z80Processor::Exact);
    EXPECT_STREQ(z80_processor_name(), "exact");
    EXPECT_EQ(run({0xDD, 0x24}), 8 + 1 + 1); // DD's entry and INC IXh's, each one wait state more
    z80_select_processor(Z80Processor::Lynx);
    R.PC.D = 0;
    EXPECT_EQ(run({0xDD, 0x24}), 9 + 1 + 1);
    Z80_SetWaitStates(-1);
    Z80Processor p{};
    EXPECT_TRUE(z80_processor_from_name("exact", p));
    EXPECT_EQ(p, Z80Processor::Exact);
    // Only the names known to z80_processor_from_name are accepted: "exact" is, "z80" is not.
    EXPECT_FALSE(z80_processor_from_name("z80", p));
}

} // namespace
