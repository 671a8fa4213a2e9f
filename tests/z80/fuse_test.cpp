// Runs the FUSE Z80 test suite on both processors of the core and compares
// final registers, memory, the halted flag and the T-states with the suite's
// results; for the exact processor MEMPTR too.
//
// The lynx processor differs from the suite by design in known places. Each
// difference is an entry of kExpected below: the cases it covers, the fields
// it lets differ, and the rule of lynx behind it. A field that differs in a
// case not covered by an entry for that field fails the test. The exact
// processor has one entry, kExactExpected: where the suite and the chip
// itself (as SingleStepTests record it) disagree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_ops.h"

namespace {

// ---- fields compared ------------------------------------------------------------
enum Field : std::uint32_t {
    // Each field is one bit of a 32-bit mask. A case's differences and an entry's allowances
    // combine with | and are tested with &. The eight F flags take bits 0 to 7, so F_ALL is 0xFF.
    F_S = 1u << 0, F_Z = 1u << 1, F_5 = 1u << 2, F_H = 1u << 3,
    F_3 = 1u << 4, F_PV = 1u << 5, F_N = 1u << 6, F_C = 1u << 7,
    REG_A = 1u << 8, REG_B = 1u << 9, REG_C = 1u << 10, REG_D = 1u << 11,
    REG_E = 1u << 12, REG_H = 1u << 13, REG_L = 1u << 14,
    REG_AF2 = 1u << 15, REG_BC2 = 1u << 16, REG_DE2 = 1u << 17, REG_HL2 = 1u << 18,
    REG_IX = 1u << 19, REG_IY = 1u << 20, REG_SP = 1u << 21, REG_PC = 1u << 22,
    REG_I = 1u << 23, REG_R = 1u << 24, IFF1 = 1u << 25, IFF2 = 1u << 26, IM = 1u << 27,
    HALTED = 1u << 28, TSTATES = 1u << 29, MEMORY = 1u << 30, MEMPTR = 1u << 31,
};
constexpr std::uint32_t F_ALL = 0xFF;
constexpr std::uint32_t F_53 = F_5 | F_3;

// Indexed by bit position, so the order must follow the enum exactly: 32 names for bits 0 to 31.
const char* const kFieldNames[] = {
    "F.S", "F.Z", "F.5", "F.H", "F.3", "F.PV", "F.N", "F.C", "A", "B", "C", "D", "E", "H", "L",
    "AF'", "BC'", "DE'", "HL'", "IX", "IY", "SP", "PC", "I", "R", "IFF1", "IFF2", "IM",
    "halted", "T-states", "memory", "MEMPTR"};

std::string field_list(std::uint32_t mask) {
    std::string s;
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i)) s += std::string(s.empty() ? "" : " ") + kFieldNames[i];
    return s;
}

// ---- the suite's files --------------------------------------------------------------
struct State {
    // One case's state as the suite writes it. memptr is the thirteenth word of the first register
    // line.
    std::uint16_t af = 0, bc = 0, de = 0, hl = 0, af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;
    std::uint16_t ix = 0, iy = 0, sp = 0, pc = 0, memptr = 0;
    unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0, tstates = 0;
};

struct Case {
    std::string name;
    State in, out;
    // Each block is a start address and the bytes stored from there on.
    std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> memory_in, memory_out;
};

// Reads one "ADDR b0 b1 ... -1" line; false on malformed input.
bool parse_memory_line(const std::string& line, std::pair<unsigned, std::vector<std::uint8_t>>& out) {
    std::istringstream s(line);
    std::string tok;
    if (!(s >> tok)) return false;
    // A token that is not hex makes std::stoul throw rather than return false.
    out.first = static_cast<unsigned>(std::stoul(tok, nullptr, 16));
    if (out.first > 0xFFFF) return false;
    out.second.clear();
    while (s >> tok) {
        // The block must end inside memory. At 0xFFFE, two bytes reach exactly 0x10000 and pass,
        // while three are rejected. This keeps fill_memory's m[at + k] in range.
        if (tok == "-1") return out.first + out.second.size() <= 0x10000;
        const unsigned long v = std::stoul(tok, nullptr, 16);
        if (v > 0xFF) return false;
        out.second.push_back(static_cast<std::uint8_t>(v));
    }
    return false; // no terminating -1
}

