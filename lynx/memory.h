// Lynx memory: the five 64 KiB banks, the two latches that steer the decode,
// and the hardware type the decode switches on.
#pragma once

#include <array>
#include <cstddef>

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

extern byte bank_latch;
extern byte video_latch;

extern int hw_type;     // 0 = 48K, 1 = 96K, 2 = 128K, 3 and 4 decode as 128K, 5 = flat
extern int mc_type;     // selected machine: the ROM set index 0..7

void zapmem();
void get_memscan(int b_no, int m_start, char* mscan);
void save_memdump();
