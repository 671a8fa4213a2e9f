// Flag, DAA and cycle tables of the processor core.
#pragma once

#include <array>

#include "z80/z80.h"

// Flag register bits.
constexpr byte S_FLAG = 0x80;
constexpr byte Z_FLAG = 0x40;
constexpr byte H_FLAG = 0x10;
constexpr byte V_FLAG = 0x04; // parity or overflow
constexpr byte N_FLAG = 0x02;
constexpr byte C_FLAG = 0x01;

// Entry i: flags of the result byte i; entry 256 + i: the same plus C, so a
// 9-bit result indexes its flags with carry in one load. Zero until the first
// run builds them.
extern std::array<byte, 512> ZSTable;
extern std::array<byte, 512> PTable;
extern std::array<byte, 512> ZSPTable;

// Index A + 256*C + 512*H + 1024*N; the entry is the whole AF after DAA.
extern const std::array<word, 2048> DAATable;

// Base T-states per opcode byte, prefixes included; Z80_SetWaitStates grows
// the first four.
extern unsigned int cycles_main[256];
extern unsigned int cycles_cb[256];
extern unsigned int cycles_ed[256];
extern unsigned int cycles_xx[256];
extern unsigned int cycles_xx_cb[256];

// T-states that handlers charge on top of the table entry.
constexpr int TAKEN_JR = 5;
constexpr int TAKEN_CALL = 7;
constexpr int TAKEN_RET = 6;
constexpr int BLOCK_REPEAT = 5;

// Fills the three flag tables for the processor selected; the engine calls it
// on its first run. For exact, every entry carries bits 5 and 3 of its result
// byte; for lynx none does.
void InitTables();

// ---- where the two processors differ -----------------------------------------
// Most differences are data: the flag and cycle tables are built for the
// processor selected, and the handlers add xy[v] (bits 5 and 3 of v for
// exact, nothing for lynx) where the chip takes those bits from elsewhere
// than the result. The few that are not data test `exact`, in handlers that
// are rarely hot.
struct CoreVariant {
    bool exact;
    byte keep_xy;     // F & keep_xy keeps bits 5 and 3 only for lynx
    byte bit_zero;    // what BIT sets for a clear bit: Z, and P/V for exact
    std::array<byte, 256> xy;
};
extern CoreVariant z80_variant;
// Builds the flag tables (once built) and the cycle tables for a processor.
void select_tables(bool exact);
// Z80_SetWaitStates: n more T-states on every entry of the first four cycle
// tables, kept across a change of processor.
void add_wait_states(int n);

// More than one step (an instruction with its prefixes, a taken branch, a
// block repeat) can charge, from the cycle tables as they stand: the run loop
// joins runs whose budgets exceed it. Kept by InitTables and
// Z80_SetWaitStates; very large while the tables are unknown or hold an entry
// that would give cycles back.
extern int step_cost_bound;
// Larger than any budget a run is handed: no runs are joined.
constexpr int STEP_COST_UNKNOWN = 1 << 30;
void bound_step_cost();

// Writes the flag tables to "THETABLES.txt".
void saveTables();
