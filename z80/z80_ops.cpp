// The opcode handlers, one family at a time. Each family is written once as a
// macro over its operands and instantiated under every name it has. Flag
// arithmetic lives in z80_alu.h, operand access in z80_bus.h.
//
// Names: operation_destination_source. a..l: registers; ixh ixl iyh iyl:
// index halves; bc de hl sp ix iy: pairs; byte/word: immediates; xhl xbc xde
// xsp: memory at the pair; xix xiy: (IX+d) (IY+d); xbyte xword: memory at an
// immediate address; nz z nc c po pe p m: conditions; bit_n/res_n/set_n: the
// bit. So ld_b_xix is LD B,(IX+d) and ld_xword_hl is LD (nn),HL.
#include "z80/z80_ops.h"

#include "z80/z80_alu.h"
#include "z80/z80_bus.h"
#include "z80/z80_tables.h"

#include <utility>

// ---- operands by name ------------------------------------------------------
// REG_x: an 8-bit register. GET_x(): the operand's value (memory operands
// read once). PUT_x(v): store into it. ADDR_x(): address of a memory operand.
#define REG_a R.AF.B.h
#define REG_b R.BC.B.h
#define REG_c R.BC.B.l
#define REG_d R.DE.B.h
#define REG_e R.DE.B.l
#define REG_h R.HL.B.h
#define REG_l R.HL.B.l
#define REG_ixh R.IX.B.h
#define REG_ixl R.IX.B.l
#define REG_iyh R.IY.B.h
#define REG_iyl R.IY.B.l

#define PAIR_bc R.BC
#define PAIR_de R.DE
#define PAIR_hl R.HL
#define PAIR_sp R.SP
#define PAIR_ix R.IX
#define PAIR_iy R.IY

#define ADDR_xhl() R.HL.D
#define ADDR_xix() index_address(R.IX)
#define ADDR_xiy() index_address(R.IY)

#define GET_a() REG_a
#define GET_b() REG_b
#define GET_c() REG_c
#define GET_d() REG_d
#define GET_e() REG_e
#define GET_h() REG_h
#define GET_l() REG_l
#define GET_ixh() REG_ixh
#define GET_ixl() REG_ixl
#define GET_iyh() REG_iyh
#define GET_iyl() REG_iyl
#define GET_byte() fetch8()
#define GET_xhl() Z80_RDMEM(ADDR_xhl())
#define GET_xix() Z80_RDMEM(ADDR_xix())
#define GET_xiy() Z80_RDMEM(ADDR_xiy())

#define PUT_REG(r, v) r = static_cast<byte>(v)
#define PUT_a(v) PUT_REG(REG_a, v)
#define PUT_b(v) PUT_REG(REG_b, v)
#define PUT_c(v) PUT_REG(REG_c, v)
#define PUT_d(v) PUT_REG(REG_d, v)
#define PUT_e(v) PUT_REG(REG_e, v)
#define PUT_h(v) PUT_REG(REG_h, v)
#define PUT_l(v) PUT_REG(REG_l, v)
#define PUT_ixh(v) PUT_REG(REG_ixh, v)
#define PUT_ixl(v) PUT_REG(REG_ixl, v)
#define PUT_iyh(v) PUT_REG(REG_iyh, v)
#define PUT_iyl(v) PUT_REG(REG_iyl, v)
// The address (and with it the displacement) is taken before the value.
#define PUT_MEM(address, v) { const dword at = address; Z80_WRMEM(at, static_cast<byte>(v)); }
#define PUT_xhl(v) PUT_MEM(ADDR_xhl(), v)
#define PUT_xix(v) PUT_MEM(ADDR_xix(), v)
#define PUT_xiy(v) PUT_MEM(ADDR_xiy(), v)

// MODIFY_x(fn): x = fn(x); memory is read once and written once, after F.
#define MODIFY_REG(r, fn) r = fn(r)
#define MODIFY_a(fn) MODIFY_REG(REG_a, fn)
#define MODIFY_b(fn) MODIFY_REG(REG_b, fn)
#define MODIFY_c(fn) MODIFY_REG(REG_c, fn)
#define MODIFY_d(fn) MODIFY_REG(REG_d, fn)
#define MODIFY_e(fn) MODIFY_REG(REG_e, fn)
#define MODIFY_h(fn) MODIFY_REG(REG_h, fn)
#define MODIFY_l(fn) MODIFY_REG(REG_l, fn)
#define MODIFY_ixh(fn) MODIFY_REG(REG_ixh, fn)
#define MODIFY_ixl(fn) MODIFY_REG(REG_ixl, fn)
#define MODIFY_iyh(fn) MODIFY_REG(REG_iyh, fn)
#define MODIFY_iyl(fn) MODIFY_REG(REG_iyl, fn)
#define MODIFY_MEM(address, fn) \
    { const dword at = address; const byte v = fn(Z80_RDMEM(at)); Z80_WRMEM(at, v); }
