// Runs the SingleStepTests sample (one instruction per case, as a real Zilog
// Z80 ran it) on both processors of the core. The exact processor must match
// every case: registers with F whole, MEMPTR, memory, port accesses,
// T-states, R and PC. The lynx processor may differ only in the families of
// kLynxFamilies below, each a documented rule of lynx, and only in the
// fields that family names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "tools/flatmachine.h"
#include "z80/z80.h"
#include "z80/z80_ops.h"

namespace {

using nlohmann::json;

// Each field that compare can find different has its own bit, and that bit's index is the field's
// position in kFieldNames. Bits 0 to 7 are the flags, in the order S, Z, 5, H, 3, PV, N, C, which
// is not their order inside F.
enum Field : std::uint32_t {
    F_S = 1u << 0, F_Z = 1u << 1, F_5 = 1u << 2, F_H = 1u << 3,
    F_3 = 1u << 4, F_PV = 1u << 5, F_N = 1u << 6, F_C = 1u << 7,
    REG_A = 1u << 8, REG_B = 1u << 9, REG_C = 1u << 10, REG_D = 1u << 11,
    REG_E = 1u << 12, REG_H = 1u << 13, REG_L = 1u << 14,
    REG_SHADOWS = 1u << 15, REG_IX = 1u << 16, REG_IY = 1u << 17, REG_SP = 1u << 18,
    REG_PC = 1u << 19, REG_I = 1u << 20, REG_R = 1u << 21, IFFS = 1u << 22, IM = 1u << 23,
    TSTATES = 1u << 24, MEMORY = 1u << 25, PORTS = 1u << 26, MEMPTR = 1u << 27,
};
// These are the eight flag bits of Field, F_S through F_C, not F's own bit layout.
constexpr std::uint32_t F_ALL = 0xFF;
constexpr std::uint32_t F_53 = F_5 | F_3;
// Entry i names Field bit i, so a new field needs its name added here at the same position.
const char* const kFieldNames[] = {
    "F.S", "F.Z", "F.5", "F.H", "F.3", "F.PV", "F.N", "F.C", "A", "B", "C", "D", "E", "H", "L",
    "shadow registers", "IX", "IY", "SP", "PC", "I", "R", "IFF1/IFF2", "IM", "T-states", "memory",
    "ports", "MEMPTR"};

// Joins the names of the set bits with spaces. For example, F_Z | REG_A (0x102) gives "F.Z A", and
// a mask of 0 gives an empty string.
std::string field_list(std::uint32_t mask) {
    std::string s;
    // 28 is the number of Field bits; it must grow with the enum and kFieldNames.
    for (int i = 0; i < 28; ++i)
        if (mask & (1u << i)) s += std::string(s.empty() ? "" : " ") + kFieldNames[i];
    return s;
}

// ---- the families of difference of lynx -------------------------------------------
// A case is named by its file: the opcode bytes in hex, "__" for a
// displacement ("dd cb __ 46").
std::vector<unsigned> opcode_bytes(const std::string& file) {
    // Bytes sit in three-character groups "xx ". For example, "dd cb __ 46" gives 0xDD, 0xCB,
    // 0x100, 0x46. The displacement becomes 0x100, which lies outside the byte range, so no opcode
    // test below can match it.
    std::vector<unsigned> bytes;
    for (std::size_t i = 0; i + 1 < file.size(); i += 3)
        bytes.push_back(file.compare(i, 2, "__") == 0 ? 0x100u : static_cast<unsigned>(std::stoul(file.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Requiring two bytes lets callers read b[1] without a further size check.
bool is_prefixed(const std::vector<unsigned>& b, unsigned p) { return b.size() >= 2 && b[0] == p; }
// An indexed CB case is always four bytes: prefix, CB, displacement, opcode. The opcode is
// therefore b[3].
bool is_indexed_cb(const std::vector<unsigned>& b) {
    return b.size() == 4 && (b[0] == 0xDD || b[0] == 0xFD) && b[1] == 0xCB;
}
// A prefix counts as ignored when the core's own DD or FD table holds no_op for the byte after it.
bool is_ignored_prefix(const std::vector<unsigned>& b) {
    if (b.size() < 2 || (b[0] != 0xDD && b[0] != 0xFD)) return false;
    return (b[0] == 0xDD ? opcode_dd : opcode_fd)[b[1]] == no_op;
}

// fields returns the mask of fields in which lynx may differ for the given opcode bytes, or 0 when
// the family does not apply to them.
struct Family {
    const char* name;
    const char* rule;
    std::uint32_t (*fields)(const std::vector<unsigned>& b);
};

// run_sample ORs these masks per file into the set of allowed differences. It also tallies each
// family separately.
const Family kLynxFamilies[] = {
    {"F bits 5 and 3", "only DAA sets bits 5 and 3 of F; every other instruction clears or keeps them",
     [](const std::vector<unsigned>& b) -> std::uint32_t { return b == std::vector<unsigned>{0x27} ? 0 : F_53; }},
    {"BIT leaves P/V clear", "BIT n sets Z from the bit and clears P/V",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         const bool cb = is_prefixed(b, 0xCB) && b[1] >= 0x40 && b[1] <= 0x7F;
         const bool xcb = is_indexed_cb(b) && b[3] >= 0x40 && b[3] <= 0x7F;
         return cb || xcb ? std::uint32_t{F_PV} : 0;
     }},
    {"block I/O flags", "INI, IND, OUTI, OUTD and their repeats set F to N, plus Z when B reaches 0",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         if (!is_prefixed(b, 0xED)) return 0;
         const unsigned op = b[1];
         // The first test keeps A0 to A3, A8 to AB, B0 to B3 and B8 to BB, and the second keeps
         // only the x2 and x3 columns. For example, A3: A3 & E4 = A0 and 3 >= 2, so F_ALL. A0: 0 <
         // 2, so 0.
         return (op & 0xE4) == 0xA0 && (op & 3) >= 2 ? F_ALL : 0;
     }},
    {"block input port", "INI, IND, INIR and INDR read port B-1: B counts down before the read",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         if (!is_prefixed(b, 0xED)) return 0;
         const unsigned op = b[1];
         return op == 0xA2 || op == 0xAA || op == 0xB2 || op == 0xBA ? std::uint32_t{PORTS} : 0;
     }},
    {"DD CB / FD CB copy forms", "the forms outside BIT whose low bits name a register do nothing, in 0 T-states",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // The skip covers the (IX+d) forms (low bits 6) and the BIT block. What remains are the
         // forms that also name a register. For example, DD CB __ 00 yields F_ALL | REG_B | MEMORY
         // | TSTATES.
         if (!is_indexed_cb(b) || (b[3] & 7) == 6 || (b[3] >= 0x40 && b[3] <= 0x7F)) return 0;
         // Indexed by the opcode's low three bits. Entry 6 is never read, because low bits 6
         // return earlier.
         static const std::uint32_t regs[8] = {REG_B, REG_C, REG_D, REG_E, REG_H, REG_L, 0, REG_A};
         return F_ALL | regs[b[3] & 7] | MEMORY | TSTATES;
     }},
    {"ignored prefixes",
     "a DD or FD that the next byte ignores costs nothing (before 76, the 19 T-states of its row), and that "
     "byte's fetch counts twice in R",
     [](const std::vector<unsigned>& b) -> std::uint32_t { return is_ignored_prefix(b) ? TSTATES | REG_R : 0; }},
    {"undefined ED opcodes", "ED opcodes without an instruction (ED 77 and ED 7F among them) cost nothing",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // An ED entry counts as undefined when the core's ED table maps it to nop.
         return is_prefixed(b, 0xED) && opcode_ed[b[1]] == nop ? std::uint32_t{TSTATES} : 0;
     }},
    {"index-half T-states", "the forms on IXh, IXl, IYh, IYl cost 9 T-states, LD IXh,n too",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // Ignored prefixes and the DD CB or FD CB page belong to other families and are left out
         // here.
         if (b.size() < 2 || (b[0] != 0xDD && b[0] != 0xFD) || is_ignored_prefix(b) || b[1] == 0xCB) return 0;
         const unsigned op = b[1], y = (op >> 3) & 7, z = op & 7;
         // The three opcode blocks are INC, DEC and LD r,n on H or L; LD r,r' with H or L on
         // either side, but not (HL) and not 76; and ALU ops whose source is H or L. For example,
         // DD 26 (y=4, z=6) counts, while DD 66 has z 6 in the second block and does not.
         const bool half = (op < 0x40 && (y == 4 || y == 5) && z >= 4 && z <= 6) ||
                           (op >= 0x40 && op < 0x80 && op != 0x76 && z != 6 && y != 6 && (z == 4 || z == 5 || y == 4 || y == 5)) ||
                           (op >= 0x80 && op < 0xC0 && (z == 4 || z == 5));
         return half ? std::uint32_t{TSTATES} : 0;
     }},
    {"EI runs the next instruction", "EI with interrupts disabled runs the instruction after it as part of itself",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // This matches a lone FB, or FB after a DD or FD that it ignores.
         const bool ei = b.back() == 0xFB && (b.size() == 1 || is_ignored_prefix(b));
         return ei ? REG_PC | REG_R | TSTATES : 0;
     }},
    {"HALT stays on itself", "HALT keeps PC on the HALT until an interrupt",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // HALT counts bare and also behind a DD or FD prefix.
         return b == std::vector<unsigned>{0x76} || (b.size() == 2 && (b[0] == 0xDD || b[0] == 0xFD) && b[1] == 0x76)
                    ? std::uint32_t{REG_PC}
                    : 0;
     }},
    {"RETI keeps IFF1", "RETI touches neither interrupt flip-flop",
     [](const std::vector<unsigned>& b) -> std::uint32_t {
         // The mask keeps 45, 4D, 55, ... 7D, drops 45 itself, and keeps only those that the ED
         // table maps to reti.
         return is_prefixed(b, 0xED) && (b[1] & 0xC7) == 0x45 && b[1] != 0x45 && opcode_ed[b[1]] == reti
                    ? std::uint32_t{IFFS}
                    : 0;
     }},
};

