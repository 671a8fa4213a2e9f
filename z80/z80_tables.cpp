// Flag, DAA and cycle tables. The flag and DAA tables are computed at compile
// time from their rules; the cycle tables are data, laid out as the 16x16 grid
// of their opcode page (row: high nibble, column: low nibble).
#include "z80/z80_tables.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "report/hooks.h"
#include "z80/z80_ops.h"

namespace {

// Counts the set bits one at a time and reports whether the count is even. For example, 0x03 has
// two bits, so it is even; 0x07 has three, so it is not.
constexpr bool even_parity(unsigned v) {
    unsigned bits = 0;
    for (; v != 0; v >>= 1) bits += v & 1;
    return (bits & 1) == 0;
}

// Z is set only for a zero byte and S only when bit 7 is set. Bits above 7 are not masked, so
// callers pass 0..255.
constexpr byte zs_of(unsigned v) {
    return static_cast<byte>((v == 0 ? Z_FLAG : 0) | (v & 0x80 ? S_FLAG : 0));
}

// The parity flag lives in the V position: set for an even number of one bits.
constexpr byte p_of(unsigned v) { return even_parity(v) ? V_FLAG : 0; }

// The upper half repeats the lower with C set.
template <typename F>
constexpr std::array<byte, 512> with_carry_half(F flags_of) {
    // The tables are indexed by a byte plus 256 when carry is to be set, so a result computed as
    // value | carry << 8 finds its flags, C included, in one lookup.
    std::array<byte, 512> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = flags_of(i);
    for (unsigned i = 0; i < 256; ++i) t[256 + i] = static_cast<byte>(t[i] | C_FLAG);
    return t;
}

// These are the flags of the table build; the exact build below adds bits 5 and 3. InitTables
// copies one or the other into the live tables.
constexpr auto zs_built = with_carry_half([](unsigned v) { return zs_of(v); });
constexpr auto p_built = with_carry_half([](unsigned v) { return p_of(v); });
constexpr auto zsp_built =
    with_carry_half([](unsigned v) { return static_cast<byte>(zs_of(v) | p_of(v)); });

// The index packs A in bits 0-7, C in bit 8, H in bit 9 and N in bit 10. The entry holds the
// adjusted A in the high byte and the new F in the low byte. For index 0x00A: the low nibble A is
// above 9, so the correction is 0x06, the result is 0x10, H is set and C stays clear.
constexpr word daa_entry(unsigned index) {
    const unsigned a = index & 0xFF;
    const bool c = index & 0x100;
    const bool h = index & 0x200;
    const bool n = index & 0x400;
    const bool low_above_9 = (a & 0x0F) > 9;
    unsigned correction = 0;
    // A half-carry or a low digit above 9 needs 6 added or taken from the low digit; a carry or a
    // value above 0x99 needs 0x60 for the high digit.
    if (h || low_above_9) correction |= 0x06;
    if (c || a > 0x99) correction |= 0x60;
    const unsigned result = (n ? a - correction : a + correction) & 0xFF;
    // Carry is never cleared by DAA: it stays set, or becomes set when A was above 0x99.
    const bool new_c = c || a > 0x99;
    // After a subtraction, H survives only if it was set and the low digit is below 6. After an
    // addition, H is set exactly when the low digit was above 9.
    const bool new_h = n ? (h && (a & 0x0F) < 6) : low_above_9;
    const unsigned f = zs_of(result) | (result & 0x28) | (new_h ? H_FLAG : 0) | p_of(result) |
                       (n ? N_FLAG : 0) | (new_c ? C_FLAG : 0);
    return static_cast<word>(result << 8 | f);
}

// Covers all 2048 combinations of A, C, H and N, so any packed index is in range.
constexpr std::array<word, 2048> make_daa() {
    std::array<word, 2048> t{};
    for (unsigned i = 0; i < t.size(); ++i) t[i] = daa_entry(i);
    return t;
}

} // namespace

// These start all zero and are filled only by InitTables. Lookups made before it runs see no
// flags.
std::array<byte, 512> ZSTable{};
std::array<byte, 512> PTable{};
std::array<byte, 512> ZSPTable{};

// It is built at compile time and has external linkage, so other files read the same constant
// table.
extern constexpr std::array<word, 2048> DAATable = make_daa();

