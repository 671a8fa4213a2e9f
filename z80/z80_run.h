// The rules of a run, written once for both engines: the table loop
// (Z80_ExecuteTables) and the threaded run loop (z80_threaded.inc), and the
// state through which a debugger checks the run loop between instructions.
//
// A run spends what Z80_ICount holds on entry, at least one step, until the
// count is zero or below; it then adds its own budget, Z80_IPeriod, for the
// next run (end_of_run), so an overspent budget is carried over, never lost.
// HALT and the free-step cut end a run early (cut_run). The budgets handed to
// the core add up in z80_cycles_handed (z80_emulate, z80_emulate_runs).
#pragma once

#include <array>
#include <cstdint>

#include "z80/z80.h"

// ---- the end of a run -------------------------------------------------------
// What the count becomes when the run's own budget joins it at the end.
constexpr int end_of_run(int count, int budget) { return count + budget; }
// HALT and the free-step cut: what is left of the run's budget is not spent.
constexpr int cut_run(int count) { return count > 0 ? 0 : count; }

// ---- free steps -------------------------------------------------------------
// Ignored prefixes and undefined ED opcodes cost nothing. Each such step moves
// PC on without a jump or a write, so FREE_STEP_LIMIT of them in a row have
// swept the whole address space and will repeat for ever: the run then ends
// as HALT ends it, instead of never returning. The count carries over from
// run to run, whichever engine ran.
constexpr int FREE_STEP_LIMIT = 0x10000;
extern int free_steps;

// The free steps in a row, told apart by the fetch count (cycl_d): a step
// that is not free leaves the count alone, and the next free step then finds
// that it does not follow the last one and starts the count anew.
struct FreeSteps {
    int count;
    dword last; // the fetch count at the last free step

    // Takes up the count where the last run or step left it.
    static FreeSteps resume(dword fetches) { return {free_steps, fetches - (free_steps > 0 ? 0u : 1u)}; }
    // A free step that brought the fetch count to `fetches`; true when it
    // is the limit's, which ends the run.
    bool free_step(dword fetches)
    {
        count = last + 1 == fetches ? count + 1 : 1;
        last = fetches;
        if (count < FREE_STEP_LIMIT) return false;
        count = 0;
        return true;
    }
    // Leaves the count for the next run or step.
    void suspend(dword fetches) const { free_steps = last == fetches ? count : 0; }
};

// ---- joined runs ------------------------------------------------------------
// The threaded loop joins runs only while the budgets they add up to stay this
// far below INT_MAX, so that no count it keeps can overflow.
constexpr int JOINED_BUDGET_LIMIT = 1 << 29;

// ---- the checked run --------------------------------------------------------
// The threaded loop's checked build tests, before every instruction, the byte
// of `at` for the instruction's address and `soon`: one load and one compare
// each, so a breakpoint that is never met costs little. A byte per address
// rather than a bit: no shift and no mask on the way.
enum : byte {
    CHECK_ADDRESS = 1, // z80_check_address
    CHECK_EVERY = 2,   // z80_check_every
    CHECK_PROFILE = 4, // z80_check_profile: counted, without a call
};

// A profile: for every address, the instructions begun there and the
// T-states they took (an EI's step includes the instruction after it).
struct ProfileCounts {
    std::array<std::uint64_t, 0x10000> runs;
    std::array<std::uint64_t, 0x10000> tstates;
};

struct CheckState {
    std::array<byte, 0x10000> at;
    byte soon;      // z80_check_soon was called since the last check
    byte end;       // z80_check_end_runs
    int instruction; // Z80_CHECK_BETWEEN, or the address of the instruction under way
    z80_check_fn fn;
    ProfileCounts* profile; // counted into while not null
};
extern CheckState z80_check;

// Counts every instruction of the checked run into `counts` (null: stops).
// The counting is the checked build's own: the check function is called
// only where something else asked for it, and must be installed for the
// run to be checked.
void z80_check_profile(ProfileCounts* counts);

// Calls the check function, if any, and takes back a request it answers.
void z80_run_check(bool before_instruction);

// The checked build of a machine's run loop. A machine compiles it in a file
// of its own (Z80_RUN_LOOP_CHECKED, see z80_threaded.inc), so that the two
// builds, each one very large function, compile side by side.
dword z80_run_checked(const int* budgets, int n, z80_run_hook on_run);

// ---- the calls under way (z80_calls_keep) -------------------------------------------
struct CallState {
    bool on;
    int depth;
    std::array<Z80Call, Z80_CALLS_KEPT> frames;
};
extern CallState z80_call_state;
// After a call's push: `at` the instruction that called, `target` where it goes.
void z80_call_pushed(dword at, dword target, bool interrupt);
// After a return's pop.
void z80_call_returned();
// A step of the plain run loop, which keeps no frames: what the instruction
// at `pc` did, told from the stack pointer before it (`sp`) and after.
void z80_call_stepped(dword pc, dword sp, byte op, byte op2);