bool parse_registers(const std::string& l1, const std::string& l2, State& st) {
    std::istringstream a(l1), b(l2);
    // The first line holds thirteen hex words: twelve register pairs and then MEMPTR.
    unsigned w[13];
    for (unsigned& x : w)
        if (!(a >> std::hex >> x) || x > 0xFFFF) return false;
    st.af = w[0]; st.bc = w[1]; st.de = w[2]; st.hl = w[3];
    st.af2 = w[4]; st.bc2 = w[5]; st.de2 = w[6]; st.hl2 = w[7];
    st.ix = w[8]; st.iy = w[9]; st.sp = w[10]; st.pc = w[11]; st.memptr = static_cast<std::uint16_t>(w[12]);
    return static_cast<bool>(b >> std::hex >> st.i >> st.r >> std::dec >> st.iff1 >> st.iff2 >>
                             st.im >> st.halted >> st.tstates) &&
           st.i <= 0xFF && st.r <= 0xFF;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// Lines in tests.expected that list bus events (a time, then a two-letter type) are skipped,
// because only the final state is compared.
bool is_event_line(const std::string& line) {
    std::istringstream s(line);
    std::string time, type;
    return (s >> time >> type) && type.size() == 2 &&
           (type == "MC" || type == "MR" || type == "MW" || type == "PR" || type == "PW" || type == "PC");
}

// Fills cases from both files; returns an error text, empty on success.
std::string load_suite(const std::string& dir, std::vector<Case>& cases) {
    // tests.in gives each case as a name, two register lines, memory lines and a closing "-1"
    // line. tests.expected gives the name, event lines, two register lines and memory lines up to
    // a blank line.
    const auto in = read_lines(dir + "/tests.in");
    const auto ex = read_lines(dir + "/tests.expected");
    if (in.empty() || ex.empty()) return "cannot read tests.in / tests.expected in " + dir;
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i].empty()) { ++i; continue; }
        Case c;
        c.name = in[i++];
        if (i + 2 > in.size() || !parse_registers(in[i], in[i + 1], c.in))
            return "tests.in: bad registers in " + c.name;
        i += 2;
        // Stops at the "-1" line that closes the case. Each memory line carries its own trailing
        // -1 as well.
        for (; i < in.size() && in[i] != "-1"; ++i) {
            c.memory_in.emplace_back();
            if (!parse_memory_line(in[i], c.memory_in.back())) return "tests.in: bad memory line in " + c.name;
        }
        if (i == in.size()) return "tests.in: unterminated case " + c.name;
        ++i;
        cases.push_back(std::move(c));
    }
    std::size_t k = 0;
    i = 0;
    while (i < ex.size()) {
        if (ex[i].empty()) { ++i; continue; }
        // Expected cases are matched to input cases by position; a name out of order is an error,
        // not a search.
        if (k >= cases.size() || ex[i] != cases[k].name)
            return "tests.expected: case " + ex[i] + " out of step with tests.in";
        Case& c = cases[k++];
        ++i;
        while (i < ex.size() && is_event_line(ex[i])) ++i;
        if (i + 2 > ex.size() || !parse_registers(ex[i], ex[i + 1], c.out))
            return "tests.expected: bad registers in " + c.name;
        i += 2;
        // A case's expected memory ends at a blank line or at the end of the file.
        for (; i < ex.size() && !ex[i].empty(); ++i) {
            c.memory_out.emplace_back();
            std::string line = ex[i] + " -1"; // the expected file leaves the -1 out
            if (!parse_memory_line(line, c.memory_out.back())) return "tests.expected: bad memory line in " + c.name;
        }
    }
    // Fewer expected cases than input cases is an error; extra ones were already caught by the k
    // >= cases.size() check.
    if (k != cases.size()) return "tests.expected lacks cases of tests.in";
    return {};
}

// ---- expected deviations --------------------------------------------------------------
unsigned hex_at(const std::string& name, std::size_t pos) {
    // Two hex digits at pos. For a name beginning "ddcb4e", hex_at(n, 4) is 0x4E.
    return static_cast<unsigned>(std::stoul(name.substr(pos, 2), nullptr, 16));
}
bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
// The name up to its first '_'. "edb0_1" gives "edb0", so all variants of one opcode fall under
// the same entry.
std::string base_name(const std::string& name) { return name.substr(0, name.find('_')); }