// ---- one case ----------------------------------------------------------------------
struct Port {
    // address and value come from the case's port list; kind is 'r' or 'w'.
    unsigned address, value;
    char kind;
    bool operator==(const Port&) const = default;
};
// Only the reads are stored here; their values are fed to the core in order.
std::vector<Port> ports_in;  // the reads the case makes, in order
// This is the index of the next read in ports_in. It is reset before each case.
std::size_t ports_read = 0;
// Every access the core makes, in order, is logged here and compared whole against the case's
// list.
std::vector<Port> ports_seen;

byte read_port(dword port) {
    // Once the listed reads run out, each further read returns 0xFF. The log then grows longer
    // than the expected list, so PORTS differs.
    const unsigned v = ports_read < ports_in.size() ? ports_in[ports_read++].value : 0xFF;
    // Only the low 16 bits of the port are kept, so the log compares against 16-bit case
    // addresses.
    ports_seen.push_back({port & 0xFFFF, v, 'r'});
    return static_cast<byte>(v);
}
void write_port(dword port, byte value) { ports_seen.push_back({port & 0xFFFF, value, 'w'}); }

void set_memory(std::array<byte, 0x10000>& m, const json& ram) {
    // Each cell is [address, value]; the address is cut to 64K.
    for (const auto& cell : ram) m[cell[0].get<unsigned>() & 0xFFFF] = cell[1].get<byte>();
}

