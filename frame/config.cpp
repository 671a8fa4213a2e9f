// "VORNCONF.CFG". Reading hands every key found to its setter. The speed and
// machine are put in force as they are read and the file is written once,
// after the last key, with everything read: a file half applied (the speed
// read, the machine not yet) is never written, and another vorn starting in
// the same folder never reads one. Every write replaces the file in one step
// and leaves it untouched when it would not change.
#include "frame/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "report/file.h"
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
    bool saves; // a setter that records the file: applied here, saved once at the end
};

void speed_read(int x) { apply_speed(x); }
void machine_read(int x) { apply_machine(x); }

// Tested in this order, each on its own: one piece can match several.
const Key keys[] = {
    {"emu_speed=", speed_read, true},
    {"memmap_bankno=", set_memmap_bankno, false},
    {"show_memmap=", set_show_memmap, false},
    {"show_status=", set_show_status, false},
    {"show_sysvars=", set_show_sysvars, false},
    {"emu_display=", set_display, false},
    {"display_w=", nullptr, false},
    {"display_h=", nullptr, false},
    {"SoundEnable=", set_SoundEnable, false},
    {"mc_type=", machine_read, true},
};

// Applies the keys of one piece; true when one of them records the file.
bool apply_piece(const std::string& piece)
{
    bool saves = false;
    for (const Key& k : keys) {
        const char* at = std::strstr(piece.c_str(), k.text);
        if (at == nullptr) continue;
        int value = 0;
        if (read_decimal(at + std::strlen(k.text), value) && k.setter != nullptr) {
            k.setter(value);
            saves = saves || k.saves;
        }
    }
    return saves;
}

} // namespace

namespace {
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

std::string config_text()
{
    std::string text;
    char line[80];
    const auto add = [&](const char* format, int value) {
        std::snprintf(line, sizeof line, format, value);
        text += line;
    };
    text = std::string(EQUALS67) + "\nVORNSDL configuration file\n" + EQUALS67 + "\n";
    add("emu_speed= %6d\t\t#emulator speed\n", emu_speed);
    add("show_memmap= %6d\n", show_memmap);
    add("show_status= %6d\n", show_status);
    add("show_sysvars= %6d\n", show_sysvars);
    add("memmap_bankno= %6d\n", memmap_bankno);
    add("emu_display= %6d\n", emu_display);
    add("SoundEnable= %6d\n", sound_for_run ? sound_configured : SoundEnable);
    add("mc_type= %6d\t\t#machine type\n", mc_type);
    return text;
}

void saveconfigfile()
{
    const std::string why = write_file_atomic(CONFIG_FILE, config_text(), Rewrite::IfChanged);
    if (!why.empty()) gui_error(("Cannot open VORN Configuration File for writing\n" + why).c_str());
}

void reset_config()
{
    show_memmap = show_status = show_sysvars = memmap_bankno = emu_display = 0;
    sound_for_run = false;
    sound_configured = 0;
}

int loadconfigfile()
{
    const FileBytes file = read_file(CONFIG_FILE, CONFIG_FILE_LIMIT);
    if (!file.ok()) {
        // A missing file is the first start: it is written from the defaults.
        gui_error(file.errnum == ENOENT
                      ? "could not open COnfig for reading"
                      : read_failure("could not open COnfig for reading", file).c_str());
        return 0;
    }
    const std::string_view contents = file.text();
    bool saves = false;
    std::size_t pos = 0;
    while (pos < contents.size()) {
        std::size_t len = 0;
        while (len < PIECE && pos + len < contents.size()) {
            ++len;
            if (contents[pos + len - 1] == '\n') break;
        }
        saves = apply_piece(std::string(contents.substr(pos, len))) || saves;
        pos += len;
    }
    if (saves) saveconfigfile();
    return 1;
}
