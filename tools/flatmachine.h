// A flat 64 KiB machine for the processor core's tests and tools: plain RAM,
// and ports, trap and interrupt source that the program using it may replace.
// It defines the six hooks of z80/z80.h, so it must never be linked together
// with the Lynx machine.
#pragma once

#include <array>
#include <cstddef>

#include "z80/z80.h"

extern std::array<byte, 0x10000> flat_memory;

// Port input defaults to the high byte of the port address, output and the
// trap to nothing, the interrupt source to Z80_INT_NONE.
extern byte (*flat_in)(dword port);
extern void (*flat_out)(dword port, byte value);
extern void (*flat_patch)(Z80_Regs* regs);
extern int (*flat_interrupt)();

// Optional record of bus accesses, in order; it keeps the first
// flat_log.size() accesses and counts the rest.
struct FlatAccess {
    enum Kind : char { Read = 'R', Write = 'W', In = 'I', Out = 'O' } kind;
    dword address;
    byte value;
    bool operator==(const FlatAccess&) const = default;
};
extern bool flat_logging;
extern std::array<FlatAccess, 64> flat_log;
extern std::size_t flat_log_count; // accesses since flat_log_clear, may exceed the array

void flat_log_clear();
void flat_record(FlatAccess::Kind kind, dword address, byte value);

// The memory hooks' bodies, inline for the core's run loop.
inline byte flat_read(dword address) {
    const byte v = flat_memory[address & 0xFFFF];
    if (flat_logging) [[unlikely]] flat_record(FlatAccess::Read, address, v);
    return v;
}
inline void flat_write(dword address, byte value) {
    flat_memory[address & 0xFFFF] = value;
    if (flat_logging) [[unlikely]] flat_record(FlatAccess::Write, address, value);
}

// Clears memory and the log, restores the default port, trap and interrupt
// handlers.
void flat_reset();
