/*
 * Owns the banks and latches and turns hw_type, bank_latch and video_latch into the page tables
 * that every processor access goes through. lynx_decode_rebuild takes a state's pages from a small
 * cache or works them out from the model's decode rules, then keys the tables with that state and
 * marks the watched pages as diverted. lynx_decode_slow is where stale or watched accesses land:
 * it reports watched ones to the monitor's hook and rebuilds whenever the keys no longer match.
 * The remaining functions reset, clear, inspect and dump the banks.
 */
#include "report/file.h"
#include "lynx/memory.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <initializer_list>
#include <string>

Bank bank0{};
Bank bank1{};
Bank bank2{};
Bank bank3{};
Bank bank4{};
Bank lynx_rom{};
Bank z80ports_in{};
Bank z80ports_out{};

byte bank_latch = 0;
byte video_latch = 0;

// ---- the fast decode ----------------------------------------------------------
DecodeTables decode_tables{};

namespace {

constexpr std::array<byte, DECODE_PAGE_SIZE> make_ff_page()
{
    std::array<byte, DECODE_PAGE_SIZE> p{};
    for (byte& b : p) b = 0xFF;
    return p;
}
constexpr std::array<byte, DECODE_PAGE_SIZE> ff_page = make_ff_page();
// Unfilled write slots point here, so writes that no rule takes land here and are never read back.
std::array<byte, DECODE_PAGE_SIZE> scratch_page{};

// Where the page holding address a starts, under each mapping: every address
// of a page maps to that start plus its low 13 bits.
byte* linear(Bank& b, dword a) { return b.data() + a; }
byte* ram48(dword a) { return bank1.data() + ram48_offset(a); }
byte* video(Bank& b, dword a) { return b.data() + video_offset(a); }

} // namespace

// The hw_type the tables describe.
static int decode_built_hw = 0;
// The hook and its page mask change only through lynx_decode_watch, which rebuilds so that page_hw
// matches them.
static decode_watch_fn decode_watch_hook = nullptr;
static byte decode_watched_pages = 0;

namespace {
// The pages of the last few states built: a program that draws on the
// screen goes back and forth between a handful of latch values, often
// thousands of times a second, and copying a state's pages back is cheaper
// than working out its rules again. The banks never move, so a state's
// pages stay right for as long as the process lives.
struct DecodeCacheEntry {
    bool used = false;
    int hw = 0;
    byte L = 0;
    byte W = 0;
    const byte* read[DECODE_PAGES] = {};
    byte* write[DECODE_PAGES][DECODE_WRITE_SLOTS] = {};
};
// Replaced round-robin: with eight states in use, a ninth new state overwrites the entry written
// longest ago.
std::array<DecodeCacheEntry, 8> decode_cache{};
unsigned decode_cache_next = 0; // the entry the next new state replaces

// A cache hit passes through here as well, so page_hw always reflects the watched pages as they
// are now, not as they were when the entry was stored.
void finish_rebuild(int hw, byte L, byte W)
{
    decode_tables.hw = hw;
    for (unsigned page = 0; page < DECODE_PAGES; ++page)
        decode_tables.page_hw[page] = (decode_watched_pages >> page & 1) != 0 ? DECODE_DIVERTED : hw;
    decode_built_hw = hw;
    decode_tables.L = L;
    decode_tables.W = W;
}
} // namespace

void lynx_decode_rebuild()
{
    const int hw = hw_type;
    const byte L = bank_latch;
    const byte W = video_latch;
    for (const DecodeCacheEntry& e : decode_cache)
        if (e.used && e.hw == hw && e.L == L && e.W == W) {
            std::copy(std::begin(e.read), std::end(e.read), std::begin(decode_tables.read));
            std::copy(&e.write[0][0], &e.write[0][0] + DECODE_PAGES * DECODE_WRITE_SLOTS, &decode_tables.write[0][0]);
            finish_rebuild(hw, L, W);
            return;
        }
    // A state not in the cache is worked out page by page; each page's read starts at the 0xFF
    // page and its writes start empty.
    const MemoryDecode d = lynx_model_for(hw).decode;
    for (unsigned page = 0; page < DECODE_PAGES; ++page) {
        const dword a = page * DECODE_PAGE_SIZE;
        const byte* read = ff_page.data();
        byte* writes[DECODE_WRITE_SLOTS] = {};
        unsigned n = 0;
        switch (d) {
        case MemoryDecode::Flat:
            read = linear(bank0, a);
            // Flat ignores both latches; pages 0 and 1 (below 0x4000) take no write, so their
            // writes land on the scratch page.
            if (a >= 0x4000) writes[n++] = linear(bank0, a);
            break;
        case MemoryDecode::Lynx128:
            // For example, with L = 0x08, page 0 skips bank0, and because bit 0x02 is clear and
            // bit 0x04 is clear it reads bank1.
            if (!(L & 0x08) && a <= 0x5FFF) read = linear(bank0, a);
            else if (L & 0x02) read = linear(bank2, a);
            else if (!(L & 0x04)) read = linear(bank1, a);
            if (!(L & 0x80)) writes[n++] = linear(bank1, a);
            if (L & 0x40) writes[n++] = linear(bank2, a);
            break;
        case MemoryDecode::Lynx48:
        case MemoryDecode::Lynx96: {
            // The two models differ only in where user RAM sits: Lynx96 maps bank1 linearly,
            // Lynx48 through ram48_offset.
            byte* const user = d == MemoryDecode::Lynx96 ? linear(bank1, a) : ram48(a);
            if (!(L & 0x10) && a <= 0x5FFF) read = linear(bank0, a);
            else if (!(L & 0x20)) read = user;
            else if (!(L & 0x40)) read = ff_page.data();
            else if (!(W & 0x04)) read = video(bank2, a);
            else if (!(W & 0x08)) read = video(bank3, a);
            // At most three writes fill here (user, bank2, bank3), which is exactly
            // DECODE_WRITE_SLOTS.
            if (!(L & 0x01)) writes[n++] = user;
            if ((L & 0x02) && !(W & 0x04)) writes[n++] = video(bank2, a);
            if ((L & 0x04) && !(W & 0x08)) writes[n++] = video(bank3, a);
            break;
        }
        }
        decode_tables.read[page] = read;
        for (unsigned s = 0; s < DECODE_WRITE_SLOTS; ++s)
            decode_tables.write[page][s] = s < n ? writes[s] : scratch_page.data();
    }
    // Only freshly worked-out states are stored; the cache hit above returned before this point.
    DecodeCacheEntry& e = decode_cache[decode_cache_next];
    decode_cache_next = (decode_cache_next + 1) % decode_cache.size();
    e.used = true;
    e.hw = hw;
    e.L = L;
    e.W = W;
    std::copy(std::begin(decode_tables.read), std::end(decode_tables.read), std::begin(e.read));
    std::copy(&decode_tables.write[0][0], &decode_tables.write[0][0] + DECODE_PAGES * DECODE_WRITE_SLOTS, &e.write[0][0]);
    finish_rebuild(hw, L, W);
}

