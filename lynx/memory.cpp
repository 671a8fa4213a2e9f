#include "lynx/memory.h"

#include <cstdio>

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

int hw_type = 0;
int mc_type = 0;

dword Z80_RDMEM(dword address)
{
    return lynx_decode_read(address);
}

void Z80_WRMEM(dword address, byte value)
{
    lynx_decode_write(address, value);
}

void zapmem()
{
    for (std::size_t i = 0x8000; i < BANK_SIZE; ++i) bank2[i] = 0;
}

static Bank* bank_by_number(int b_no)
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
    const unsigned start = static_cast<unsigned>(m_start) & 0xFFFF;
    for (unsigned i = 0; i < 256; ++i)
        mscan[i] = static_cast<char>((*b)[(start + i) & 0xFFFF]);
}

void save_memdump()
{
    static const char* const names[4] = {"mem0.dmp", "mem1.dmp", "mem2.dmp", "mem3.dmp"};
    for (int n = 0; n < 4; ++n) {
        std::FILE* f = std::fopen(names[n], "wb");
        if (f == nullptr) continue; // a dump that cannot be written is skipped quietly
        std::fwrite(bank_by_number(n)->data(), 1, BANK_SIZE, f);
        std::fclose(f);
    }
}