#define MODIFY_xhl(fn) MODIFY_MEM(ADDR_xhl(), fn)
#define MODIFY_xix(fn) MODIFY_MEM(ADDR_xix(), fn)
#define MODIFY_xiy(fn) MODIFY_MEM(ADDR_xiy(), fn)

#define COND_nz (!(R.AF.B.l & Z_FLAG))
#define COND_z (R.AF.B.l & Z_FLAG)
#define COND_nc (!(R.AF.B.l & C_FLAG))
#define COND_c (R.AF.B.l & C_FLAG)
#define COND_po (!(R.AF.B.l & V_FLAG))
#define COND_pe (R.AF.B.l & V_FLAG)
#define COND_p (!(R.AF.B.l & S_FLAG))
#define COND_m (R.AF.B.l & S_FLAG)

// Cycles that handlers charge on top of the table entry.
constexpr int TAKEN_JR = 5;
constexpr int TAKEN_CALL = 7;
constexpr int TAKEN_RET = 6;
constexpr int BLOCK_REPEAT = 5;

// ---- 8-bit loads -----------------------------------------------------------
#define LD8(d, s) void ld_##d##_##s() { PUT_##d(GET_##s()); }
#define LD8_ROW(dst) \
    LD8(dst, b) LD8(dst, c) LD8(dst, d) LD8(dst, e) LD8(dst, h) LD8(dst, l) LD8(dst, a) \
    LD8(dst, byte) LD8(dst, xhl) LD8(xhl, dst)
Z80_R7(LD8_ROW)
LD8(xhl, byte)

void ld_a_xbc() { REG_a = static_cast<byte>(Z80_RDMEM(R.BC.D)); }
void ld_a_xde() { REG_a = static_cast<byte>(Z80_RDMEM(R.DE.D)); }
void ld_xbc_a() { Z80_WRMEM(R.BC.D, REG_a); }
void ld_xde_a() { Z80_WRMEM(R.DE.D, REG_a); }
void ld_a_xbyte() { REG_a = static_cast<byte>(Z80_RDMEM(fetch16())); }
void ld_xbyte_a() { Z80_WRMEM(fetch16(), REG_a); }

void ld_a_i() { alu::ld_a_special(R.I & 0xFF); }
void ld_a_r() { alu::ld_a_special((R.R & 0x7F) | (R.R2 & 0x80)); }
void ld_i_a() { R.I = REG_a; }
void ld_r_a() { R.R = R.R2 = REG_a; }

// ---- ALU group, INC/DEC of bytes, accumulator operations ---------------------
#define ALU_FAMILY(s) \
    void add_a_##s() { alu::add(GET_##s(), 0); } \
    void adc_a_##s() { alu::add(GET_##s(), R.AF.B.l & C_FLAG); } \
    void sub_##s() { alu::sub(GET_##s(), 0); } \
    void sbc_a_##s() { alu::sub(GET_##s(), R.AF.B.l & C_FLAG); } \
    void and_##s() { alu::and_(GET_##s()); } \
    void xor_##s() { alu::xor_(GET_##s()); } \
    void or_##s() { alu::or_(GET_##s()); } \
    void cp_##s() { alu::cp(GET_##s()); }
Z80_ALU_SOURCES(ALU_FAMILY)

#define INCDEC8(r) \
    void inc_##r() { MODIFY_##r(alu::inc); } \
    void dec_##r() { MODIFY_##r(alu::dec); }
Z80_R8(INCDEC8)
INCDEC8(ixh) INCDEC8(ixl) INCDEC8(xix)
INCDEC8(iyh) INCDEC8(iyl) INCDEC8(xiy)