// This pins the rule to fixed entries. For example, 0x100 (A zero, C set) takes the 0x60
// correction and gives 0x60 with C kept.
static_assert(DAATable[0x000] == 0x0044 && DAATable[0x009] == 0x090C &&
              DAATable[0x00A] == 0x1010 && DAATable[0x099] == 0x998C &&
              DAATable[0x09A] == 0x0055 && DAATable[0x0F0] == 0x5005 &&
              DAATable[0x100] == 0x6025 && DAATable[0x200] == 0x0604 &&
              DAATable[0x400] == 0x0046 && DAATable[0x40F] == 0x090E &&
              DAATable[0x500] == 0xA0A7 && DAATable[0x7FF] == 0x998F,
              "DAA rule disagrees with the documented sample entries");

// The exact processor's flag tables carry bits 5 and 3 of the result byte.
constexpr auto zs_exact = with_carry_half([](unsigned v) { return static_cast<byte>(zs_of(v) | (v & 0x28)); });
// Bits 5 and 3 of the result are copied into F, which the table build leaves clear.
constexpr auto zsp_exact =
    with_carry_half([](unsigned v) { return static_cast<byte>(zs_of(v) | p_of(v) | (v & 0x28)); });

// It must run after select_tables has set z80_variant.exact. PTable is the same in both builds. It
// ends by recomputing the step bound, because the tables have changed.
void InitTables() {
    const bool exact = z80_variant.exact;
    ZSTable = exact ? zs_exact : zs_built;
    PTable = p_built;
    ZSPTable = exact ? zsp_exact : zsp_built;
    bound_step_cost();
}

// This matches what select_tables(false) sets: all bits kept, BIT zero sets only Z, and xy all
// zero.
CoreVariant z80_variant{false, 0xFF, Z_FLAG, {}};

namespace {

// The cycle tables below are lynx's; the exact processor's differ only where
// lynx charges nothing (ignored prefixes 4, undefined ED opcodes 8, the DD CB
// / FD CB copy forms 23) and on the index halves (8, LD IXh,n 11).
unsigned int* const live_cycles[] = {cycles_main, cycles_cb, cycles_ed, cycles_xx, cycles_xx_cb};
// One entry per live table. The position is the table number that exact_cycles tests: 2 is ED, 3
// is DD/FD, 4 is DD CB/FD CB.
constexpr std::size_t kCycleTables = sizeof live_cycles / sizeof live_cycles[0];
// The lynx charges without wait states. They are taken once from the live tables, so switching
// builds back and forth never compounds the changes.
unsigned int lynx_cycles[kCycleTables][256];
bool lynx_cycles_kept = false;
int waits_added = 0; // Z80_SetWaitStates, on the first four tables

// The no_op test comes before the value 9 test, so an ignored prefix costs 4 whatever its lynx
// charge. Among the value 9 slots, 0x26 and 0x2E cost 11 and the rest cost 8.
unsigned int exact_cycles(std::size_t table, unsigned op, unsigned int lynx) {
    if (table == 2 && lynx == 0) return 8;
    if (table == 3 && opcode_dd[op] == no_op) return 4;
    if (table == 3 && lynx == 9) return op == 0x26 || op == 0x2E ? 11 : 8;
    if (table == 4 && lynx == 0) return 23;
    return lynx;
}

void load_cycle_tables(bool exact) {
    // On the first call the wait states already added are taken back out, so lynx_cycles holds
    // bare charges. Table 4 never received wait states, so it is copied as it is.
    if (!lynx_cycles_kept) {
        for (std::size_t t = 0; t < kCycleTables; ++t)
            for (unsigned op = 0; op < 256; ++op)
                lynx_cycles[t][op] = live_cycles[t][op] - static_cast<unsigned int>(t < 4 ? waits_added : 0);
        lynx_cycles_kept = true;
    }
    for (std::size_t t = 0; t < kCycleTables; ++t)
        for (unsigned op = 0; op < 256; ++op) {
            const unsigned int base = lynx_cycles[t][op];
            // Each call rebuilds every live table from the saved base and then adds the wait
            // states back, on the first four tables only.
            live_cycles[t][op] = (exact ? exact_cycles(t, op, base) : base) +
                                 static_cast<unsigned int>(t < 4 ? waits_added : 0);
        }
}

} // namespace