// The register that the undocumented DD CB / FD CB forms copy into.
std::uint32_t copy_register(unsigned op) {
    // In the order of the opcode's low three bits: B C D E H L (HL) A. Index 6 is the memory form,
    // which copies into no register.
    static const std::uint32_t regs[8] = {REG_B, REG_C, REG_D, REG_E, REG_H, REG_L, 0, REG_A};
    return regs[op & 7];
}

struct Deviation {
    const char* kind;
    const char* rule;
    // Returns the mask of fields this case may differ in under this entry.
    std::uint32_t (*fields)(const std::string& name); // 0: the case is not covered
};

const Deviation kExpected[] = {
    {"F bits 5 and 3",
     "only DAA sets bits 5 and 3 of F (from its table); every other instruction clears them or "
     "leaves them as they were",
     [](const std::string& n) -> std::uint32_t { return base_name(n) == "27" ? 0 : F_53; }},
    {"DD CB / FD CB register copies",
     "DD CB d op and FD CB d op whose low three bits are not 6 (outside BIT) are no-ops of 0 T-states: "
     "no rotate, no write, no copy into a register, F unchanged",
     [](const std::string& n) -> std::uint32_t {
         // The documented forms (low bits 6) and BIT (0x40 to 0x7F, which writes nothing back) are
         // excluded. For example, op 0x01 allows F_ALL, REG_C, MEMORY and TSTATES.
         if (!(starts(n, "ddcb") || starts(n, "fdcb"))) return 0;
         const unsigned op = hex_at(n, 4);
         if ((op & 7) == 6 || (op >= 0x40 && op <= 0x7F)) return 0;
         return F_ALL | copy_register(op) | MEMORY | TSTATES;
     }},
    {"BIT leaves P/V clear",
     "BIT n sets Z from the bit and clears P/V; it does not copy Z into P/V",
     [](const std::string& n) -> std::uint32_t {
         // CB 40 to CB 7F and DD/FD CB d 40 to 7F are the BIT forms.
         const bool cb = starts(n, "cb") && hex_at(n, 2) >= 0x40 && hex_at(n, 2) <= 0x7F;
         const bool xcb = (starts(n, "ddcb") || starts(n, "fdcb")) && hex_at(n, 4) >= 0x40 &&
                          hex_at(n, 4) <= 0x7F;
         return cb || xcb ? std::uint32_t{F_PV} : 0;
     }},
    {"block I/O flags",
     "INI, IND, OUTI, OUTD and their repeats set F to N plus Z when B reaches 0, nothing else",
     [](const std::string& n) -> std::uint32_t {
         // ED A2/A3/AA/AB are the single steps, and ED B2/B3/BA/BB are their repeats.
         const std::string b = base_name(n);
         for (const char* op : {"eda2", "eda3", "edaa", "edab", "edb2", "edb3", "edba", "edbb"})
             if (b == op) return F_ALL;
         return 0;
     }},
    {"block input port",
     "INI, IND, INIR and INDR decrement B before the port read, so the port's high byte (which the "
     "suite's harness returns as the value read) is B - 1",
     [](const std::string& n) -> std::uint32_t {
         const std::string b = base_name(n);
         // Only the input forms are listed, since the byte stored to memory is the value read from
         // the port.
         return b == "eda2" || b == "edaa" || b == "edb2" || b == "edba" ? std::uint32_t{MEMORY} : 0;
     }},
    {"ignored prefixes",
     "an ignored DD/FD prefix costs 0 T-states and is a step of its own (the next opcode is fetched "
     "again, advancing R once more); with the T-states short of the case's count the harness starts "
     "one more instruction from the filler memory: RST 28h at 0003 after dd00, SBC A,n at 0004 after "
     "ddfd00",
     [](const std::string& n) -> std::uint32_t {
         // Only these two exact case names are covered.
         if (n == "dd00") return REG_PC | REG_R | REG_SP | MEMORY | TSTATES;
         if (n == "ddfd00") return REG_PC | REG_R | REG_A | F_ALL | TSTATES;
         return 0;
     }},
    {"RETI keeps IFF1",
     "RETI pops PC and touches neither interrupt flip-flop; only RETN copies IFF2 into IFF1",
     [](const std::string& n) -> std::uint32_t {
         const std::string b = base_name(n);
         return b == "ed4d" || b == "ed5d" || b == "ed6d" || b == "ed7d" ? std::uint32_t{IFF1} : 0;
     }},
    {"EI runs the next instruction",
     "EI with interrupts disabled executes the instruction after it as part of itself",
     [](const std::string& n) -> std::uint32_t {
         // Only the plain "fb" case is covered.
         return n == "fb" ? REG_A | F_ALL | REG_PC | REG_R | TSTATES : 0;
     }},
    {"index-half T-states",
     "the DD/FD forms on IXh, IXl, IYh, IYl cost 9 T-states (LD IXh,n too) by this core's cycle table",
     [](const std::string& n) -> std::uint32_t {
         if (!(starts(n, "dd") || starts(n, "fd")) || n.size() != 4) return 0;
         const unsigned op = hex_at(n, 2);
         // y is opcode bits 5 to 3 and z is bits 2 to 0. half_dst covers INC, DEC and LD n on H or
         // L: 0x26 gives y 4, z 6. half_ld covers LD r,r' with H or L on either side but no (HL),
         // which would become (IX+d); 0x76 (HALT) is excluded. half_alu covers ALU ops on H or L.
         // n.size() != 4 leaves out every name that is not exactly prefix plus opcode.
         const unsigned y = (op >> 3) & 7, z = op & 7;
         const bool half_dst = (op < 0x40 && (y == 4 || y == 5) && (z == 4 || z == 5 || z == 6));
         const bool half_ld = op >= 0x40 && op < 0x80 && op != 0x76 && z != 6 && y != 6 &&
                              (z == 4 || z == 5 || y == 4 || y == 5);
         const bool half_alu = op >= 0x80 && op < 0xC0 && (z == 4 || z == 5);
         return half_dst || half_ld || half_alu ? std::uint32_t{TSTATES} : 0;
     }},
};

