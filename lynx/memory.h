// Lynx memory: the five 64 KiB banks, the two latches that steer the decode,
// and the hardware type the decode switches on.
#pragma once

#include <array>
#include <cstddef>

#include "lynx/decode.h"
#include "lynx/model.h"
#include "z80/z80.h"

constexpr std::size_t BANK_SIZE = 0x10000;
using Bank = std::array<byte, BANK_SIZE>;

extern Bank bank0;      // ROM (and the whole memory of the flat machine)
extern Bank bank1;      // user RAM
extern Bank bank2;      // video RAM (48K, 96K); second RAM bank (128K)
extern Bank bank3;      // video RAM (48K, 96K)
extern Bank bank4;      // spare
extern Bank lynx_rom;   // assembly area of the working ROM
extern Bank z80ports_in;
extern Bank z80ports_out;

// Every bank and port table cleared, both latches 0, machine and hardware
// type 0, and the decode built for that state.
void reset_memory();

void zapmem();
// bank0..bank4 by number, as a memory viewer names them; null for any other.
Bank* bank_by_number(int b_no);
void get_memscan(int b_no, int m_start, char* mscan);
// Writes bank0..bank3 to mem0.dmp..mem3.dmp. A file that cannot be written
// is skipped (its old contents stay) and the others are still written.
// Returns how many were skipped; `why`, when given, receives
// "mem1.dmp: reason" for each, joined by "; " and cut to fit.
int save_memdump(std::span<char> why = {});

// ---- the decode -----------------------------------------------------------
// Written rule by rule, in the order the hardware gives priority, so that a
// faster table-driven decode can be proved equal to it. Nothing here
// allocates or calls out; the core's hooks are thin wrappers around these.

// 16 KiB video blocks: only address bit 14 and the low 13 bits select, so each
// 8 KiB half shows up four times.  a = x1x? ?..  -> 0xC000 + low13, else 0xA000.
constexpr dword video_offset(dword a)
{
    return ((a & 0x4000) ? 0xC000u : 0xA000u) + (a & 0x1FFF);
}

// 48K user RAM folded the same way, but onto 0x8000/0x6000.
constexpr dword ram48_offset(dword a)
{
    return ((a & 0x4000) ? 0x6000u : 0x8000u) + (a & 0x1FFF);
}

// Where the processor reads `a` from under the latches as they stand: a
// bank and the offset in it, or no bank at all (it reads FF).
struct ReadSource {
    Bank* bank = nullptr;
    dword offset = 0;
};

inline ReadSource decode_rule_source(MemoryDecode d, dword a)
{
    a &= 0xFFFF;
    const byte L = bank_latch;
    const byte W = video_latch;
    switch (d) {
    case MemoryDecode::Flat:
        return {&bank0, a};
    case MemoryDecode::Lynx128:
        if (!(L & 0x08) && a <= 0x5FFF) return {&bank0, a}; // L xxxx0xxx: ROM low
        if (L & 0x02) return {&bank2, a};                    // L xxxxxx1x: bank 2
        if (L & 0x04) return {};                             // L xxxxx1xx: nothing
        return {&bank1, a};
    case MemoryDecode::Lynx48:
    case MemoryDecode::Lynx96:
        break;
    }
    if (!(L & 0x10) && a <= 0x5FFF) return {&bank0, a};      // L xxx0xxxx: ROM
    if (!(L & 0x20))                                          // L xx0xxxxx: user RAM
        return {&bank1, d == MemoryDecode::Lynx96 ? a : ram48_offset(a)};
    if (!(L & 0x40)) return {};                               // L x0xxxxxx: no video read
    if (!(W & 0x04)) return {&bank2, video_offset(a)};       // W xxxxx0xx: bank 2 on
    if (!(W & 0x08)) return {&bank3, video_offset(a)};       // W xxxx0xxx: bank 3 on
    return {};
}

inline byte decode_rule_read(MemoryDecode d, dword a)
{
    const ReadSource s = decode_rule_source(d, a);
    return s.bank != nullptr ? (*s.bank)[s.offset] : 0xFF;
}

inline void decode_rule_write(MemoryDecode d, dword a, byte v)
{
    a &= 0xFFFF;
    const byte L = bank_latch;
    const byte W = video_latch;
    switch (d) {
    case MemoryDecode::Flat:
        if (a >= 0x4000) bank0[a] = v; // the low 16 KiB is ROM
        return;
    case MemoryDecode::Lynx128:
        if (!(L & 0x80)) bank1[a] = v; // L 0xxxxxxx: bank 1
        if (L & 0x40) bank2[a] = v;    // L x1xxxxxx: bank 2
        return;
    case MemoryDecode::Lynx48:
    case MemoryDecode::Lynx96:
        break;
    }
    if (!(L & 0x01)) {                 // L xxxxxxx0: user RAM, also under the ROM
        if (d == MemoryDecode::Lynx96) bank1[a] = v;
        else bank1[ram48_offset(a)] = v;
    }
    if ((L & 0x02) && !(W & 0x04)) bank2[video_offset(a)] = v; // L xxxxxx1x, W xxxxx0xx
    if ((L & 0x04) && !(W & 0x08)) bank3[video_offset(a)] = v; // L xxxxx1xx, W xxxx0xxx
}

// Whether the processor reads `a` from the ROM under the latches as they
// stand: a write there would not be seen.
inline bool decode_rule_rom(MemoryDecode d, dword a)
{
    a &= 0xFFFF;
    switch (d) {
    case MemoryDecode::Flat: return a < 0x4000;
    case MemoryDecode::Lynx128: return !(bank_latch & 0x08) && a <= 0x5FFF;
    case MemoryDecode::Lynx48:
    case MemoryDecode::Lynx96: break;
    }
    return !(bank_latch & 0x10) && a <= 0x5FFF;
}

// The rules of the machine in force.
inline byte lynx_decode_read(dword a)
{
    return decode_rule_read(lynx_model().decode, a);
}

// The bank (0-4) the processor reads `a` from now, or -1 when it reads none.
int lynx_read_bank(dword a);

inline void lynx_decode_write(dword a, byte v)
{
    decode_rule_write(lynx_model().decode, a, v);
}

inline bool lynx_decode_rom(dword a)
{
    return decode_rule_rom(lynx_model().decode, a);
}

