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

#include <array>

#include "z80/z80.h"
#include "z80/z80_run.h"

// ---- dispatch tables (one per opcode page) -----------------------------------
extern const opcode_fn opcode_main[256];
extern const opcode_fn opcode_cb[256];
extern const opcode_fn opcode_dd[256];
extern const opcode_fn opcode_ed[256];
extern const opcode_fn opcode_fd[256];
extern const opcode_fn opcode_dd_cb[256];
extern const opcode_fn opcode_fd_cb[256];
// The exact processor's DD CB / FD CB pages: the copy forms act.
extern const std::array<opcode_fn, 256> opcode_dd_cb_exact;
extern const std::array<opcode_fn, 256> opcode_fd_cb_exact;

// ---- engine entries that stand in the tables ---------------------------------
void cb();
void dd();
void ed();
void fd();
void dd_cb();
void fd_cb();
void ei();
// The DD CB / FD CB opcode byte under way, for the one body of the copy
// forms (xcb_copy_xix, xcb_copy_xiy), which the exact processor runs.
extern byte z80_xcb_op;

// ---- fillers of slots without an instruction ---------------------------------
// no_op: DD/FD page, the prefix is ignored; no_op_xx: DD CB / FD CB page, the
// four bytes do nothing; nop: NOP, and undefined ED opcodes; patch: ED FE,
// hands the register file to Z80_Patch. Declared with the rest below.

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

// ---- every handler by name ------------------------------------------------
// Z80_HANDLERS(X) calls X(name) once for every handler except those of the
// DD CB / FD CB pages, which Z80_INDEXED_CB_HANDLERS(X) lists: the engine
// finishes those differently (it steps PC past their final byte).
#define Z80_EACH_R7(M, X) M(X, b) M(X, c) M(X, d) M(X, e) M(X, h) M(X, l) M(X, a)
#define Z80_EACH_R8(M, X) M(X, b) M(X, c) M(X, d) M(X, e) M(X, h) M(X, l) M(X, xhl) M(X, a)
#define Z80_EACH_ALU_SOURCE(M, X) \
    M(X, b) M(X, c) M(X, d) M(X, e) M(X, h) M(X, l) M(X, xhl) M(X, a) M(X, byte) \
    M(X, ixh) M(X, ixl) M(X, xix) M(X, iyh) M(X, iyl) M(X, xiy)
#define Z80_EACH_CONDITION(M, X) M(X, nz) M(X, z) M(X, nc) M(X, c) M(X, po) M(X, pe) M(X, p) M(X, m)
#define Z80_EACH_PAIR(M, X) M(X, bc) M(X, de) M(X, hl) M(X, sp)

