// Opcode handlers, prefix dispatchers and the seven dispatch tables.
//
// Handler names: operation, destination, source, joined by '_' (ld_b_c is
// LD B,C). a b c d e h l: 8-bit registers; ixh ixl iyh iyl: index halves;
// bc de hl sp ix iy af: pairs; byte / word: immediate operand; x + pair: the
// memory it addresses (xhl, xbc, xde, xsp); xix / xiy: (IX+d) / (IY+d);
// xbyte / xword: memory at an immediate address; nz z nc c po pe p m: the
// condition; a digit after bit_/res_/set_: the bit.
//
// The lists below are the one place where the names are spelled out; the
// handler definitions instantiate the same lists.
#pragma once

#include "z80/z80.h"

// ---- dispatch tables (one per opcode page) -----------------------------------
extern const opcode_fn opcode_main[256];
extern const opcode_fn opcode_cb[256];
extern const opcode_fn opcode_dd[256];
extern const opcode_fn opcode_ed[256];
extern const opcode_fn opcode_fd[256];
extern const opcode_fn opcode_dd_cb[256];
extern const opcode_fn opcode_fd_cb[256];

// ---- engine entries that stand in the tables ---------------------------------
void cb();
void dd();
void ed();
void fd();
void dd_cb();
void fd_cb();
void ei();

// ---- fillers of slots without an instruction ---------------------------------
void no_op();    // DD/FD page: the prefix is ignored
void no_op_xx(); // DD CB / FD CB page: the four bytes do nothing
void nop();      // NOP, and undefined ED opcodes
void patch();    // ED FE: hands the register file to Z80_Patch

// ---- name lists --------------------------------------------------------------
// X(name) over the 8-bit register operands of the unprefixed page.
#define Z80_R7(X) X(b) X(c) X(d) X(e) X(h) X(l) X(a)
// ... and with (HL), in the order of the three-bit register code.
#define Z80_R8(X) X(b) X(c) X(d) X(e) X(h) X(l) X(xhl) X(a)
// Every operand that the ALU group takes.
#define Z80_ALU_SOURCES(X) \
    X(b) X(c) X(d) X(e) X(h) X(l) X(xhl) X(a) X(byte) \
    X(ixh) X(ixl) X(xix) X(iyh) X(iyl) X(xiy)
#define Z80_CONDITIONS(X) X(nz) X(z) X(nc) X(c) X(po) X(pe) X(p) X(m)
#define Z80_JR_CONDITIONS(X) X(nz) X(z) X(nc) X(c)
#define Z80_RESTARTS(X) X(00) X(08) X(10) X(18) X(20) X(28) X(30) X(38)
#define Z80_BITS(X, r) X(0, r) X(1, r) X(2, r) X(3, r) X(4, r) X(5, r) X(6, r) X(7, r)
#define Z80_SHIFTS(X, r) \
    X(rlc, r) X(rrc, r) X(rl, r) X(rr, r) X(sla, r) X(sra, r) X(sll, r) X(srl, r)
// The two index registers and their halves.
#define Z80_INDEXES(X) X(ix, ixh, ixl, xix) X(iy, iyh, iyl, xiy)

// ---- declarations --------------------------------------------------------------
#define Z80_DECL(name) void name();
#define Z80_DECL2(a, b) void a##_##b();

// 8-bit loads: LD r,r' over the seven registers, then every other form.
#define Z80_DECL_LD_ROW(dst) \
    void ld_##dst##_b(); void ld_##dst##_c(); void ld_##dst##_d(); void ld_##dst##_e(); \
    void ld_##dst##_h(); void ld_##dst##_l(); void ld_##dst##_a(); \
    void ld_##dst##_byte(); void ld_##dst##_xhl(); void ld_xhl_##dst();
Z80_R7(Z80_DECL_LD_ROW)
void ld_xhl_byte();
void ld_a_xbc(); void ld_a_xde(); void ld_xbc_a(); void ld_xde_a();
void ld_a_xbyte(); void ld_xbyte_a();
void ld_a_i(); void ld_a_r(); void ld_i_a(); void ld_r_a();

// ALU group, INC/DEC of bytes, accumulator operations.
#define Z80_DECL_ALU(s) \
    void add_a_##s(); void adc_a_##s(); void sub_##s(); void sbc_a_##s(); \
    void and_##s(); void xor_##s(); void or_##s(); void cp_##s();
Z80_ALU_SOURCES(Z80_DECL_ALU)
#define Z80_DECL_INCDEC8(r) void inc_##r(); void dec_##r();
Z80_R8(Z80_DECL_INCDEC8)
void daa(); void cpl(); void neg(); void scf(); void ccf();