void load_state(const json& s) {
    Z80_Regs r{};
    // The pair is built as high << 8 | low. For example, a=0x12 and f=0x34 give AF 0x1234.
    r.AF.D = s["a"].get<dword>() << 8 | s["f"].get<dword>();
    r.BC.D = s["b"].get<dword>() << 8 | s["c"].get<dword>();
    r.DE.D = s["d"].get<dword>() << 8 | s["e"].get<dword>();
    r.HL.D = s["h"].get<dword>() << 8 | s["l"].get<dword>();
    r.AF2.D = s["af_"]; r.BC2.D = s["bc_"]; r.DE2.D = s["de_"]; r.HL2.D = s["hl_"];
    r.IX.D = s["ix"]; r.IY.D = s["iy"]; r.SP.D = s["sp"]; r.PC.D = s["pc"];
    // R and R2 both start from r, because compare takes the low seven bits from R and bit 7 from
    // R2.
    r.I = s["i"]; r.R = s["r"]; r.R2 = s["r"];
    r.IFF1 = s["iff1"]; r.IFF2 = s["iff2"]; r.IM = s["im"];
    Z80_SetRegs(&r);
    // The flag latch holds F when the instruction before wrote it, else 0.
    z80_hidden = Z80Hidden{s["wz"].get<dword>(), s["q"].get<unsigned>() != 0 ? r.PC.D : Z80_NO_Q, 0, false};
}

