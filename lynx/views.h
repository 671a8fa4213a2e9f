// Read-only views of the machine for a person: a disassembly window around
// the program counter, the register and stack status lines, and a register
// trace into "TRACEDUMP.TXT". None of them changes processor or memory state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "z80/z80.h"

// Room the callers provide. A listing line is at most "->" + "FFFF\t" + the
// longest instruction text + "\n", and the window holds at most 64 lines.
constexpr std::size_t DISASSEMBLE_LINE_MAX = 2 + 5 + 19 + 1;
constexpr std::size_t DISASSEMBLE_SIZE = 64 * DISASSEMBLE_LINE_MAX + 1;
constexpr std::size_t STATUSREGS_SIZE = 73;  // 72 characters and the end
constexpr std::size_t STATUSSTACK_SIZE = 52; // 51 characters and the end

// Lists the code of `bank` (0..4) around PC into `destin` (DISASSEMBLE_SIZE):
// the four instructions before PC, PC's own line marked "->", and the rest of
// a 64-line walk that starts at PC + jogval - 0x20. Returns 1, or 0 with
// `destin` untouched when the walk does not land on PC after at least five
// lines, or `bank` is out of range.
int disassemble(char* destin, unsigned int jogval, int bank);

// "PC:%04X IR: %02X AF:%04X HL:%04X DE:%04X BC:%04X SP:%04X IX:%04X IY:%04X"
void get_statusregs(char* lbl);

// One blank, then the ten words from SP upwards in user RAM, each "%02X%02X "
// with the high byte first.
void get_statusstack(char* lbl);

// The trace file while it is open, otherwise null.
extern std::FILE* tracedump_file;

// The most the trace file may grow to, in bytes; 0: no limit. The trace
// stops, with a last line saying so, when it is reached.
extern std::uint64_t tracedump_limit;
// Closes the trace file and disarms the trace until the next visit to 0xE000.
void reset_tracedump();

void start_tracedump();
void stop_tracedump();
// Appends the register line once tracing is armed: from the first call that
// sees PC at 0xE000 on. The argument is not used; PC is read from the core.
void tracedump(word pc);
// Whether PC has been seen at 0xE000, so that tracedump writes.
bool tracedump_armed();

// Names for the trace's addresses, from a layer that knows them: writes the
// name of `pc` ("_main+3") into `out`, or nothing. Null: no names.
using trace_namer_fn = void (*)(word pc, char* out, std::size_t size);
void set_tracedump_namer(trace_namer_fn fn);
