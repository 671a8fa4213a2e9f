// ROM sets (eight named sets of eight 8 KiB parts) and the working ROM image
// "CURRENT.ROM" that the selected set is assembled into.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int ROMSET_COUNT = 8;
constexpr int ROMSET_PARTS = 8;
constexpr int ROMNAME_SIZE = 40; // 39 characters and the terminating zero
constexpr std::size_t ROM_PART_SIZE = 0x2000;

extern std::array<std::array<char, ROMNAME_SIZE>, ROMSET_COUNT * ROMSET_PARTS> romset_files;
extern std::array<std::uint8_t, ROMSET_COUNT> romset_hwtypes;
extern char rompath[200];
// A folder of ROM part files to use when the working directory holds none of
// the selected set's own files (the installed free firmware); empty: none.
extern std::string rom_fallback_dir;

// The set table empty (before init_ROMsets), the ROM path ".", no fallback
// folder, and no empty set reported yet.
void reset_rom();

void init_ROMsets();
void init_ROMdefaults();
void saveROMconfigfile();
int loadROMconfigfile();
void load_romset(int set);

int build_rom(const char* r0, const char* r1, const char* r2, const char* r3, const char* r4,
              const char* r5, const char* r6, const char* r7, const char* rpath);
void create_dummy_rom();
int load_lynx_rom();
void saveCRom();

// The name saveCRom writes on this host (no drive letters here).
constexpr const char* LYNXBOOT_FILE = "LynxBoot.c";