// It adds to the live tables directly and records the amount, so a later load_cycle_tables can
// restore it. A negative n wraps as unsigned and so subtracts. DD CB/FD CB charges are not
// changed.
void add_wait_states(int n) {
    waits_added += n;
    const auto add = static_cast<unsigned int>(n);
    for (std::size_t t = 0; t < 4; ++t)
        for (int i = 0; i < 256; ++i) live_cycles[t][i] += add;
    bound_step_cost();
}

// 0xD7 clears bits 5 and 3 (0x28) and 0xFF keeps every bit. xy gives each value's bits 5 and 3
// only in the exact build. The flag tables are reloaded only once InitTables_virgin is false.
void select_tables(bool exact) {
    z80_variant.exact = exact;
    z80_variant.keep_xy = exact ? 0xD7 : 0xFF;
    z80_variant.bit_zero = static_cast<byte>(exact ? Z_FLAG | V_FLAG : Z_FLAG);
    for (unsigned v = 0; v < 256; ++v) z80_variant.xy[v] = static_cast<byte>(exact ? v & 0x28 : 0);
    load_cycle_tables(exact);
    if (!InitTables_virgin) InitTables();
    bound_step_cost();
}

// This stays unknown until bound_step_cost has seen the tables.
int step_cost_bound = STEP_COST_UNKNOWN;

void bound_step_cost() {
    // The main byte, then at most one second-level charge, then the largest
    // extra a handler adds: a sum of maxima, so never less than a real step.
    constexpr unsigned int sane = 1000;
    // Scans all 256 entries for the largest charge.
    auto largest = [](const unsigned int* table) {
        unsigned int m = 0;
        for (int i = 0; i < 256; ++i) m = table[i] > m ? table[i] : m;
        return m;
    };
    const unsigned int main = largest(cycles_main);
    unsigned int second = 0;
    for (const unsigned int* table : {cycles_cb, cycles_ed, cycles_xx, cycles_xx_cb})
        second = std::max(second, largest(table));
    // Only one of the handler extras is assumed per step, so the largest one covers any of them.
    const int extra = std::max({TAKEN_JR, TAKEN_CALL, TAKEN_RET, BLOCK_REPEAT});
    // With the lynx tables the sum is 19 (0xE3) plus 23 plus the extra. A maximum of 1000 or more,
    // for example from wrapped wait states, leaves the bound unknown.
    step_cost_bound = main < sane && second < sane ? static_cast<int>(main + second) + extra : STEP_COST_UNKNOWN;
}

void saveTables() {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // The Closer deleter closes the file on every return path, including the early one.
    std::unique_ptr<std::FILE, Closer> file(std::fopen("THETABLES.txt", "wt"));
    if (!file) {
        gui_error("Cannot open TABLES File for writing");
        return;
    }
    std::FILE* f = file.get();
    std::fputs("{\n", f);
    std::fputs("//Hello World - these lines included from the VornSDL Table saving routine\n", f);
    // The three live tables, whichever build loaded them, are written in this order as decimal
    // values, one per line.
    const std::pair<const char*, const std::array<byte, 512>*> sections[] = {
        {"\n//ZSTable\n", &ZSTable}, {"\n//ZSPTable\n", &ZSPTable}, {"\n//PTable\n", &PTable}};
    for (const auto& [title, table] : sections) {
        std::fputs(title, f);
        for (byte v : *table) std::fprintf(f, "%d,\n", v);
    }
    std::fputs("\n", f);
}

// ---- cycle tables ------------------------------------------------------------

unsigned int cycles_main[256] = {
    //       +0  +1  +2  +3  +4  +5  +6  +7  +8  +9  +A  +B  +C  +D  +E  +F
    /* 00 */  4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4,
    /* 10 */  8, 10,  7,  6,  4,  4,  7,  4,  7, 11,  7,  6,  4,  4,  7,  4,
    /* 20 */  7, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4,
    /* 30 */  7, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4,
    /* 40 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* 50 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* 60 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* 70 */  7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,
    /* 80 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* 90 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* A0 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* B0 */  4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    /* C0 */  5, 10, 10, 10, 10, 11,  7, 11,  5,  4, 10,  0, 10, 10,  7, 11,
    /* D0 */  5, 10, 10, 11, 10, 11,  7, 11,  5,  4, 10, 11, 10,  0,  7, 11,
    /* E0 */  5, 10, 10, 19, 10, 11,  7, 11,  5,  4, 10,  4, 10,  0,  7, 11,
    /* F0 */  5, 10, 10,  4, 10, 11,  7, 11,  5,  6, 10,  4, 10,  0,  7, 11,
};