void daa() {
    const unsigned f = R.AF.B.l;
    R.AF.D = DAATable[REG_a | (f & C_FLAG) << 8 | (f & H_FLAG) << 5 | (f & N_FLAG) << 9];
}
void cpl() {
    REG_a ^= 0xFF;
    R.AF.B.l |= H_FLAG | N_FLAG;
}
void neg() { alu::neg(); }
void scf() { R.AF.B.l = static_cast<byte>((R.AF.B.l & 0xEC) | C_FLAG); }
void ccf() {
    const unsigned f = R.AF.B.l;
    R.AF.B.l = static_cast<byte>(((f & 0xED) | (f & C_FLAG) << 4) ^ C_FLAG);
}

// ---- 16-bit loads and arithmetic -------------------------------------------
#define PAIR_FAMILY(p) \
    void ld_##p##_word() { PAIR_##p.D = fetch16(); } \
    void ld_##p##_xword() { PAIR_##p.D = read16(fetch16()); } \
    void ld_xword_##p() { write16(fetch16(), PAIR_##p.D); } \
    void inc_##p() { advance(PAIR_##p, 1); } \
    void dec_##p() { advance(PAIR_##p, -1); }
PAIR_FAMILY(bc) PAIR_FAMILY(de) PAIR_FAMILY(hl) PAIR_FAMILY(sp) PAIR_FAMILY(ix) PAIR_FAMILY(iy)

#define ADD16(d, s) void add_##d##_##s() { PAIR_##d.D = alu::add16(PAIR_##d.D, PAIR_##s.D); }
#define ADD16_ON(d) ADD16(d, bc) ADD16(d, de) ADD16(d, d) ADD16(d, sp)
ADD16_ON(hl) ADD16_ON(ix) ADD16_ON(iy)

#define ADC_SBC16(s) \
    void adc_hl_##s() { R.HL.D = alu::adc16(R.HL.D, PAIR_##s.D); } \
    void sbc_hl_##s() { R.HL.D = alu::sbc16(R.HL.D, PAIR_##s.D); }
ADC_SBC16(bc) ADC_SBC16(de) ADC_SBC16(hl) ADC_SBC16(sp)

// ---- stack and exchanges ---------------------------------------------------
#define STACK_FAMILY(p) \
    void push_##p() { push16(PAIR_##p.D); } \
    void pop_##p() { PAIR_##p.D = pop16(); }
STACK_FAMILY(bc) STACK_FAMILY(de) STACK_FAMILY(hl) STACK_FAMILY(ix) STACK_FAMILY(iy)
void push_af() { push16(R.AF.D); }
void pop_af() { R.AF.D = pop16(); }

#define INDIRECT_FAMILY(p) \
    void ld_sp_##p() { R.SP.D = PAIR_##p.D; } \
    void jp_##p() { R.PC.D = PAIR_##p.D; } \
    void ex_xsp_##p() { \
        const dword v = read16(R.SP.D); \
        write16(R.SP.D, PAIR_##p.D); \
        PAIR_##p.D = v; \
    }
INDIRECT_FAMILY(hl) INDIRECT_FAMILY(ix) INDIRECT_FAMILY(iy)

void ex_af_af() { std::swap(R.AF.D, R.AF2.D); }
void ex_de_hl() { std::swap(R.DE.D, R.HL.D); }
void exx() {
    std::swap(R.BC.D, R.BC2.D);
    std::swap(R.DE.D, R.DE2.D);
    std::swap(R.HL.D, R.HL2.D);
}

// ---- jumps, calls, returns, restarts --------------------------------------
static inline void jump_relative() {
    const auto e = static_cast<offset>(fetch8());
    R.PC.D = (R.PC.D + static_cast<dword>(e)) & 0xFFFF;
    Z80_ICount -= TAKEN_JR;
}
static inline void call_taken() {
    const dword target = fetch16();
    push16(R.PC.D);
    R.PC.D = target;
    Z80_ICount -= TAKEN_CALL;
}
static inline void return_taken() {
    R.PC.D = pop16();
    Z80_ICount -= TAKEN_RET;
}

void jp() { R.PC.D = fetch16(); }
void jr() { jump_relative(); }
void call() { call_taken(); }
void ret() { return_taken(); }
void reti() { return_taken(); }
void retn() {
    R.IFF1 = R.IFF2;
    return_taken();
}
void djnz() {
    if (--REG_b != 0)
        jump_relative();
    else
        advance(R.PC, 1);
}