const Deviation kExactExpected[] = {
    {"HALT's PC",
     "the chip's HALT leaves PC past itself while it runs NOPs (SingleStepTests: PC + 1); FUSE keeps PC "
     "on the HALT",
     [](const std::string& n) -> std::uint32_t { return n == "76" ? std::uint32_t{REG_PC} : 0; }},
    {"block repeats",
     "a repeating LDIR, CPIR, INIR, OTIR (and the decrementing forms) shows PC's high byte in bits 5 and 3 "
     "of F, leaves MEMPTR on PC + 1, and the I/O repeats change H and P/V once more, as the chip does "
     "(SingleStepTests); FUSE's results predate these findings",
     [](const std::string& n) -> std::uint32_t {
         const std::string b = base_name(n);
         // Matches edb0 to edb3 and edb8 to edbb, for example "edb9" (0xB9 & 7 is 1), but not
         // edb4.
         return b.size() == 4 && starts(b, "edb") && (hex_at(b, 2) & 7) < 4 ? F_53 | F_H | F_PV | MEMPTR : 0;
     }},
};

// ---- running a case ---------------------------------------------------------------------
void load_state(const State& s) {
    Z80_Regs r{};
    r.AF.D = s.af; r.BC.D = s.bc; r.DE.D = s.de; r.HL.D = s.hl;
    r.AF2.D = s.af2; r.BC2.D = s.bc2; r.DE2.D = s.de2; r.HL2.D = s.hl2;
    r.IX.D = s.ix; r.IY.D = s.iy; r.SP.D = s.sp; r.PC.D = s.pc;
    // R2 receives the suite's R so that bit 7 can be read back from it; compare takes bits 0 to 6
    // from R.R.
    r.I = s.i; r.R = s.r; r.R2 = s.r;
    r.IFF1 = s.iff1; r.IFF2 = s.iff2; r.IM = s.im; r.HALT = s.halted;
    Z80_SetRegs(&r);
    // Each case starts with the suite's MEMPTR and the other hidden fields at their starting
    // values, so nothing carries over from the previous case.
    z80_hidden = Z80Hidden{s.memptr, Z80_NO_Q, 0, false};
}

// Fills memory with the suite's de ad be ef pattern plus the case's bytes.
void fill_memory(std::array<byte, 0x10000>& m, const Case& c,
                 const std::vector<std::pair<unsigned, std::vector<std::uint8_t>>>& blocks) {
    static const byte pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    for (unsigned a = 0; a < m.size(); ++a) m[a] = pattern[a % 4];
    // The case's input bytes are always laid down first and the blocks on top. With {} this gives
    // the starting memory; with memory_out it gives the expected memory.
    for (const auto& [at, bytes] : c.memory_in)
        for (std::size_t k = 0; k < bytes.size(); ++k) m[at + k] = bytes[k];
    for (const auto& [at, bytes] : blocks)
        for (std::size_t k = 0; k < bytes.size(); ++k) m[at + k] = bytes[k];
}

