// The working ROM: assembled from a set's part files into "CURRENT.ROM",
// loaded into bank0, and patched so the ROM's character output leaves through
// port 0x94 (the serial console).
//
// A machine boots the image its own process built: another vorn in the same
// folder may rebuild "CURRENT.ROM" for a different machine between our build
// and our load. The file is replaced in one step, only when its contents
// change; a set that cannot be built leaves no image to boot, never the old
// file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "report/file.h"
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

// What the last build_rom left in lynx_rom.
enum class Built { Nothing, Image, Failed };
Built built = Built::Nothing;

void enter_rompath()
{
    if (rompath[0] != '\0' && chdir(rompath) != 0)
        report_note("Couldn't change to the ROM directory");
}

// What "none" holds: nothing yet, vorn's own filler, or a file of the user's.
enum class Filler { Missing, Ours, Foreign };

Filler filler_on_disk()
{
    // Looked at without opening first: a FIFO named "none" would block the
    // open, and no special file is ours.
    struct stat st{};
    if (::stat("none", &st) != 0) return errno == ENOENT ? Filler::Missing : Filler::Foreign;
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(ROM_PART_SIZE)) return Filler::Foreign;
    const FileBytes f = read_file("none", ROM_PART_SIZE);
    if (!f.ok() || f.bytes.size() != ROM_PART_SIZE) return Filler::Foreign;
    return std::all_of(f.bytes.begin(), f.bytes.end(), [](std::uint8_t b) { return b == 0xFF; }) ? Filler::Ours
                                                                                                 : Filler::Foreign;
}

// A file named "none" that is not the filler is the user's: it is never
// overwritten, and slots named "none" take the filler from memory.
bool write_dummy()
{
    switch (filler_on_disk()) {
    case Filler::Ours: return true;
    case Filler::Foreign: {
        static bool told = false;
        if (!told)
            report_note("The file \"none\" here is not vorn's ROM filler (8 KiB of 0xFF): it is left as it is, "
                      "and the filler is taken from memory");
        told = true;
        return true;
    }
    case Filler::Missing: break;
    }
    std::memset(buffer.data(), 0xFF, ROM_PART_SIZE);
    return write_file_atomic("none", std::span<const std::uint8_t>(buffer.data(), ROM_PART_SIZE),
                             Rewrite::IfChanged)
        .empty();
}

int build_failed(const std::string& msg)
{
    built = Built::Failed;
    gui_error(msg.c_str());
    return 0;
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

    const char* const parts[ROMSET_PARTS] = {r0, r1, r2, r3, r4, r5, r6, r7};
    char msg[200];
    for (int p = 0; p < ROMSET_PARTS; ++p) {
        const char* name = parts[p] != nullptr ? parts[p] : "";
        if (std::strcmp(name, "none") == 0) {
            std::memset(lynx_rom.data() + p * ROM_PART_SIZE, 0xFF, ROM_PART_SIZE);
            continue;
        }
        // Bytes past a part's 8 KiB are not used; a longer file is named.
        const FileBytes part = read_file(name, ROM_PART_SIZE, Overlong::Cut);
        if (!part.ok()) {
            std::snprintf(msg, sizeof msg, ":( Sorry, couldn't find ROM number %d - %s", p, name);
            return build_failed(read_failure(msg, part));
        }
        if (part.bytes.size() < ROM_PART_SIZE) {
            std::snprintf(msg, sizeof msg, ":( Encountered a bad ROM size for ROM number %d, size was %d", p,
                          static_cast<int>(part.bytes.size()));
            return build_failed(msg);
        }
        if (part.cut) {
            std::printf("ROM number %d - %s is longer than 8192 bytes: only its first 8192 bytes are used\n", p,
                        name);
        }
        std::memcpy(lynx_rom.data() + p * ROM_PART_SIZE, part.bytes.data(), ROM_PART_SIZE);
    }
    const std::string why = write_file_atomic(CURRENT_ROM, lynx_rom, Rewrite::IfChanged);
    if (!why.empty()) return build_failed(":( Couldnt write the CURRENT.ROM file - duh!\n" + why);
    built = Built::Image;
    return 1;
}

int load_lynx_rom()
{
    enter_rompath();
    if (built == Built::Failed) {
        gui_error("Couldnt Load CURRENT.ROM for working\nthe ROM set could not be built; the old CURRENT.ROM "
                  "is not used");
        return 0;
    }
    if (built == Built::Image) {
        bank0 = lynx_rom;
    } else {
        // No build of our own: the file as it is.
        const FileBytes file = read_file(CURRENT_ROM, BANK_SIZE, Overlong::Cut);
        if (!file.ok()) {
            gui_error(read_failure("Couldnt Load CURRENT.ROM for working", file).c_str());
            return 0;
        }
        if (file.bytes.size() < BANK_SIZE) {
            gui_error("Found CURRENT.ROM but not the right size!");
            return 0;
        }
        std::copy(file.bytes.begin(), file.bytes.end(), bank0.begin());
    }
    // The machine type, not the hardware type, says where its ROM prints from.
    const std::int32_t at = lynx_machine_for(mc_type).console_out_at;
    if (at >= 0) std::memcpy(bank0.data() + at, CONSOLE_PATCH, sizeof CONSOLE_PATCH);
    return 1;
}

void saveCRom()
{
    File file(LYNXBOOT_FILE, "w");
    if (!file) return;
    std::FILE* f = file.get();
    std::fputs("//Hello World - these lines included from the VornSDL Table saving routine\n", f);
    std::fputs("\n//Lynx ROM\n", f);
    std::fputs("const byte LynxRom[16384] = {\n", f);
    for (unsigned i = 0; i < 0x4000; ++i) {
        std::fprintf(f, "0x%02X, ", bank0[i]);
        if ((i & 7) == 0) std::fprintf(f, "   // %04X\n", i);
    }
    std::fputs("};\n\n", f);
    file.close();
    request_run_end(RunEnd::RomDumped);
}
