// Flag arithmetic of the core: results and F from the flag tables. Bits 5 and
// 3 of F come from the tables and from z80_variant.xy, which the lynx
// processor keeps free of them (only its DAA table carries them), and the
// exact one fills as the chip sets them.
#pragma once

#include "z80/z80.h"
#include "z80/z80_tables.h"

namespace alu {

inline byte& A() { return R.AF.B.h; }
inline byte& F() { return R.AF.B.l; }

// 8-bit arithmetic on A. r is kept in full width: bit 8 is the carry (or,
// for a negative difference, the borrow), so ZSTable[r & 0x1FF] gives S, Z
// and C at once.
inline void add(unsigned v, unsigned carry) {
    const unsigned a = A();
    const unsigned r = a + v + carry;
    F() = static_cast<byte>(ZSTable[r & 0x1FF] | ((a ^ v ^ r) & H_FLAG) |
                            (((v ^ r) & (v ^ a ^ 0x80) & 0x80) >> 5));
    A() = static_cast<byte>(r);
}

inline byte sub_flags(unsigned a, unsigned v, unsigned r) {
    return static_cast<byte>(ZSTable[r & 0x1FF] | ((a ^ v ^ r) & H_FLAG) |
                             (((a ^ v) & (a ^ r) & 0x80) >> 5) | N_FLAG);
}

inline void sub(unsigned v, unsigned carry) {
    const unsigned a = A();
    const unsigned r = a - v - carry;
    F() = sub_flags(a, v, r);
    A() = static_cast<byte>(r);
}

// CP takes bits 5 and 3 from the operand, not from the difference.
inline void cp(unsigned v) {
    const unsigned a = A();
    F() = static_cast<byte>((sub_flags(a, v, a - v) & 0xD7) | z80_variant.xy[v & 0xFF]);
}

inline void and_(unsigned v) {
    A() &= v;
    F() = ZSPTable[A()] | H_FLAG;
}

inline void xor_(unsigned v) {
    A() ^= v;
    F() = ZSPTable[A()];
}

inline void or_(unsigned v) {
    A() |= v;
    F() = ZSPTable[A()];
}

inline byte inc(unsigned v) {
    const byte r = static_cast<byte>(v + 1);
    F() = static_cast<byte>((F() & C_FLAG) | ZSTable[r] | (r == 0x80 ? V_FLAG : 0) |
                            ((r & 0x0F) == 0 ? H_FLAG : 0));
    return r;
}

inline byte dec(unsigned v) {
    const byte r = static_cast<byte>(v - 1);
    F() = static_cast<byte>((F() & C_FLAG) | N_FLAG | ZSTable[r] | (v == 0x80 ? V_FLAG : 0) |
                            ((v & 0x0F) == 0 ? H_FLAG : 0));
    return r;
}

inline void neg() {
    const unsigned a = A();
    const unsigned r = 0u - a;
    F() = static_cast<byte>(ZSTable[r & 0xFF] | (a != 0 ? C_FLAG : 0) | ((a ^ r) & H_FLAG) |
                            (a == 0x80 ? V_FLAG : 0) | N_FLAG);
    A() = static_cast<byte>(r);
}

// 16-bit arithmetic; returns the new 16-bit value of the destination.
// Bits 5 and 3 of the 16-bit operations come from the result's high byte.
inline dword add16(dword a, dword b) {
    const dword r = a + b;
    F() = static_cast<byte>((F() & (S_FLAG | Z_FLAG | V_FLAG)) | (((a ^ b ^ r) & 0x1000) >> 8) |
                            ((r >> 16) & 1) | z80_variant.xy[(r >> 8) & 0xFF]);
    return r & 0xFFFF;
}

inline byte flags16(dword a, dword b, dword r) {
    return static_cast<byte>((((a ^ b ^ r) & 0x1000) >> 8) | ((r >> 16) & 1) |
                             ((r & 0x8000) >> 8) | ((r & 0xFFFF) == 0 ? Z_FLAG : 0) |
                             z80_variant.xy[(r >> 8) & 0xFF]);
}

inline dword adc16(dword a, dword b) {
    const dword r = a + b + (F() & C_FLAG);
    F() = static_cast<byte>(flags16(a, b, r) | (((a ^ b ^ 0x8000) & (b ^ r) & 0x8000) >> 13));
    return r & 0xFFFF;
}

inline dword sbc16(dword a, dword b) {
    const dword r = a - b - (F() & C_FLAG);
    F() = static_cast<byte>(flags16(a, b, r) | (((a ^ b) & (a ^ r) & 0x8000) >> 13) | N_FLAG);
    return r & 0xFFFF;
}

// Rotates and shifts of the CB and indexed pages: F = ZSPTable[r] | carry.
inline byte shifted(unsigned r, unsigned carry) {
    F() = static_cast<byte>(ZSPTable[r & 0xFF] | carry);
    return static_cast<byte>(r);
}
inline byte rlc(unsigned v) { return shifted(v << 1 | v >> 7, v >> 7); }
inline byte rrc(unsigned v) { return shifted(v >> 1 | (v & 1) << 7, v & 1); }
inline byte rl(unsigned v) { return shifted(v << 1 | (F() & C_FLAG), v >> 7); }
inline byte rr(unsigned v) { return shifted(v >> 1 | (F() & C_FLAG) << 7, v & 1); }
inline byte sla(unsigned v) { return shifted(v << 1, v >> 7); }
inline byte sra(unsigned v) { return shifted(v >> 1 | (v & 0x80), v & 1); }
inline byte sll(unsigned v) { return shifted(v << 1 | 1, v >> 7); }
inline byte srl(unsigned v) { return shifted(v >> 1, v & 1); }

// Accumulator rotates keep S, Z and P/V, and lynx's keep bits 5 and 3 too;
// the chip's take them from A.
inline void rotate_a(unsigned r, unsigned carry) {
    A() = static_cast<byte>(r);
    F() = static_cast<byte>((F() & 0xEC & z80_variant.keep_xy) | z80_variant.xy[r & 0xFF] | carry);
}

// xy: bits 5 and 3 as the caller finds them (nothing for lynx).
template <unsigned n>
inline void bit(unsigned v, byte xy) {
    F() = static_cast<byte>((F() & C_FLAG) | H_FLAG | ((v >> n) & 1 ? 0 : z80_variant.bit_zero) |
                            (n == 7 && (v & 0x80) ? S_FLAG : 0) | xy);
}
template <unsigned n>
inline byte res(unsigned v) { return static_cast<byte>(v & ~(1u << n)); }
template <unsigned n>
inline byte set(unsigned v) { return static_cast<byte>(v | 1u << n); }

// LD A,I and LD A,R.
inline void ld_a_special(unsigned v) {
    A() = static_cast<byte>(v);
    F() = static_cast<byte>((F() & C_FLAG) | ZSTable[v] | (R.IFF2 ? V_FLAG : 0));
}

} // namespace alu
