// Operand and stack access of the core. Every access is one hook call, in the
// order the instructions make them; PC, SP and addresses wrap at 16 bits.
#pragma once

#include "z80/z80.h"

// The immediate byte at PC.
inline byte fetch8() {
    const byte v = static_cast<byte>(Z80_RDMEM(R.PC.D));
    R.PC.W.l++;
    return v;
}

// The immediate word at PC, low byte first.
inline dword fetch16() {
    const dword lo = fetch8();
    const dword hi = fetch8();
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
    R.SP.W.l -= 2;
    write16(R.SP.D, value);
}

inline dword pop16() {
    const dword v = read16(R.SP.D);
    R.SP.W.l += 2;
    return v;
}

// (IX+d) / (IY+d): reads the displacement at PC first.
inline dword index_address(const pair& index) {
    const auto d = static_cast<offset>(fetch8());
    return (index.D + static_cast<dword>(d)) & 0xFFFF;
}
