// The Lynx's fast memory decode: what the processor's run loop runs on, and
// nothing else, so that the run loop's sources (run_loop*.cpp), which take
// minutes to compile, depend on this header and the core alone. The banks,
// the decode rules and the machine models are in memory.h and model.h.
#pragma once

#include "z80/z80.h"

// The two latches that steer the decode, and the hardware type it switches
// on (model.h describes the types).
extern byte bank_latch;
extern byte video_latch;
extern int hw_type;

// ---- the fast decode ----------------------------------------------------------
// The same rules, evaluated per 8 KiB page whenever hw_type or a latch has
// changed: no rule splits a page (the ROM ends at 0x5FFF, the folds keep the
// low 13 bits), so an access is one page look-up. Bank contents may change
// freely; the tables hold addresses, not bytes. A page no read reaches points
// at a page of 0xFF; write slots no rule fills point at a scratch page, so a
// write is always three stores and never a branch.
constexpr unsigned DECODE_PAGES = 8;
constexpr dword DECODE_PAGE_SIZE = 0x2000;
constexpr unsigned DECODE_WRITE_SLOTS = 3;

struct DecodeTables {
    const byte* read[DECODE_PAGES];
    byte* write[DECODE_PAGES][DECODE_WRITE_SLOTS];
    // Per page: the hw_type the tables were built for, or DECODE_DIVERTED for
    // a page memory watchpoints look at (see "watching memory").
    int page_hw[DECODE_PAGES];
    int hw;   // the state the tables were built for
    byte L;
    byte W;
};
extern DecodeTables decode_tables;

// Rebuilds the tables for the current hw_type, bank_latch and video_latch.
void lynx_decode_rebuild();

// ---- watching memory ------------------------------------------------------------
// A monitor's watchpoints see every processor access to the 8 KiB pages they
// watch without a test of their own in the hot path: a watch function is
// installed with its pages, whose decode_tables.page_hw then holds
// DECODE_DIVERTED, a value hw_type never takes. The checked run loop (the one
// that runs while any watchpoint is set) and the accesses outside the run
// loop compare their page's entry with hw_type, which fails for a watched
// page and sends the access out of line to lynx_decode_slow. That reports the
// access (address and kind, before it is made) to the watch function,
// rebuilds the tables if a latch moved, and the access is then served from
// the tables as usual; accesses to other pages stay on the fast path. Whoever
// changes the fast decode must keep accesses flowing through these checks
// with their address and kind.
enum class MemAccess : unsigned char { Read, Write };
using decode_watch_fn = void (*)(dword address, MemAccess kind);
constexpr int DECODE_DIVERTED = -0x7FFFFFFF;
// Installs the watch function for `pages` (bit n: 0x2000*n to 0x2000*n+1FFF),
// or removes it with null.
void lynx_decode_watch(decode_watch_fn fn, byte pages);
void lynx_decode_slow(dword address, MemAccess kind);

// Whether `a`'s page must leave the fast path: watched, or built for another
// hw_type.
inline bool lynx_page_diverted(dword a)
{
    return decode_tables.page_hw[(a & 0xFFFF) >> 13] != hw_type;
}

// The latches and hw_type are plain globals that the models, the ROM loader,
// the snapshot loader and tests all assign; comparing three bytes per access
// is cheaper than the rules and needs no help from any of them.
inline bool lynx_decode_stale()
{
    return (decode_tables.hw != hw_type) | (decode_tables.L != bank_latch) | (decode_tables.W != video_latch);
}

inline void lynx_decode_sync(dword address, MemAccess kind)
{
    if (lynx_decode_stale()) [[unlikely]] lynx_decode_slow(address, kind);
}

// One access through the tables as they stand; the callers sync first.
inline byte decode_table_read(dword a)
{
    a &= 0xFFFF;
    return decode_tables.read[a >> 13][a & (DECODE_PAGE_SIZE - 1)];
}

inline void decode_table_write(dword a, byte v)
{
    a &= 0xFFFF;
    byte* const* slot = decode_tables.write[a >> 13];
    const dword o = a & (DECODE_PAGE_SIZE - 1);
    slot[0][o] = v;
    slot[1][o] = v;
    slot[2][o] = v;
}

inline byte lynx_fast_read(dword a)
{
    if (lynx_decode_stale() || lynx_page_diverted(a)) [[unlikely]] lynx_decode_slow(a, MemAccess::Read);
    return decode_table_read(a);
}

inline void lynx_fast_write(dword a, byte v)
{
    if (lynx_decode_stale() || lynx_page_diverted(a)) [[unlikely]] lynx_decode_slow(a, MemAccess::Write);
    decode_table_write(a, v);
}

// ---- inside the core's run loop ------------------------------------------------
// During a run the latches change only through a port write, and the run loop
// calls lynx_decode_resync when a run starts and after every port or trap
// hook. An access then only checks the diversion point: decode_tables.hw
// against hw_type, which also carries watched accesses to lynx_decode_slow.
//
// Rebuilds the tables unless they were built for the live state (a diverted
// decode_tables.hw alone is no reason).
void lynx_decode_refresh();

inline void lynx_decode_resync()
{
    if (lynx_decode_stale()) [[unlikely]] lynx_decode_refresh();
}

inline void lynx_run_sync(dword address, MemAccess kind)
{
    if (decode_tables.hw != hw_type) [[unlikely]] lynx_decode_slow(address, kind);
}

inline byte lynx_run_read(dword a)
{
    lynx_run_sync(a, MemAccess::Read);
    return decode_table_read(a);
}

inline void lynx_run_write(dword a, byte v)
{
    lynx_run_sync(a, MemAccess::Write);
    decode_table_write(a, v);
}

// The checked run loop's: watched pages too.
inline byte lynx_checked_read(dword a)
{
    if (lynx_page_diverted(a)) [[unlikely]] lynx_decode_slow(a, MemAccess::Read);
    return decode_table_read(a);
}

inline void lynx_checked_write(dword a, byte v)
{
    if (lynx_page_diverted(a)) [[unlikely]] lynx_decode_slow(a, MemAccess::Write);
    decode_table_write(a, v);
}