// One step of the engine: exactly one instruction (or one ignored prefix).
int step() {
    // Zero period and count make z80_step run a single instruction. Its return value is used as
    // that instruction's T-states.
    Z80_IPeriod = 0;
    Z80_ICount = 0;
    return z80_step();
}

bool ignored_prefix_at(unsigned pc) {
    const byte p = flat_memory[pc], next = flat_memory[(pc + 1) & 0xFFFF];
    // An ignored prefix is DD or FD whose next byte dispatches to no_op in the prefixed table.
    return (p == 0xDD && opcode_dd[next] == no_op) || (p == 0xFD && opcode_fd[next] == no_op);
}

// The harness starts instructions while the elapsed T-states are below the
// case's count. An instruction this core charges 0 T-states (other than an
// ignored prefix, which is part of the next one) also ends the case.
unsigned run_case(const Case& c) {
    unsigned elapsed = 0;
    for (;;) {
        const unsigned pc = R.PC.W.l;
        // Taken before the step, because the step moves PC.
        const bool prefix = ignored_prefix_at(pc);
        const int cost = step();
        elapsed += static_cast<unsigned>(cost);
        // With a case count of 4 and a first instruction costing 4, elapsed reaches 4 and the loop
        // stops after one step.
        if (elapsed >= c.in.tstates) break;
        // Without this, a 0-T-state instruction would never move elapsed towards the count and the
        // loop could run forever.
        if (cost == 0 && !prefix) break;
    }
    return elapsed;
}

std::uint32_t compare(const Case& c, unsigned elapsed, const std::array<byte, 0x10000>& want_mem) {
    const State& w = c.out;
    std::uint32_t diff = 0;
    // The XOR leaves the differing F bits. fbits maps chip bit positions (C at bit 0, S at bit 7)
    // to this file's flag fields.
    const unsigned f = R.AF.B.l ^ (w.af & 0xFF);
    static const std::uint32_t fbits[8] = {F_C, F_N, F_PV, F_3, F_H, F_5, F_Z, F_S};
    for (int b = 0; b < 8; ++b)
        if (f & (1u << b)) diff |= fbits[b];
    auto check = [&](bool same, std::uint32_t field) { if (!same) diff |= field; };
    check(R.AF.B.h == w.af >> 8, REG_A);
    check(R.BC.B.h == w.bc >> 8, REG_B);
    check(R.BC.B.l == (w.bc & 0xFF), REG_C);
    check(R.DE.B.h == w.de >> 8, REG_D);
    check(R.DE.B.l == (w.de & 0xFF), REG_E);
    check(R.HL.B.h == w.hl >> 8, REG_H);
    check(R.HL.B.l == (w.hl & 0xFF), REG_L);
    check(R.AF2.D == w.af2, REG_AF2);
    check(R.BC2.D == w.bc2, REG_BC2);
    check(R.DE2.D == w.de2, REG_DE2);
    check(R.HL2.D == w.hl2, REG_HL2);
    check(R.IX.D == w.ix, REG_IX);
    check(R.IY.D == w.iy, REG_IY);
    check(R.SP.D == w.sp, REG_SP);
    check(R.PC.D == w.pc, REG_PC);
    check(R.I == w.i, REG_I);
    // Bits 0 to 6 come from R.R and bit 7 from R2, matching how load_state stored the suite's
    // value.
    check(((R.R & 0x7F) | (R.R2 & 0x80)) == w.r, REG_R);
    check(R.IFF1 == w.iff1, IFF1);
    check(R.IFF2 == w.iff2, IFF2);
    check(R.IM == w.im, IM);
    check(R.HALT == w.halted, HALTED);
    check(elapsed == w.tstates, TSTATES);
    check(flat_memory == want_mem, MEMORY);
    // Under lynx MEMPTR is never flagged.
    if (z80_processor() == Z80Processor::Exact) check((z80_hidden.wz & 0xFFFF) == w.memptr, MEMPTR);
    // Every pair keeps its upper half zero.
    for (const pair* p : {&R.AF, &R.BC, &R.DE, &R.HL, &R.IX, &R.IY, &R.PC, &R.SP})
        if (p->W.h != 0) diff |= MEMORY | REG_PC; // reported loudly below
    return diff;
}