void lynx_decode_watch(decode_watch_fn fn, byte pages)
{
    decode_watch_hook = fn;
    // Removing the hook with null also clears the mask, so no page stays diverted once the hook is
    // gone.
    decode_watched_pages = fn != nullptr ? pages : 0;
    lynx_decode_rebuild();
}

void lynx_decode_refresh()
{
    // decode_built_hw is compared instead of decode_tables.hw, so the diverted marks on watched
    // pages alone never trigger a rebuild.
    if (decode_built_hw != hw_type || decode_tables.L != bank_latch || decode_tables.W != video_latch)
        lynx_decode_rebuild();
}

void lynx_decode_slow(dword address, MemAccess kind)
{
    // An access that is not watched reaches here only because the tables are stale, so a rebuild
    // is all it needs.
    if (decode_watch_hook == nullptr || (decode_watched_pages >> ((address & 0xFFFF) >> 13) & 1) == 0) {
        lynx_decode_rebuild();
        return;
    }
    decode_watch_hook(address & 0xFFFF, kind);
    // The watch hook may have changed a latch or hw_type; the access is then served from tables
    // rebuilt for that new state.
    if (decode_built_hw != hw_type || decode_tables.L != bank_latch || decode_tables.W != video_latch)
        lynx_decode_rebuild();
}

// Built before first use for the state the globals start in, so that the
// tables always describe the state they are keyed with.
static const bool decode_tables_built = (lynx_decode_rebuild(), true);

dword Z80_RDMEM(dword address)
{
    return lynx_fast_read(address);
}

void Z80_WRMEM(dword address, byte value)
{
    lynx_fast_write(address, value);
}

void reset_memory()
{
    // The cached pages stay valid after this, because they hold bank addresses and not bank
    // contents.
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4, &lynx_rom, &z80ports_in, &z80ports_out}) b->fill(0);
    bank_latch = 0;
    video_latch = 0;
    hw_type = 0;
    mc_type = 0;
    lynx_decode_rebuild();
}

void zapmem()
{
    for (std::size_t i = 0x8000; i < BANK_SIZE; ++i) bank2[i] = 0;
}

int lynx_read_bank(dword a)
{
    // Maps the bank that the model's rule names for a back to its number 0 to 4, or -1 when it is
    // none of them.
    const Bank* bank = decode_rule_source(lynx_model().decode, a).bank;
    for (int b = 0; b <= 4; ++b)
        if (bank != nullptr && bank == bank_by_number(b)) return b;
    return -1;
}

Bank* bank_by_number(int b_no)
{
    switch (b_no) {
    case 0: return &bank0;
    case 1: return &bank1;
    case 2: return &bank2;
    case 3: return &bank3;
    case 4: return &bank4;
    default: return nullptr;
    }
}

void get_memscan(int b_no, int m_start, char* mscan)
{
    const Bank* b = bank_by_number(b_no);
    if (b == nullptr || mscan == nullptr) return;
    // The 256 bytes wrap at 0xFFFF, so a start of 0xFFF0 reads 16 bytes and then continues from 0.
    const unsigned start = static_cast<unsigned>(m_start) & 0xFFFF;
    for (unsigned i = 0; i < 256; ++i)
        mscan[i] = static_cast<char>((*b)[(start + i) & 0xFFFF]);
}

int save_memdump(std::span<char> why)
{
    static const char* const names[4] = {"mem0.dmp", "mem1.dmp", "mem2.dmp", "mem3.dmp"};
    std::string failed;
    int skipped = 0;
    // Banks 0 to 3 are dumped; a failure does not stop the rest, and each failed name with its
    // reason joins the message, for example two failures give "mem1.dmp: …; mem3.dmp: …".
    for (int n = 0; n < 4; ++n) {
        const std::string reason = write_file_atomic(names[n], *bank_by_number(n));
        if (reason.empty()) continue;
        ++skipped;
        failed += (failed.empty() ? "" : "; ") + std::string(names[n]) + ": " + reason;
    }
    // snprintf cuts the joined message to fit why, and an empty failure list leaves an empty
    // string.
    if (!why.empty()) std::snprintf(why.data(), why.size(), "%s", failed.c_str());
    return skipped;
}