// Not taken: the operand is skipped unread.
#define BRANCH_FAMILY(cc) \
    void jp_##cc() { if (COND_##cc) R.PC.D = fetch16(); else advance(R.PC, 2); } \
    void call_##cc() { if (COND_##cc) call_taken(); else advance(R.PC, 2); } \
    void ret_##cc() { if (COND_##cc) return_taken(); }
Z80_CONDITIONS(BRANCH_FAMILY)
#define JR_FAMILY(cc) void jr_##cc() { if (COND_##cc) jump_relative(); else advance(R.PC, 1); }
Z80_JR_CONDITIONS(JR_FAMILY)

#define RST(n) void rst_##n() { push16(R.PC.D); R.PC.D = 0x##n; }
Z80_RESTARTS(RST)

// ---- processor control -------------------------------------------------------
// HALT re-executes itself until an interrupt is accepted, and ends the run.
void halt() {
    R.HALT = 1;
    advance(R.PC, -1);
    if (Z80_ICount > 0) Z80_ICount = 0;
}
void di() { R.IFF1 = R.IFF2 = 0; }
void im_0() { R.IM = 0; }
void im_1() { R.IM = 1; }
void im_2() { R.IM = 2; }
void nop() {}

// ---- rotates, shifts and bit operations --------------------------------------
void rlca() { const unsigned v = REG_a; alu::rotate_a(v << 1 | v >> 7, v >> 7); }
void rrca() { const unsigned v = REG_a; alu::rotate_a(v >> 1 | (v & 1) << 7, v & 1); }
void rla() { const unsigned v = REG_a; alu::rotate_a(v << 1 | (R.AF.B.l & C_FLAG), v >> 7); }
void rra() { const unsigned v = REG_a; alu::rotate_a(v >> 1 | (R.AF.B.l & C_FLAG) << 7, v & 1); }

// RLD/RRD: memory is written before A and F change.
void rld() {
    const unsigned m = Z80_RDMEM(R.HL.D);
    const unsigned a = REG_a;
    Z80_WRMEM(R.HL.D, static_cast<byte>(m << 4 | (a & 0x0F)));
    REG_a = static_cast<byte>((a & 0xF0) | m >> 4);
    R.AF.B.l = static_cast<byte>((R.AF.B.l & C_FLAG) | ZSPTable[REG_a]);
}
void rrd() {
    const unsigned m = Z80_RDMEM(R.HL.D);
    const unsigned a = REG_a;
    Z80_WRMEM(R.HL.D, static_cast<byte>(a << 4 | m >> 4));
    REG_a = static_cast<byte>((a & 0xF0) | (m & 0x0F));
    R.AF.B.l = static_cast<byte>((R.AF.B.l & C_FLAG) | ZSPTable[REG_a]);
}

#define SHIFT_OP(op, r) void op##_##r() { MODIFY_##r(alu::op); }
#define BIT_OPS(n, r) \
    void bit_##n##_##r() { alu::bit<n>(GET_##r()); } \
    void res_##n##_##r() { MODIFY_##r(alu::res<n>); } \
    void set_##n##_##r() { MODIFY_##r(alu::set<n>); }
#define CB_FAMILY(r) Z80_SHIFTS(SHIFT_OP, r) Z80_BITS(BIT_OPS, r)
Z80_R8(CB_FAMILY)
CB_FAMILY(xix)
CB_FAMILY(xiy)

// ---- block instructions --------------------------------------------------------
// One step each; the repeating forms re-execute themselves by moving PC back
// onto the ED prefix.
static inline void repeat_if(bool again) {
    if (again) {
        advance(R.PC, -2);
        Z80_ICount -= BLOCK_REPEAT;
    }
}

template <int step>
static inline void block_load() {
    const byte v = static_cast<byte>(Z80_RDMEM(R.HL.D));
    Z80_WRMEM(R.DE.D, v);
    advance(R.BC, -1);
    advance(R.HL, step);
    advance(R.DE, step);
    R.AF.B.l = static_cast<byte>((R.AF.B.l & 0xE9) | (R.BC.W.l != 0 ? V_FLAG : 0));
}

template <int step>
static inline void block_compare() {
    const unsigned v = Z80_RDMEM(R.HL.D);
    const unsigned a = REG_a;
    const unsigned r = (a - v) & 0xFF;
    advance(R.BC, -1);
    advance(R.HL, step);
    R.AF.B.l = static_cast<byte>((R.AF.B.l & C_FLAG) | ZSTable[r] | ((a ^ v ^ r) & H_FLAG) |
                                 (R.BC.W.l != 0 ? V_FLAG : 0) | N_FLAG);
}