// 16-bit loads and arithmetic, stack, exchanges.
#define Z80_DECL_PAIR(p) \
    void ld_##p##_word(); void ld_##p##_xword(); void ld_xword_##p(); \
    void inc_##p(); void dec_##p();
Z80_DECL_PAIR(bc) Z80_DECL_PAIR(de) Z80_DECL_PAIR(hl) Z80_DECL_PAIR(sp)
void add_hl_bc(); void add_hl_de(); void add_hl_hl(); void add_hl_sp();
void adc_hl_bc(); void adc_hl_de(); void adc_hl_hl(); void adc_hl_sp();
void sbc_hl_bc(); void sbc_hl_de(); void sbc_hl_hl(); void sbc_hl_sp();
void push_bc(); void push_de(); void push_hl(); void push_af();
void pop_bc(); void pop_de(); void pop_hl(); void pop_af();
void ld_sp_hl();
void ex_af_af(); void ex_de_hl(); void exx(); void ex_xsp_hl();

// Control flow.
void jp(); void jp_hl(); void jr(); void djnz(); void call(); void ret(); void reti(); void retn();
#define Z80_DECL_CC(cc) void jp_##cc(); void call_##cc(); void ret_##cc();
Z80_CONDITIONS(Z80_DECL_CC)
#define Z80_DECL_JR(cc) void jr_##cc();
Z80_JR_CONDITIONS(Z80_DECL_JR)
#define Z80_DECL_RST(n) void rst_##n();
Z80_RESTARTS(Z80_DECL_RST)
void halt(); void di(); void im_0(); void im_1(); void im_2();

// Rotates, shifts, bit operations.
void rlca(); void rrca(); void rla(); void rra(); void rld(); void rrd();
#define Z80_DECL_CB_ON(r) Z80_SHIFTS(Z80_DECL2, r) Z80_BITS(Z80_DECL_BITOPS, r)
#define Z80_DECL_BITOPS(n, r) void bit_##n##_##r(); void res_##n##_##r(); void set_##n##_##r();
Z80_R8(Z80_DECL_CB_ON)
Z80_DECL_CB_ON(xix)
Z80_DECL_CB_ON(xiy)

// Block and I/O instructions.
void ldi(); void ldd(); void ldir(); void lddr();
void cpi(); void cpd(); void cpir(); void cpdr();
void ini(); void ind(); void inir(); void indr();
void outi(); void outd(); void otir(); void otdr();
#define Z80_DECL_IO(r) void in_##r##_c(); void out_c_##r();
Z80_R7(Z80_DECL_IO)
void in_0_c(); void out_c_0(); void in_a_byte(); void out_byte_a();

// The DD and FD pages.
#define Z80_DECL_INDEX(x, xh, xl, xm) \
    void add_##x##_bc(); void add_##x##_de(); void add_##x##_##x(); void add_##x##_sp(); \
    void ld_##x##_word(); void ld_##x##_xword(); void ld_xword_##x(); \
    void inc_##x(); void dec_##x(); \
    void inc_##xh(); void dec_##xh(); void inc_##xl(); void dec_##xl(); \
    void inc_##xm(); void dec_##xm(); \
    void ld_##xh##_byte(); void ld_##xl##_byte(); void ld_##xm##_byte(); \
    void ld_b_##xm(); void ld_c_##xm(); void ld_d_##xm(); void ld_e_##xm(); \
    void ld_h_##xm(); void ld_l_##xm(); void ld_a_##xm(); \
    void ld_##xm##_b(); void ld_##xm##_c(); void ld_##xm##_d(); void ld_##xm##_e(); \
    void ld_##xm##_h(); void ld_##xm##_l(); void ld_##xm##_a(); \
    void ld_b_##xh(); void ld_c_##xh(); void ld_d_##xh(); void ld_e_##xh(); void ld_a_##xh(); \
    void ld_b_##xl(); void ld_c_##xl(); void ld_d_##xl(); void ld_e_##xl(); void ld_a_##xl(); \
    void ld_##xh##_b(); void ld_##xh##_c(); void ld_##xh##_d(); void ld_##xh##_e(); \
    void ld_##xh##_##xh(); void ld_##xh##_##xl(); void ld_##xh##_a(); \
    void ld_##xl##_b(); void ld_##xl##_c(); void ld_##xl##_d(); void ld_##xl##_e(); \
    void ld_##xl##_##xh(); void ld_##xl##_##xl(); void ld_##xl##_a(); \
    void pop_##x(); void push_##x(); void ex_xsp_##x(); void jp_##x(); void ld_sp_##x();
Z80_INDEXES(Z80_DECL_INDEX)