// 8-bit loads: LD r,r' over the seven registers, then every other form.
#define Z80_NAMES_LD_ROW(X, dst) \
    X(ld_##dst##_b) X(ld_##dst##_c) X(ld_##dst##_d) X(ld_##dst##_e) \
    X(ld_##dst##_h) X(ld_##dst##_l) X(ld_##dst##_a) \
    X(ld_##dst##_byte) X(ld_##dst##_xhl) X(ld_xhl_##dst)
#define Z80_NAMES_LOADS(X) \
    Z80_EACH_R7(Z80_NAMES_LD_ROW, X) \
    X(ld_xhl_byte) X(ld_a_xbc) X(ld_a_xde) X(ld_xbc_a) X(ld_xde_a) X(ld_a_xbyte) X(ld_xbyte_a) \
    X(ld_a_i) X(ld_a_r) X(ld_i_a) X(ld_r_a)

// ALU group, INC/DEC of bytes, accumulator operations.
#define Z80_NAMES_ALU(X, s) \
    X(add_a_##s) X(adc_a_##s) X(sub_##s) X(sbc_a_##s) X(and_##s) X(xor_##s) X(or_##s) X(cp_##s)
#define Z80_NAMES_INCDEC8(X, r) X(inc_##r) X(dec_##r)
#define Z80_NAMES_ARITHMETIC(X) \
    Z80_EACH_ALU_SOURCE(Z80_NAMES_ALU, X) Z80_EACH_R8(Z80_NAMES_INCDEC8, X) \
    X(daa) X(cpl) X(neg) X(scf) X(ccf)

// 16-bit loads and arithmetic, stack, exchanges.
#define Z80_NAMES_PAIR(X, p) X(ld_##p##_word) X(ld_##p##_xword) X(ld_xword_##p) X(inc_##p) X(dec_##p)
#define Z80_NAMES_ADD16(X, s) X(add_hl_##s) X(adc_hl_##s) X(sbc_hl_##s)
#define Z80_NAMES_WORDS(X) \
    Z80_EACH_PAIR(Z80_NAMES_PAIR, X) Z80_EACH_PAIR(Z80_NAMES_ADD16, X) \
    X(push_bc) X(push_de) X(push_hl) X(push_af) X(pop_bc) X(pop_de) X(pop_hl) X(pop_af) \
    X(ld_sp_hl) X(ex_af_af) X(ex_de_hl) X(exx) X(ex_xsp_hl)

// Control flow.
#define Z80_NAMES_CC(X, cc) X(jp_##cc) X(call_##cc) X(ret_##cc)
#define Z80_NAMES_CONTROL(X) \
    X(jp) X(jp_hl) X(jr) X(djnz) X(call) X(ret) X(reti) X(retn) \
    Z80_EACH_CONDITION(Z80_NAMES_CC, X) X(jr_nz) X(jr_z) X(jr_nc) X(jr_c) \
    X(rst_00) X(rst_08) X(rst_10) X(rst_18) X(rst_20) X(rst_28) X(rst_30) X(rst_38) \
    X(halt) X(di) X(im_0) X(im_1) X(im_2)

// Rotates, shifts, bit operations.
#define Z80_NAMES_BITOPS(X, n, r) X(bit_##n##_##r) X(res_##n##_##r) X(set_##n##_##r)
#define Z80_NAMES_CB_ON(X, r) \
    X(rlc_##r) X(rrc_##r) X(rl_##r) X(rr_##r) X(sla_##r) X(sra_##r) X(sll_##r) X(srl_##r) \
    Z80_NAMES_BITOPS(X, 0, r) Z80_NAMES_BITOPS(X, 1, r) Z80_NAMES_BITOPS(X, 2, r) \
    Z80_NAMES_BITOPS(X, 3, r) Z80_NAMES_BITOPS(X, 4, r) Z80_NAMES_BITOPS(X, 5, r) \
    Z80_NAMES_BITOPS(X, 6, r) Z80_NAMES_BITOPS(X, 7, r)
#define Z80_NAMES_ROTATES(X) \
    X(rlca) X(rrca) X(rla) X(rra) X(rld) X(rrd) Z80_EACH_R8(Z80_NAMES_CB_ON, X)

// Block and I/O instructions.
#define Z80_NAMES_IO(X, r) X(in_##r##_c) X(out_c_##r)
#define Z80_NAMES_BLOCK_IO(X) \
    X(ldi) X(ldd) X(ldir) X(lddr) X(cpi) X(cpd) X(cpir) X(cpdr) \
    X(ini) X(ind) X(inir) X(indr) X(outi) X(outd) X(otir) X(otdr) \
    Z80_EACH_R7(Z80_NAMES_IO, X) X(in_0_c) X(out_c_0) X(in_a_byte) X(out_byte_a)

// The DD and FD pages.
#define Z80_NAMES_INDEX(X, x, xh, xl, xm) \
    X(add_##x##_bc) X(add_##x##_de) X(add_##x##_##x) X(add_##x##_sp) \
    X(ld_##x##_word) X(ld_##x##_xword) X(ld_xword_##x) X(inc_##x) X(dec_##x) \
    X(inc_##xh) X(dec_##xh) X(inc_##xl) X(dec_##xl) X(inc_##xm) X(dec_##xm) \
    X(ld_##xh##_byte) X(ld_##xl##_byte) X(ld_##xm##_byte) \
    X(ld_b_##xm) X(ld_c_##xm) X(ld_d_##xm) X(ld_e_##xm) X(ld_h_##xm) X(ld_l_##xm) X(ld_a_##xm) \
    X(ld_##xm##_b) X(ld_##xm##_c) X(ld_##xm##_d) X(ld_##xm##_e) X(ld_##xm##_h) X(ld_##xm##_l) X(ld_##xm##_a) \
    X(ld_b_##xh) X(ld_c_##xh) X(ld_d_##xh) X(ld_e_##xh) X(ld_a_##xh) \
    X(ld_b_##xl) X(ld_c_##xl) X(ld_d_##xl) X(ld_e_##xl) X(ld_a_##xl) \
    X(ld_##xh##_b) X(ld_##xh##_c) X(ld_##xh##_d) X(ld_##xh##_e) X(ld_##xh##_##xh) X(ld_##xh##_##xl) X(ld_##xh##_a) \
    X(ld_##xl##_b) X(ld_##xl##_c) X(ld_##xl##_d) X(ld_##xl##_e) X(ld_##xl##_##xh) X(ld_##xl##_##xl) X(ld_##xl##_a) \
    X(pop_##x) X(push_##x) X(ex_xsp_##x) X(jp_##x) X(ld_sp_##x)

#define Z80_HANDLERS(X) \
    Z80_NAMES_LOADS(X) Z80_NAMES_ARITHMETIC(X) Z80_NAMES_WORDS(X) Z80_NAMES_CONTROL(X) \
    Z80_NAMES_ROTATES(X) Z80_NAMES_BLOCK_IO(X) \
    Z80_NAMES_INDEX(X, ix, ixh, ixl, xix) Z80_NAMES_INDEX(X, iy, iyh, iyl, xiy) \
    X(no_op) X(nop) X(patch)
#define Z80_INDEXED_CB_HANDLERS(X) \
    Z80_NAMES_CB_ON(X, xix) Z80_NAMES_CB_ON(X, xiy) X(no_op_xx) X(xcb_copy_xix) X(xcb_copy_xiy)

#define Z80_DECLARE_HANDLER(name) void name();
Z80_HANDLERS(Z80_DECLARE_HANDLER)
Z80_INDEXED_CB_HANDLERS(Z80_DECLARE_HANDLER)

// ---- engines ---------------------------------------------------------------
// Z80_Execute runs handler bodies inlined into one threaded loop; this runs
// the same instructions one table call each, as the interrupt path and ei do.
// Both keep the rules of z80_run.h; the tests hold them equal instruction by
// instruction.
dword Z80_ExecuteTables();

// z80_emulate_runs without the sum into z80_cycles_handed (z80_threaded.inc).
dword Z80_ExecuteRuns(const int* budgets, int n, z80_run_hook on_run);
