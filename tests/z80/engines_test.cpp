// The threaded run loop (Z80_Execute) against the table loop
// (Z80_ExecuteTables): random memory run from random register states, one
// instruction at a time and in runs of random budgets. After each, the
// register file, cycle count, fetch count, free-step count, and every bus
// access in order (reads and writes with their values, port traffic) must be
// the same. The port and trap hooks answer from the registers and change them,
// so what a hook sees and leaves is compared too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_ops.h"

namespace {

std::mt19937 rng(19820315);

// What a port read returns depends on what the hook sees of the processor.
byte in_hook(dword port) {
    return static_cast<byte>(port ^ R.PC.D ^ R.R ^ static_cast<dword>(Z80_ICount) ^ cycl_d ^ R.HL.D);
}
// The trap changes registers, the cycle count and PC behind the engine's back.
void patch_hook(Z80_Regs* regs) {
    regs->HL.D ^= 0x1234;
    regs->R += 7;
    Z80_ICount -= static_cast<int>(regs->PC.D & 15);
    if (regs->BC.B.l & 1) regs->PC.D = (regs->PC.D + 3) & 0xFFFF;
}
// The source EI polls: now and then an interrupt to accept, chosen by the
// registers so that both engines get the same.
int interrupt_hook() {
    const unsigned k = (R.BC.D ^ R.DE.D ^ R.HL.D) % 8;
    return k == 0 ? 0xFF : k == 1 ? Z80_INT_NMI : Z80_INT_NONE;
}

struct State {
    Z80_Regs regs;
    int icount;
    dword fetches;
    int free;
    Z80Hidden hidden;
    bool operator==(const State& o) const {
        return std::memcmp(&regs, &o.regs, sizeof regs) == 0 && icount == o.icount && fetches == o.fetches &&
               free == o.free && hidden.wz == o.hidden.wz && hidden.q_end == o.hidden.q_end &&
               hidden.ei_fetch == o.hidden.ei_fetch && hidden.ei_blocks == o.hidden.ei_blocks;
    }
};

State state() { return {R, Z80_ICount, cycl_d, free_steps, z80_hidden}; }
void set_state(const State& s) {
    R = s.regs;
    Z80_ICount = s.icount;
    cycl_d = s.fetches;
    free_steps = s.free;
    z80_hidden = s.hidden;
}

void randomise_registers() {
    Z80_Regs r{};
    for (pair* p : {&r.AF, &r.BC, &r.DE, &r.HL, &r.IX, &r.IY, &r.SP, &r.AF2, &r.BC2, &r.DE2, &r.HL2, &r.PC})
        p->D = rng() & 0xFFFF;
    r.I = rng() & 0xFF;
    r.R = rng();
    r.R2 = rng() & 0xFF;
    r.IFF1 = rng() & 1;
    r.IFF2 = rng() & 1;
    r.IM = rng() % 3;
    R = r;
}

std::vector<FlatAccess> log_entries() {
    return {flat_log.begin(), flat_log.begin() + static_cast<std::ptrdiff_t>(flat_log_count)};
}

std::string describe(const State& s) {
    char t[160];
    std::snprintf(t, sizeof t, "PC %04X AF %04X BC %04X DE %04X HL %04X SP %04X R %X ICount %d fetches %u free %d",
                  s.regs.PC.D, s.regs.AF.D, s.regs.BC.D, s.regs.DE.D, s.regs.HL.D, s.regs.SP.D, s.regs.R, s.icount,
                  s.fetches, s.free);
    return t;
}

class Engines : public ::testing::Test {
protected:
    void SetUp() override {
        flat_reset();
        flat_in = in_hook;
        flat_patch = patch_hook;
        flat_interrupt = interrupt_hook;
        for (byte& b : flat_memory) b = static_cast<byte>(rng());
        randomise_registers();
        Z80_IPeriod = 0;
        Z80_ICount = 1;
        Z80_ExecuteTables(); // builds the flag tables
        Z80_Execute();       // maps the dispatch tables
        flat_logging = true;
    }
    void TearDown() override {
        flat_reset();
        z80_set_check(nullptr);
        z80_check_every(false);
        z80_check_no_addresses();
    }
};

// One instruction per run (budget 1, nothing carried over); memory written by
// the table run is put back from a shadow copy before the threaded run.
void every_instruction(int kSteps) {
    std::array<byte, 0x10000> shadow = flat_memory;
    int failures = 0;
    for (int step = 0; step < kSteps && failures < 10; ++step) {
        // A new start now and then, and out of HALT, which would hold PC.
        if (step % 64 == 0 || R.HALT) randomise_registers();
        Z80_IPeriod = 0;
        Z80_ICount = 1;
        const State before = state();

        flat_log_clear();
        Z80_ExecuteTables();
        const State by_tables = state();
        ASSERT_LE(flat_log_count, flat_log.size()) << "too many accesses in one step to put back";
        const auto tables_log = log_entries();
        for (const FlatAccess& a : tables_log)
            if (a.kind == FlatAccess::Write) flat_memory[a.address] = shadow[a.address];

        set_state(before);
        flat_log_clear();
        Z80_Execute();
        const State threaded = state();
        ASSERT_LE(flat_log_count, flat_log.size());
        const auto threaded_log = log_entries();
        for (const FlatAccess& a : threaded_log)
            if (a.kind == FlatAccess::Write) shadow[a.address] = flat_memory[a.address];

        if (!(by_tables == threaded) || tables_log != threaded_log) {
            ++failures;
            ADD_FAILURE() << "step " << step << " from " << describe(before) << "\n tables:   "
                          << describe(by_tables) << ", " << tables_log.size() << " accesses\n threaded: "
                          << describe(threaded) << ", " << threaded_log.size() << " accesses";
        }
    }
    EXPECT_EQ(flat_memory, shadow);
}

// Runs of random budgets, with the carry-over between them: whole memory
// compared after each.
void random_budgets(int runs) {
    flat_logging = false;
    std::array<byte, 0x10000> start{}, after_tables{};
    int failures = 0;
    for (int run = 0; run < runs && failures < 10; ++run) {
        if (run % 16 == 0 || R.HALT) randomise_registers();
        Z80_IPeriod = static_cast<int>(rng() % 400);
        if (run % 8 == 0) Z80_ICount = static_cast<int>(rng() % 400) - 100;
        const State before = state();
        start = flat_memory;
        Z80_ExecuteTables();
        const State by_tables = state();
        after_tables = flat_memory;

        flat_memory = start;
        set_state(before);
        Z80_Execute();
        const State threaded = state();
        if (!(by_tables == threaded) || after_tables != flat_memory) {
            ++failures;
            ADD_FAILURE() << "run " << run << " from " << describe(before) << "\n tables:   "
                          << describe(by_tables) << "\n threaded: " << describe(threaded) << "\n memory "
                          << (after_tables == flat_memory ? "same" : "differs");
        }
    }
}

TEST_F(Engines, EveryInstructionLeavesTheSameState) { every_instruction(1000000); }
TEST_F(Engines, RunsOfRandomBudgetsLeaveTheSameState) { random_budgets(3000); }

// The exact processor, which also keeps MEMPTR and the flag latch, and stays
// halted through whole runs.
struct Exact {
    Exact() { z80_select_processor(Z80Processor::Exact); }
    ~Exact() { z80_select_processor(Z80Processor::Lynx); }
};
TEST_F(Engines, ExactEveryInstructionLeavesTheSameState) {
    Exact exact;
    every_instruction(300000);
}
TEST_F(Engines, ExactRunsOfRandomBudgetsLeaveTheSameState) {
    Exact exact;
    random_budgets(1500);
}

// What a port hook saw: the run it was told of, the run's budget and count.
struct Seen {
    int run, period, icount;
    dword pc;
    bool operator==(const Seen&) const = default;
};
int current_run = 0;
std::vector<Seen> seen;
byte in_hook_seeing(dword port) {
    seen.push_back({current_run, Z80_IPeriod, Z80_ICount, R.PC.D});
    // Now and then a run of the hook's own, which also sets the budget the
    // interrupted run leaves.
    if ((port & 0x1F) == 0x07) {
        const int run = current_run;
        z80_emulate(static_cast<int>(port >> 8) % 50);
        current_run = run;
    }
    return static_cast<byte>(in_hook(port) ^ Z80_IPeriod);
}
// A trap that may take more cycles than any instruction, overshooting the
// next runs as well.
void long_patch_hook(Z80_Regs* regs) {
    patch_hook(regs);
    if (regs->DE.B.l & 1) Z80_ICount -= static_cast<int>(regs->DE.B.h);
}

// Several runs in one call are the same runs made by as many calls of
// z80_emulate: the same state after them, and every port hook sees the run
// it is in (told through on_run), its budget and its count as they would be.
// Budgets from a few cycles, which runs are taken one at a time, to lengths
// the core joins; the trap takes cycles away, sometimes more than a run's
// budget, HALT ends runs early, and a port hook may make a run of its own.
TEST_F(Engines, RunsInOneCallEqualOneCallEach) {
    flat_logging = false;
    flat_in = in_hook_seeing;
    flat_patch = long_patch_hook;
    std::array<byte, 0x10000> start{}, after_calls{};
    for (int trial = 0; trial < 2000; ++trial) {
        if (trial % 8 == 0 || R.HALT) randomise_registers();
        // Now and then a HALT, so that some runs end on it, or traps.
        if (trial % 4 == 0) flat_memory[(R.PC.D + rng() % 64) & 0xFFFF] = 0x76;
        if (trial % 4 == 1)
            for (int t = 0; t < 8; ++t) {
                const dword at = R.PC.D + rng() % 256;
                flat_memory[at & 0xFFFF] = 0xED;
                flat_memory[(at + 1) & 0xFFFF] = 0xFE;
            }
        int budgets[40];
        const int n = 1 + static_cast<int>(rng() % 40);
        const int longest = trial % 2 == 0 ? 150 : 600;
        for (int k = 0; k < n; ++k) budgets[k] = static_cast<int>(rng() % longest);
        const State before = state();
        start = flat_memory;
        seen.clear();
        for (int k = 0; k < n; ++k) {
            current_run = k;
            z80_emulate(budgets[k]);
        }
        const State by_calls = state();
        const int period = Z80_IPeriod;
        const std::vector<Seen> seen_by_calls = seen;
        after_calls = flat_memory;

        flat_memory = start;
        set_state(before);
        current_run = 0;
        seen.clear();
        z80_emulate_runs(budgets, n, [](int k) { current_run = k; });
        ASSERT_TRUE(by_calls == state()) << "trial " << trial << "\n calls: " << describe(by_calls)
                                         << "\n one:   " << describe(state());
        ASSERT_EQ(Z80_IPeriod, period);
        ASSERT_EQ(current_run, n - 1) << "the last run is told before the call returns";
        ASSERT_EQ(after_calls, flat_memory) << "trial " << trial;
        ASSERT_EQ(seen_by_calls.size(), seen.size()) << "trial " << trial;
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_TRUE(seen_by_calls[i] == seen[i])
                << "trial " << trial << ", port read " << i << " at " << std::hex << seen[i].pc << std::dec
                << ": by calls run " << seen_by_calls[i].run << " period " << seen_by_calls[i].period
                << " count " << seen_by_calls[i].icount << ", in one call run " << seen[i].run << " period "
                << seen[i].period << " count " << seen[i].icount;
    }
}

// The checked build is the plain one with a look before instructions: with a
// check function that looks and changes nothing, the same runs (joined, with
// traps, HALT and port hooks that make runs of their own) leave the same
// state, memory and port views. Looking before every instruction, it sees
// each step once, in fetch order.
struct Looked {
    dword pc, fetches;
};
std::vector<Looked> looked;
TEST_F(Engines, TheCheckedBuildRunsAsThePlainOne) {
    flat_logging = false;
    flat_in = in_hook_seeing;
    flat_patch = long_patch_hook;
    std::array<byte, 0x10000> start{}, after_plain{};
    for (int trial = 0; trial < 600; ++trial) {
        if (trial % 8 == 0 || R.HALT) randomise_registers();
        if (trial % 4 == 0) flat_memory[(R.PC.D + rng() % 64) & 0xFFFF] = 0x76;
        int budgets[40];
        const int n = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) budgets[k] = static_cast<int>(rng() % 400);
        const bool every = trial % 2 == 1;
        const State before = state();
        start = flat_memory;
        seen.clear();
        current_run = 0;
        z80_emulate_runs(budgets, n, [](int k) { current_run = k; });
        const State plain = state();
        const std::vector<Seen> seen_plain = seen;
        after_plain = flat_memory;

        flat_memory = start;
        set_state(before);
        seen.clear();
        current_run = 0;
        looked.clear();
        for (int k = 0; k < 8; ++k) z80_check_address(static_cast<word>(R.PC.D + rng() % 256), true);
        z80_check_every(every);
        z80_set_check([](bool at_instruction) {
            if (at_instruction) looked.push_back({R.PC.D, cycl_d});
        });
        z80_emulate_runs(budgets, n, [](int k) { current_run = k; });
        z80_set_check(nullptr);
        z80_check_every(false);
        z80_check_no_addresses();
        ASSERT_TRUE(plain == state()) << "trial " << trial << "\n plain:   " << describe(plain)
                                      << "\n checked: " << describe(state());
        ASSERT_EQ(after_plain, flat_memory) << "trial " << trial;
        ASSERT_TRUE(seen_plain == seen) << "trial " << trial;
        if (every) {
            ASSERT_EQ(looked.size(), plain.fetches - before.fetches) << "trial " << trial;
            for (std::size_t i = 0; i < looked.size(); ++i)
                ASSERT_EQ(looked[i].fetches, before.fetches + i) << "trial " << trial << ", look " << i;
        }
    }
}

