// Differential test against z80ex, an independent Z80 core: from seeded
// random register and memory states, both cores run the same random
// instruction, and registers, memory and port traffic are compared. Only what
// this core's own rules make differ is masked (see mask_for).
#include <gtest/gtest.h>

extern "C" {
#include <z80ex/z80ex.h>
}

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_ops.h"

namespace {

// ---- z80ex side: its own copy of memory, port traffic recorded ---------------
struct Reference {
    std::array<byte, 0x10000> memory{};
    std::vector<std::pair<unsigned, unsigned>> outs; // (port, value)
    std::vector<unsigned> ins;                       // ports read
};
Reference ref;
byte port_value = 0; // what every port read returns in this trial

Z80EX_BYTE ref_mread(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void*) { return ref.memory[addr]; }
void ref_mwrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE v, void*) { ref.memory[addr] = v; }
Z80EX_BYTE ref_pread(Z80EX_CONTEXT*, Z80EX_WORD port, void*) {
    ref.ins.push_back(port);
    return port_value;
}
void ref_pwrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE v, void*) { ref.outs.emplace_back(port, v); }
Z80EX_BYTE ref_intread(Z80EX_CONTEXT*, void*) { return 0xFF; }

byte flat_port_value(dword) { return port_value; }

// ---- what is compared ------------------------------------------------------------
struct Snapshot {
    unsigned a, f, bc, de, hl, af2, bc2, de2, hl2, ix, iy, sp, pc, i, r, iff1, iff2, im;
};

enum : std::uint32_t {
    M_F53 = 1, M_FLAGS = 2, M_IFF1 = 4, M_R = 8, M_MEMORY = 16, M_REGS8 = 32,
    M_IN_PORTS = 64, M_PV = 128, M_SKIP = 256,
};

// Fields that this core's own rules make differ from z80ex for an instruction.
std::uint32_t mask_for(const std::vector<byte>& b) {
    std::size_t k = 0;
    bool ignored_prefix = false;
    // Of a chain of DD/FD prefixes only the last acts; one before an opcode
    // without an indexed form is ignored (a step of its own, R advances more).
    while (k + 1 < b.size() && (b[k] == 0xDD || b[k] == 0xFD)) {
        const byte next = b[k + 1];
        if ((b[k] == 0xDD ? opcode_dd : opcode_fd)[next] != no_op) break;
        ignored_prefix = true;
        ++k;
    }
    std::uint32_t m = ignored_prefix ? std::uint32_t{M_R} : 0u;
    const byte p = b[k];
    if (p == 0x27) return m; // DAA: bits 5 and 3 come from its table, exact
    m |= M_F53;              // elsewhere this core never copies bits 5 and 3
    if (p == 0xCB) {
        const byte op = b[k + 1];
        if (op >= 0x40 && op < 0x80) m |= M_PV; // BIT leaves P/V clear
    } else if (p == 0xDD || p == 0xFD) {
        if (b[k + 1] == 0xCB) {
            const byte op = b[k + 3];
            if (op >= 0x40 && op < 0x80) m |= M_PV;
            else if ((op & 7) != 6) m |= M_FLAGS | M_MEMORY | M_REGS8; // register copies: no-ops here
        }
    } else if (p == 0xED) {
        const byte op = b[k + 1];
        const bool block_io = (op & 0xE4) == 0xA0 && (op & 0x02); // A2 A3 AA AB B2 B3 BA BB
        if (block_io) m |= M_FLAGS;
        if (block_io && !(op & 0x01)) m |= M_MEMORY | M_IN_PORTS; // INI family: B - 1 on the bus
        if ((op & 0xC7) == 0x45 && (op & 0x08)) m |= M_IFF1;     // RETI keeps IFF1
    }
    return m;
}

