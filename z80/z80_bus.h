// Operand and stack access of the core. Every access is one hook call, in the
// order the instructions make them; PC, SP and addresses wrap at 16 bits.
#pragma once
// Marks the helpers as built on the out-of-line hooks: the run loop refuses to
// be compiled after them (z80_threaded.inc).
#define VORN_Z80_BUS_H

#include "z80/z80.h"

// Moves a pair by n with 16-bit wrap. The whole dword is stored: a 16-bit
// store followed by the 32-bit loads of the same pair would defeat the host's
// store forwarding on every instruction.
inline void advance(pair& p, int n) { p.D = (p.D + static_cast<dword>(n)) & 0xFFFF; }

// The program counter is passed in: the table handlers pass R.PC.D, the
// threaded engine its own copy, kept in a host register across a run.
inline void advance(dword& pc, int n) { pc = (pc + static_cast<dword>(n)) & 0xFFFF; }

// The immediate byte at PC.
inline byte fetch8(dword& pc) {
    const dword at = pc;
    const byte v = static_cast<byte>(Z80_RDMEM(at));
    pc = (at + 1) & 0xFFFF;
    return v;
}

// The immediate word at PC, low byte first.
inline dword fetch16(dword& pc) {
    const dword lo = fetch8(pc);
    const dword hi = fetch8(pc);
    return lo | hi << 8;
}

inline dword read16(dword address) {
    const dword lo = Z80_RDMEM(address);
    const dword hi = Z80_RDMEM((address + 1) & 0xFFFF);
    return lo | hi << 8;
}

inline void write16(dword address, dword value) {
    Z80_WRMEM(address, static_cast<byte>(value));
    Z80_WRMEM((address + 1) & 0xFFFF, static_cast<byte>(value >> 8));
}

inline void push16(dword value) {
    advance(R.SP, -2);
    write16(R.SP.D, value);
}

inline dword pop16() {
    const dword v = read16(R.SP.D);
    advance(R.SP, 2);
    return v;
}

// (IX+d) / (IY+d): reads the displacement at PC first. The chip keeps the
// address in MEMPTR.
inline dword index_address(const pair& index, dword& pc) {
    const auto d = static_cast<offset>(fetch8(pc));
    const dword at = (index.D + static_cast<dword>(d)) & 0xFFFF;
    z80_hidden.wz = at;
    return at;
}