// A run over nothing but ignored prefixes ends after the same number of free
// steps on both.
TEST_F(Engines, FreeStepsEndARunAlike) {
    flat_logging = false;
    flat_memory.fill(0xDD);
    R.PC.D = 0x1234;
    free_steps = 0;
    Z80_IPeriod = 100;
    Z80_ICount = 50;
    const State before = state();
    Z80_ExecuteTables();
    const State by_tables = state();
    set_state(before);
    Z80_Execute();
    EXPECT_TRUE(by_tables == state()) << describe(by_tables) << "\n" << describe(state());
    EXPECT_EQ(by_tables.icount, 100);
    EXPECT_EQ(by_tables.fetches - before.fetches, static_cast<dword>(FREE_STEP_LIMIT));

    // One NOP among them starts the count again on every sweep, so the count
    // never reaches the limit: the NOPs' T-states end the run, after 13.
    flat_memory[0x1300] = 0x00;
    set_state(before);
    Z80_ExecuteTables();
    const State broken_by_tables = state();
    set_state(before);
    Z80_Execute();
    EXPECT_TRUE(broken_by_tables == state()) << describe(broken_by_tables) << "\n" << describe(state());
    EXPECT_EQ(broken_by_tables.fetches - before.fetches, static_cast<dword>(0x1300 - 0x1234 + 1 + 12 * 0x10000));
}

} // namespace
