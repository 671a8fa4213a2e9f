// The working ROM: assembled from a set's part files into "CURRENT.ROM",
// loaded into bank0, and patched so the ROM's character output leaves through
// port 0x94 (the serial console).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "report/hooks.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "rom/rom.h"

char rompath[200] = ".";
std::string rom_fallback_dir;

namespace {

Bank buffer{};

const char* const CURRENT_ROM = "CURRENT.ROM";

void enter_rompath()
{
    if (rompath[0] != '\0' && chdir(rompath) != 0)
        gui_error("Couldn't change to the ROM directory");
}

bool write_dummy()
{
    std::memset(buffer.data(), 0xFF, ROM_PART_SIZE);
    std::FILE* f = std::fopen("none", "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(buffer.data(), 1, ROM_PART_SIZE, f) == ROM_PART_SIZE;
    return std::fclose(f) == 0 && ok;
}

// OUT (0x94),A ; RET over the ROM's character-output routine.
constexpr byte CONSOLE_PATCH[3] = {0xD3, 0x94, 0xC9};

} // namespace

void create_dummy_rom()
{
    if (!write_dummy()) gui_error(":( Couldnt write the Dummy ROM file - duh!");
}

int build_rom(const char* r0, const char* r1, const char* r2, const char* r3, const char* r4,
              const char* r5, const char* r6, const char* r7, const char* rpath)
{
    std::snprintf(rompath, sizeof rompath, "%s", rpath != nullptr ? rpath : ".");
    enter_rompath();
    if (!write_dummy()) gui_error(":( Couldnt write the Dummy ROM file - duh!");

    std::FILE* out = std::fopen(CURRENT_ROM, "wb");
    if (out == nullptr) {
        gui_error(":( Couldn't open up the CURRENT.ROM file");
        return 0;
    }
    const char* const parts[ROMSET_PARTS] = {r0, r1, r2, r3, r4, r5, r6, r7};
    char msg[200];
    for (int p = 0; p < ROMSET_PARTS; ++p) {
        const char* name = parts[p] != nullptr ? parts[p] : "";
        std::FILE* in = std::fopen(name, "rb");
        if (in == nullptr) {
            std::fclose(out);
            std::snprintf(msg, sizeof msg, ":( Sorry, couldn't find ROM number %d - %s", p, name);
            gui_error(msg);
            return 0;
        }
        const std::size_t got = std::fread(buffer.data(), 1, ROM_PART_SIZE, in);
        std::fclose(in);
        if (got < ROM_PART_SIZE) {
            std::fclose(out);
            std::snprintf(msg, sizeof msg, ":( Encountered a bad ROM size for ROM number %d, size was %d", p,
                          static_cast<int>(got));
            gui_error(msg);
            return 0;
        }
        std::memcpy(lynx_rom.data() + p * ROM_PART_SIZE, buffer.data(), ROM_PART_SIZE);
    }
    const bool written = std::fwrite(lynx_rom.data(), 1, BANK_SIZE, out) == BANK_SIZE;
    if (std::fclose(out) != 0 || !written) {
        gui_error(":( Couldnt write the CURRENT.ROM file - duh!");
        return 0;
    }
    return 1;
}

int load_lynx_rom()
{
    enter_rompath();
    std::FILE* f = std::fopen(CURRENT_ROM, "rb");
    if (f == nullptr) {
        gui_error("Couldnt Load CURRENT.ROM for working");
        return 0;
    }
    const std::size_t got = std::fread(buffer.data(), 1, BANK_SIZE, f);
    std::fclose(f);
    if (got < BANK_SIZE) {
        gui_error("Found CURRENT.ROM but not the right size!");
        return 0;
    }
    bank0 = buffer;
    // The machine type, not the hardware type, says where its ROM prints from.
    const std::int32_t at = lynx_machine_for(mc_type).console_out_at;
    if (at >= 0) std::memcpy(bank0.data() + at, CONSOLE_PATCH, sizeof CONSOLE_PATCH);
    return 1;
}

void saveCRom()
{
    std::FILE* f = std::fopen(LYNXBOOT_FILE, "w");
    if (f == nullptr) return;
    std::fputs("//Hello World - these lines included from the VornSDL Table saving routine\n", f);
    std::fputs("\n//Lynx ROM\n", f);
    std::fputs("const byte LynxRom[16384] = {\n", f);
    for (unsigned i = 0; i < 0x4000; ++i) {
        std::fprintf(f, "0x%02X, ", bank0[i]);
        if ((i & 7) == 0) std::fprintf(f, "   // %04X\n", i);
    }
    std::fputs("};\n\n", f);
    std::fclose(f);
    request_run_end(RunEnd::RomDumped);
}