std::uint32_t compare(const json& w, unsigned elapsed, unsigned cycles, const std::array<byte, 0x10000>& want_mem,
                      const std::vector<Port>& want_ports) {
    std::uint32_t diff = 0;
    // The XOR has a bit set for each flag that differs. fbits maps F's bit positions (bit 0 is C,
    // bit 7 is S) to Field bits; for example, 0x01 becomes F_C.
    const unsigned f = R.AF.B.l ^ w["f"].get<unsigned>();
    static const std::uint32_t fbits[8] = {F_C, F_N, F_PV, F_3, F_H, F_5, F_Z, F_S};
    for (int b = 0; b < 8; ++b)
        if (f & (1u << b)) diff |= fbits[b];
    auto check = [&](bool same, std::uint32_t field) { if (!same) diff |= field; };
    check(R.AF.B.h == w["a"], REG_A);
    check(R.BC.B.h == w["b"], REG_B);
    check(R.BC.B.l == w["c"], REG_C);
    check(R.DE.B.h == w["d"], REG_D);
    check(R.DE.B.l == w["e"], REG_E);
    check(R.HL.B.h == w["h"], REG_H);
    check(R.HL.B.l == w["l"], REG_L);
    check(R.AF2.D == w["af_"] && R.BC2.D == w["bc_"] && R.DE2.D == w["de_"] && R.HL2.D == w["hl_"], REG_SHADOWS);
    check(R.IX.D == w["ix"], REG_IX);
    check(R.IY.D == w["iy"], REG_IY);
    check(R.SP.D == w["sp"], REG_SP);
    check(R.PC.D == w["pc"], REG_PC);
    check(R.I == w["i"], REG_I);
    // For example, R=0x85 and R2=0x00 give 0x05.
    check(((R.R & 0x7F) | (R.R2 & 0x80)) == w["r"], REG_R);
    check(R.IFF1 == w["iff1"] && R.IFF2 == w["iff2"], IFFS);
    check(R.IM == w["im"], IM);
    // cycles is the number of entries in the case's cycles list.
    check(elapsed == cycles, TSTATES);
    // The whole 64K is compared. want_mem is the initial RAM with the final RAM laid over it.
    check(flat_memory == want_mem, MEMORY);
    check(ports_seen == want_ports, PORTS);
    // Only the low 16 bits of wz are compared.
    check((z80_hidden.wz & 0xFFFF) == w["wz"], MEMPTR);
    return diff;
}

// The case's instruction, in steps: an ignored prefix is a step of its own.
unsigned run_case(const std::vector<unsigned>& bytes) {
    // An ignored prefix takes a z80_step of its own, and the T-states of both steps are summed.
    const int steps = is_ignored_prefix(bytes) ? 2 : 1;
    unsigned elapsed = 0;
    for (int k = 0; k < steps; ++k) {
        // Both counters are zeroed before every step, so the count comes only from z80_step's
        // return value.
        Z80_IPeriod = 0;
        Z80_ICount = 0;
        elapsed += static_cast<unsigned>(z80_step());
    }
    return elapsed;
}

std::string sample_dir() {
    const char* env = std::getenv("VORN_SHARED_DIR");
    // An unset or empty variable falls back to the compiled-in VORN_SHARED_DIR.
    const std::string shared = env != nullptr && *env != '\0' ? env : VORN_SHARED_DIR;
    return shared + "/z80-tests/sst-sample";
}

// The constructor selects the processor. The destructor selects Lynx again and calls flat_reset
// when the test ends, including after a failed ASSERT.
struct Processor {
    explicit Processor(Z80Processor p) { z80_select_processor(p); }
    ~Processor() {
        z80_select_processor(Z80Processor::Lynx);
        flat_reset();
    }
};

