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

// Fills the three flag tables; the engine calls it on its first run.
void InitTables();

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