// The vectors are not part of the repository: they are looked for under
// $VORN_SHARED_DIR, else under the CMake option of that name (../shared by
// default). Without them the test skips, unless VORN_REQUIRE_SHARED is set
// (CI), where a skip would hide a suite that no longer runs.
std::string fuse_dir() {
    const char* env = std::getenv("VORN_SHARED_DIR");
    // An empty environment value counts as unset.
    const std::string shared = env != nullptr && *env != '\0' ? env : VORN_SHARED_DIR;
    return shared + "/z80-tests/fuse";
}

// Selects a processor for one test and puts lynx back after it.
struct Processor {
    explicit Processor(Z80Processor p) { z80_select_processor(p); }
    ~Processor() { z80_select_processor(Z80Processor::Lynx); }
};

void run_suite(std::span<const Deviation> expected) {
    const std::string dir = fuse_dir();
    // Without the vectors, any nonempty VORN_REQUIRE_SHARED other than "0" fails the test;
    // otherwise the test is skipped.
    if (!std::filesystem::exists(dir + "/tests.in")) {
        const std::string why = "FUSE test vectors not found: looked for " + dir +
                                "/tests.in; set VORN_SHARED_DIR (environment, or the CMake option) to the "
                                "directory that holds z80-tests/fuse";
        const char* required = std::getenv("VORN_REQUIRE_SHARED");
        if (required != nullptr && *required != '\0' && std::string(required) != "0") FAIL() << why;
        GTEST_SKIP() << why;
    }
    std::vector<Case> cases;
    const std::string error = load_suite(dir, cases);
    ASSERT_TRUE(error.empty()) << error;

    flat_reset();
    std::array<byte, 0x10000> want_mem{};
    std::size_t exact = 0, deviating = 0, unexpected = 0;
    std::vector<std::size_t> by_kind(expected.size());
    for (const Case& c : cases) {
        // The engine's memory gets only the input bytes; want_mem also gets the expected bytes on
        // top.
        fill_memory(flat_memory, c, {});
        fill_memory(want_mem, c, c.memory_out);
        load_state(c.in);
        const unsigned elapsed = run_case(c);
        const std::uint32_t diff = compare(c, elapsed, want_mem);
        std::uint32_t allowed = 0;
        // allowed is the union of every entry's fields for this case. by_kind counts a case under
        // each entry whose fields actually differ, so one case may count under several kinds.
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const std::uint32_t fields = expected[k].fields(c.name);
            allowed |= fields;
            if (diff & fields) ++by_kind[k];
        }
        if (diff == 0) {
            ++exact;
        } else if ((diff & ~allowed) == 0) {
            ++deviating;
        } else {
            ++unexpected;
            ADD_FAILURE() << "case " << c.name << ": unexpected difference in "
                          << field_list(diff & ~allowed) << " (T-states " << elapsed << ", expected "
                          << c.out.tstates << "; PC " << std::hex << R.PC.W.l << ", AF " << R.AF.W.l
                          << " expected " << c.out.af << ", MEMPTR " << (z80_hidden.wz & 0xFFFF)
                          << " expected " << c.out.memptr << ")";
        }
    }
    std::printf("%s: FUSE cases run: %zu, exact matches: %zu, expected deviations: %zu, unexpected: %zu\n",
                z80_processor_name(), cases.size(), exact, deviating, unexpected);
    for (std::size_t k = 0; k < expected.size(); ++k)
        std::printf("  %-32s %4zu cases  (%s)\n", expected[k].kind, by_kind[k], expected[k].rule);
    // Each case lands in exactly one of the three counts.
    EXPECT_EQ(cases.size(), exact + deviating + unexpected);
    EXPECT_EQ(unexpected, 0u);
}

TEST(FuseSuite, LynxMatchesOrDeviatesOnlyAsListed) {
    Processor lynx(Z80Processor::Lynx);
    std::printf("MEMPTR is not compared for lynx.\n");
    run_suite(kExpected);
}

TEST(FuseSuite, ExactMatchesWithMemptr) {
    Processor exact(Z80Processor::Exact);
    run_suite(kExactExpected);
}

} // namespace