void run_sample(std::span<const Family> families) {
    const std::string dir = sample_dir();
    // A missing sample skips the test. It fails instead when VORN_REQUIRE_SHARED is set, non-empty
    // and not "0".
    if (!std::filesystem::exists(dir + "/00.json")) {
        const std::string why = "SingleStepTests sample not found: looked for " + dir +
                                "/00.json; set VORN_SHARED_DIR to the directory that holds z80-tests/sst-sample";
        const char* required = std::getenv("VORN_REQUIRE_SHARED");
        if (required != nullptr && *required != '\0' && std::string(required) != "0") FAIL() << why;
        GTEST_SKIP() << why;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // Sorting fixes the order of the cases, so failures and counts come out the same on every run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    // The machine is reset before the port hooks are installed.
    flat_reset();
    flat_in = read_port;
    flat_out = write_port;
    std::array<byte, 0x10000> want_mem{};
    std::size_t cases = 0, same = 0, listed = 0, unexpected = 0;
    std::vector<std::size_t> by_family(families.size());
    for (const auto& path : files) {
        const std::vector<unsigned> bytes = opcode_bytes(path.stem().string());
        std::ifstream in(path);
        // Passing false turns off exceptions, so bad JSON yields a discarded value that the next
        // line checks.
        const json list = json::parse(in, nullptr, false);
        ASSERT_FALSE(list.is_discarded()) << path << ": not JSON";
        std::uint32_t allowed = 0;
        // Families depend only on the opcode bytes, so the allowed mask is computed once per file.
        for (const Family& family : families) allowed |= family.fields(bytes);
        for (const json& c : list) {
            ++cases;
            // Cells the case does not list stay 0 in both flat_memory and want_mem, so only listed
            // cells can differ.
            flat_memory.fill(0);
            set_memory(flat_memory, c["initial"]["ram"]);
            want_mem.fill(0);
            set_memory(want_mem, c["initial"]["ram"]);
            set_memory(want_mem, c["final"]["ram"]);
            ports_in.clear();
            std::vector<Port> want_ports;
            // A case without "ports" expects no accesses at all.
            if (c.contains("ports"))
                for (const auto& p : c["ports"]) {
                    const Port port{p[0].get<unsigned>(), p[1].get<unsigned>(), p[2].get<std::string>()[0]};
                    want_ports.push_back(port);
                    if (port.kind == 'r') ports_in.push_back(port);
                }
            ports_read = 0;
            ports_seen.clear();
            load_state(c["initial"]);
            // The expected T-states are taken before the run.
            const unsigned cycles = static_cast<unsigned>(c["cycles"].size());
            const unsigned elapsed = run_case(bytes);
            std::uint32_t diff = compare(c["final"], elapsed, cycles, want_mem, want_ports);
            // MEMPTR is dropped only in the lynx run, which is the only one with families; the
            // exact run still checks it.
            if (!families.empty()) diff &= ~MEMPTR; // lynx's MEMPTR is not the chip's everywhere
            for (std::size_t k = 0; k < families.size(); ++k)
                if (diff & families[k].fields(bytes)) ++by_family[k];
            if (diff == 0) {
                ++same;
            } else if ((diff & ~allowed) == 0) {
                ++listed;
            } else if (++unexpected <= 40) {
                ADD_FAILURE() << z80_processor_name() << ": case " << c["name"].get<std::string>()
                              << ": unexpected difference in " << field_list(diff & ~allowed) << " (F "
                              << unsigned{R.AF.B.l} << " expected " << c["final"]["f"] << ", T-states "
                              << elapsed << " expected " << cycles << ", MEMPTR " << (z80_hidden.wz & 0xFFFF)
                              << " expected " << c["final"]["wz"] << ")";
            }
        }
    }
    std::printf("%s: %zu cases, %zu the same as the chip, %zu in a listed family, %zu unexpected\n",
                z80_processor_name(), cases, same, listed, unexpected);
    for (std::size_t k = 0; k < families.size(); ++k)
        std::printf("  %-30s %5zu cases  (%s)\n", families[k].name, by_family[k], families[k].rule);
    EXPECT_EQ(unexpected, 0u);
}

TEST(SingleStepSample, ExactMatchesTheChip) {
    Processor exact(Z80Processor::Exact);
    // With no families, every difference counts as unexpected.
    run_sample({});
}

TEST(SingleStepSample, LynxDiffersOnlyInItsFamilies) {
    // kLynxFamilies converts to the span of families used for allowed masks and per-family counts.
    Processor lynx(Z80Processor::Lynx);
    run_sample(kLynxFamilies);
}

} // namespace