Snapshot ours() {
    return {R.AF.B.h, R.AF.B.l, R.BC.W.l, R.DE.W.l, R.HL.W.l, R.AF2.W.l, R.BC2.W.l, R.DE2.W.l,
            R.HL2.W.l, R.IX.W.l, R.IY.W.l, R.SP.W.l, R.PC.W.l, R.I, (R.R & 0x7F) | (R.R2 & 0x80),
            R.IFF1, R.IFF2, R.IM};
}

Snapshot theirs(Z80EX_CONTEXT* cpu) {
    auto g = [&](Z80_REG_T r) -> unsigned { return z80ex_get_reg(cpu, r); };
    return {g(regAF) >> 8, g(regAF) & 0xFF, g(regBC), g(regDE), g(regHL), g(regAF_), g(regBC_),
            g(regDE_), g(regHL_), g(regIX), g(regIY), g(regSP), g(regPC), g(regI),
            (g(regR) & 0x7F) | (g(regR7) & 0x80), g(regIFF1), g(regIFF2), g(regIM)};
}

TEST(Z80exDifferential, RandomInstructionsFromRandomStatesAgree) {
    Z80EX_CONTEXT* cpu = z80ex_create(ref_mread, nullptr, ref_mwrite, nullptr, ref_pread, nullptr,
                                      ref_pwrite, nullptr, ref_intread, nullptr);
    ASSERT_NE(cpu, nullptr);
    flat_reset();
    flat_in = flat_port_value;
    flat_logging = true;
    Z80_Execute(); // the first run builds the flag tables

    std::mt19937 rng(20240611);
    auto rnd = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::array<byte, 0x10000> base{};
    constexpr int kTrials = 200000;
    int compared = 0, failures = 0;

    for (int trial = 0; trial < kTrials; ++trial) {
        if (trial % 1000 == 0)
            for (byte& x : base) x = static_cast<byte>(rng());
        // The instruction: a page, an opcode, then random operand bytes.
        std::vector<byte> bytes;
        const unsigned page = rnd(8);
        if (page == 1) bytes = {0xCB};
        if (page == 2) bytes = {0xED};
        if (page == 3 || page == 4) bytes = {static_cast<byte>(page == 3 ? 0xDD : 0xFD)};
        if (page == 5 || page == 6)
            bytes = {static_cast<byte>(page == 5 ? 0xDD : 0xFD), 0xCB, static_cast<byte>(rng())};
        bytes.push_back(static_cast<byte>(rng()));
        for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<byte>(rng()));
        // EI with interrupts disabled runs the next instruction as part of
        // itself here; HALT holds PC on itself. Both are checked elsewhere.
        bool skip = false;
        for (std::size_t k = 0; k < 3 && k < bytes.size(); ++k) {
            if (bytes[k] == 0xFB || bytes[k] == 0x76) skip = true;
            if (bytes[k] != 0xDD && bytes[k] != 0xFD) break;
        }
        if (skip) continue;

        const unsigned pc = rnd(0x10000);
        port_value = static_cast<byte>(rng());
        for (std::size_t k = 0; k < bytes.size(); ++k) base[(pc + k) & 0xFFFF] = bytes[k];
        flat_memory = base;
        ref.memory = base;
        ref.ins.clear();
        ref.outs.clear();

        Z80_Regs r{};
        for (pair* p : {&r.AF, &r.BC, &r.DE, &r.HL, &r.IX, &r.IY, &r.SP, &r.AF2, &r.BC2, &r.DE2, &r.HL2})
            p->D = rng() & 0xFFFF;
        r.PC.D = pc;
        r.I = rnd(256);
        r.R = r.R2 = rnd(256);
        r.IFF1 = r.IFF2 = rnd(2);
        r.IM = rnd(3);
        Z80_SetRegs(&r);

        z80ex_reset(cpu);
        const std::pair<Z80_REG_T, unsigned> loads[] = {
            {regAF, r.AF.D}, {regBC, r.BC.D}, {regDE, r.DE.D}, {regHL, r.HL.D}, {regIX, r.IX.D},
            {regIY, r.IY.D}, {regSP, r.SP.D}, {regPC, r.PC.D}, {regAF_, r.AF2.D}, {regBC_, r.BC2.D},
            {regDE_, r.DE2.D}, {regHL_, r.HL2.D}, {regI, r.I}, {regR, r.R}, {regR7, r.R & 0x80},
            {regIM, r.IM}, {regIFF1, r.IFF1}, {regIFF2, r.IFF2}};
        for (const auto& [reg, v] : loads) z80ex_set_reg(cpu, reg, static_cast<Z80EX_WORD>(v));

        // Ours: engine steps until a whole instruction has run.
        flat_log_clear();
        for (;;) {
            const byte first = flat_memory[R.PC.W.l], next = flat_memory[(R.PC.W.l + 1) & 0xFFFF];
            const bool ignored = (first == 0xDD && opcode_dd[next] == no_op) ||
                                 (first == 0xFD && opcode_fd[next] == no_op);
            Z80_IPeriod = 0;
            Z80_ICount = 0;
            z80_step();
            if (!ignored) break;
        }
        do z80ex_step(cpu);
        while (z80ex_last_op_type(cpu) != 0);

        const std::uint32_t m = mask_for(bytes);
        Snapshot a = ours(), b = theirs(cpu);
        unsigned fmask = 0xFF;
        if (m & M_F53) fmask &= 0xD7;
        if (m & M_PV) fmask &= ~0x04u;
        if (m & M_FLAGS) fmask = 0;
        a.f &= fmask;
        b.f &= fmask;
        if (m & M_IFF1) a.iff1 = b.iff1 = 0;
        if (m & M_R) a.r = b.r = 0;
        if (m & M_REGS8) {
            a.a = b.a = 0;
            a.bc = b.bc = a.de = b.de = a.hl = b.hl = 0;
        }
        std::vector<std::pair<unsigned, unsigned>> our_outs;
        std::vector<unsigned> our_ins;
        ASSERT_LE(flat_log_count, flat_log.size());
        for (std::size_t k = 0; k < flat_log_count; ++k) {
            if (flat_log[k].kind == FlatAccess::Out) our_outs.emplace_back(flat_log[k].address, flat_log[k].value);
            if (flat_log[k].kind == FlatAccess::In) our_ins.push_back(flat_log[k].address);
        }
        const bool same_regs = std::memcmp(&a, &b, sizeof a) == 0;
        const bool same_mem = (m & M_MEMORY) || flat_memory == ref.memory;
        const bool same_ports = our_outs == ref.outs && ((m & M_IN_PORTS) || our_ins == ref.ins);
        ++compared;
        if (!(same_regs && same_mem && same_ports) && ++failures <= 20) {
            std::string hex;
            for (byte x : bytes) { char t[4]; std::snprintf(t, sizeof t, "%02X ", x); hex += t; }
            ADD_FAILURE() << "trial " << trial << ", bytes " << hex << std::hex << "\n ours:   AF "
                          << a.a << "/" << a.f << " BC " << a.bc << " DE " << a.de << " HL " << a.hl
                          << " IX " << a.ix << " IY " << a.iy << " SP " << a.sp << " PC " << a.pc
                          << " R " << a.r << " IFF " << a.iff1 << a.iff2 << " IM " << a.im
                          << "\n z80ex:  AF " << b.a << "/" << b.f << " BC " << b.bc << " DE " << b.de
                          << " HL " << b.hl << " IX " << b.ix << " IY " << b.iy << " SP " << b.sp
                          << " PC " << b.pc << " R " << b.r << " IFF " << b.iff1 << b.iff2 << " IM "
                          << b.im << "\n memory " << (same_mem ? "same" : "differs") << ", ports "
                          << (same_ports ? "same" : "differ");
        }
    }
    z80ex_destroy(cpu);
    std::printf("z80ex comparison: %d instructions compared, %d disagreements\n", compared, failures);
    EXPECT_EQ(failures, 0);
}

} // namespace