// Register forms cost 8, (HL) forms cost 15, and BIT n,(HL) costs 12.
unsigned int cycles_cb[256] = {
    //       +0  +1  +2  +3  +4  +5  +6  +7  +8  +9  +A  +B  +C  +D  +E  +F
    /* 00 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* 10 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* 20 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* 30 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* 40 */  8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,
    /* 50 */  8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,
    /* 60 */  8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,
    /* 70 */  8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,
    /* 80 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* 90 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* A0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* B0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* C0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* D0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* E0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
    /* F0 */  8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,
};

// Zero marks undefined opcodes. The exact build charges 8 for these.
unsigned int cycles_ed[256] = {
    //       +0  +1  +2  +3  +4  +5  +6  +7  +8  +9  +A  +B  +C  +D  +E  +F
    /* 00 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* 10 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* 20 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* 30 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* 40 */ 12, 12, 15, 20,  8,  8,  8,  9, 12, 12, 15, 20,  8,  8,  8,  9,
    /* 50 */ 12, 12, 15, 20,  8,  8,  8,  9, 12, 12, 15, 20,  8,  8,  8,  9,
    /* 60 */ 12, 12, 15, 20,  8,  8,  8, 18, 12, 12, 15, 20,  8,  8,  8, 18,
    /* 70 */ 12, 12, 15, 20,  8,  8,  8,  0, 12, 12, 15, 20,  8,  8,  8,  0,
    /* 80 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* 90 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* A0 */ 16, 16, 16, 16,  0,  0,  0,  0, 16, 16, 16, 16,  0,  0,  0,  0,
    /* B0 */ 16, 16, 16, 16,  0,  0,  0,  0, 16, 16, 16, 16,  0,  0,  0,  0,
    /* C0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* D0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* E0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* F0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// DD/FD second-byte charges. Zero slots are ignored prefixes, where the exact build charges 4.
// Slots with 9 are index-half forms, which become 8, or 11 for 0x26 and 0x2E.
unsigned int cycles_xx[256] = {
    //       +0  +1  +2  +3  +4  +5  +6  +7  +8  +9  +A  +B  +C  +D  +E  +F
    /* 00 */  0,  0,  0,  0,  0,  0,  0,  0,  0, 15,  0,  0,  0,  0,  0,  0,
    /* 10 */  0,  0,  0,  0,  0,  0,  0,  0,  0, 15,  0,  0,  0,  0,  0,  0,
    /* 20 */  0, 14, 20, 10,  9,  9,  9,  0,  0, 15, 20, 10,  9,  9,  9,  0,
    /* 30 */  0,  0,  0,  0, 23, 23, 19,  0,  0, 15,  0,  0,  0,  0,  0,  0,
    /* 40 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* 50 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* 60 */  9,  9,  9,  9,  9,  9, 19,  9,  9,  9,  9,  9,  9,  9, 19,  9,
    /* 70 */ 19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  9,  9, 19,  0,
    /* 80 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* 90 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* A0 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* B0 */  0,  0,  0,  0,  9,  9, 19,  0,  0,  0,  0,  0,  9,  9, 19,  0,
    /* C0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* D0 */  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    /* E0 */  0, 14,  0, 23,  0, 15,  0,  0,  0,  8,  0,  0,  0,  0,  0,  0,
    /* F0 */  0,  0,  0,  0,  0,  0,  0,  0,  0, 10,  0,  0,  0,  0,  0,  0,
};

// Only the (IX+d)/(IY+d) columns and the BIT rows are charged. The zero slots are the copy forms,
// which the exact build charges 23. No wait states are ever added here.
unsigned int cycles_xx_cb[256] = {
    //       +0  +1  +2  +3  +4  +5  +6  +7  +8  +9  +A  +B  +C  +D  +E  +F
    /* 00 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* 10 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* 20 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* 30 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* 40 */ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    /* 50 */ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    /* 60 */ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    /* 70 */ 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    /* 80 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* 90 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* A0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* B0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* C0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* D0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* E0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
    /* F0 */  0,  0,  0,  0,  0,  0, 23,  0,  0,  0,  0,  0,  0,  0, 23,  0,
};