static inline void block_io_flags() {
    R.AF.B.l = static_cast<byte>(N_FLAG | (REG_b == 0 ? Z_FLAG : 0));
}

template <int step>
static inline void block_in() {
    --REG_b;
    const byte v = Z80_In(R.BC.D);
    Z80_WRMEM(R.HL.D, v);
    advance(R.HL, step);
    block_io_flags();
}

template <int step>
static inline void block_out() {
    --REG_b;
    const byte v = static_cast<byte>(Z80_RDMEM(R.HL.D));
    Z80_Out(R.BC.D, v);
    advance(R.HL, step);
    block_io_flags();
}

void ldi() { block_load<1>(); }
void ldd() { block_load<-1>(); }
void ldir() { block_load<1>(); repeat_if(R.BC.W.l != 0); }
void lddr() { block_load<-1>(); repeat_if(R.BC.W.l != 0); }
void cpi() { block_compare<1>(); }
void cpd() { block_compare<-1>(); }
void cpir() { block_compare<1>(); repeat_if(R.BC.W.l != 0 && !(R.AF.B.l & Z_FLAG)); }
void cpdr() { block_compare<-1>(); repeat_if(R.BC.W.l != 0 && !(R.AF.B.l & Z_FLAG)); }
void ini() { block_in<1>(); }
void ind() { block_in<-1>(); }
void inir() { block_in<1>(); repeat_if(REG_b != 0); }
void indr() { block_in<-1>(); repeat_if(REG_b != 0); }
void outi() { block_out<1>(); }
void outd() { block_out<-1>(); }
void otir() { block_out<1>(); repeat_if(REG_b != 0); }
void otdr() { block_out<-1>(); repeat_if(REG_b != 0); }

// ---- port instructions ----------------------------------------------------------
static inline byte in_c() {
    const byte v = Z80_In(R.BC.D);
    R.AF.B.l = static_cast<byte>((R.AF.B.l & C_FLAG) | ZSPTable[v]);
    return v;
}
#define IO_FAMILY(r) \
    void in_##r##_c() { REG_##r = in_c(); } \
    void out_c_##r() { Z80_Out(R.BC.D, REG_##r); }
Z80_R7(IO_FAMILY)
void in_0_c() { in_c(); }
void out_c_0() { Z80_Out(R.BC.D, 0); }
void in_a_byte() {
    const dword n = fetch8();
    REG_a = Z80_In(static_cast<dword>(REG_a) << 8 | n);
}
void out_byte_a() {
    const dword n = fetch8();
    Z80_Out(static_cast<dword>(REG_a) << 8 | n, REG_a);
}

// ---- index-register forms without a family above ---------------------------------
#define INDEX_LOADS(x, xh, xl, xm) \
    LD8(xh, byte) LD8(xl, byte) LD8(xm, byte) \
    LD8(b, xm) LD8(c, xm) LD8(d, xm) LD8(e, xm) LD8(h, xm) LD8(l, xm) LD8(a, xm) \
    LD8(xm, b) LD8(xm, c) LD8(xm, d) LD8(xm, e) LD8(xm, h) LD8(xm, l) LD8(xm, a) \
    LD8(b, xh) LD8(c, xh) LD8(d, xh) LD8(e, xh) LD8(a, xh) \
    LD8(b, xl) LD8(c, xl) LD8(d, xl) LD8(e, xl) LD8(a, xl) \
    LD8(xh, b) LD8(xh, c) LD8(xh, d) LD8(xh, e) LD8(xh, xh) LD8(xh, xl) LD8(xh, a) \
    LD8(xl, b) LD8(xl, c) LD8(xl, d) LD8(xl, e) LD8(xl, xh) LD8(xl, xl) LD8(xl, a)
Z80_INDEXES(INDEX_LOADS)

// ---- fillers -------------------------------------------------------------------
// An ignored DD/FD prefix: the following byte is fetched again as an
// unprefixed opcode.
void no_op() { advance(R.PC, -1); }
// Skips the displacement; the dispatcher skips the operation byte.
void no_op_xx() { advance(R.PC, 1); }
void patch() { Z80_Patch(&R); }
