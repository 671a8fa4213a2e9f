// "VORNCONF.CFG". Reading hands every key found to its setter; the speed and
// machine setters rewrite the file themselves, so the reader works on a copy
// of the contents taken before the first setter runs.
#include "frame/config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "report/hooks.h"
#include "lynx/memory.h"
#include "rom/decimal.h"

int show_memmap = 0;
int show_status = 0;
int show_sysvars = 0;
int memmap_bankno = 0;
int emu_display = 0;

namespace {

const char* const CONFIG_FILE = "VORNCONF.CFG";
const char* const EQUALS67 = "===================================================================";
constexpr std::size_t PIECE = 199; // a longer line is read as several pieces

struct Key {
    const char* text;
    void (*setter)(int);
};

// Tested in this order, each on its own: one piece can match several.
const Key keys[] = {
    {"emu_speed=", set_speed},
    {"memmap_bankno=", set_memmap_bankno},
    {"show_memmap=", set_show_memmap},
    {"show_status=", set_show_status},
    {"show_sysvars=", set_show_sysvars},
    {"emu_display=", set_display},
    {"display_w=", nullptr},
    {"display_h=", nullptr},
    {"SoundEnable=", set_SoundEnable},
    {"mc_type=", set_machine},
};

void apply_piece(const std::string& piece)
{
    for (const Key& k : keys) {
        const char* at = std::strstr(piece.c_str(), k.text);
        if (at == nullptr) continue;
        int value = 0;
        if (read_decimal(at + std::strlen(k.text), value) && k.setter != nullptr) k.setter(value);
    }
}

} // namespace

namespace {
bool keep_file = false;
bool sound_for_run = false;
int sound_configured = 0; // SoundEnable as the run found it
}

void config_sound_for_run(bool on)
{
    if (on == sound_for_run) return;
    sound_for_run = on;
    if (on) {
        sound_configured = SoundEnable;
        SoundEnable = 1;
    } else {
        SoundEnable = sound_configured;
    }
}

void config_keep_file(bool keep)
{
    keep_file = keep;
}

void saveconfigfile()
{
    if (keep_file) return;
    std::FILE* f = std::fopen(CONFIG_FILE, "w");
    if (f == nullptr) {
        gui_error("Cannot open VORN Configuration File for writing");
        return;
    }
    std::fprintf(f, "%s\nVORNSDL configuration file\n%s\n", EQUALS67, EQUALS67);
    std::fprintf(f, "emu_speed= %6d\t\t#emulator speed\n", emu_speed);
    std::fprintf(f, "show_memmap= %6d\n", show_memmap);
    std::fprintf(f, "show_status= %6d\n", show_status);
    std::fprintf(f, "show_sysvars= %6d\n", show_sysvars);
    std::fprintf(f, "memmap_bankno= %6d\n", memmap_bankno);
    std::fprintf(f, "emu_display= %6d\n", emu_display);
    std::fprintf(f, "SoundEnable= %6d\n", sound_for_run ? sound_configured : SoundEnable);
    std::fprintf(f, "mc_type= %6d\t\t#machine type\n", mc_type);
    std::fclose(f);
}

void reset_config()
{
    show_memmap = show_status = show_sysvars = memmap_bankno = emu_display = 0;
    keep_file = false;
}

int loadconfigfile()
{
    std::FILE* f = std::fopen(CONFIG_FILE, "r");
    if (f == nullptr) {
        gui_error("could not open COnfig for reading");
        return 0;
    }
    std::string contents;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) contents.append(chunk, got);
    std::fclose(f);

    std::size_t pos = 0;
    while (pos < contents.size()) {
        std::size_t len = 0;
        while (len < PIECE && pos + len < contents.size()) {
            ++len;
            if (contents[pos + len - 1] == '\n') break;
        }
        apply_piece(contents.substr(pos, len));
        pos += len;
    }
    return 1;
}
