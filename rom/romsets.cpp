// The table of eight ROM sets and its text file "VORNROM.CFG".
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "report/file.h"
#include "report/hooks.h"
#include "lynx/memory.h"
#include "rom/decimal.h"
#include "rom/rom.h"

std::array<std::array<char, ROMNAME_SIZE>, ROMSET_COUNT * ROMSET_PARTS> romset_files{};
std::array<std::uint8_t, ROMSET_COUNT> romset_hwtypes{};

namespace {

// Sets already reported as having no ROM files: said once per set.
std::array<bool, ROMSET_COUNT> told_empty{};

const char* const ROMCFG = "VORNROM.CFG";
const char* const EQUALS67 = "===================================================================";

void set_slot(int set, int part, const char* name)
{
    auto& slot = romset_files[static_cast<std::size_t>(set * ROMSET_PARTS + part)];
    slot.fill('\0');
    std::strncpy(slot.data(), name, ROMNAME_SIZE - 1);
}

void set_defaults(int set, const char* p0, const char* p1, const char* p2, const char* p7, int hw)
{
    set_slot(set, 0, p0);
    set_slot(set, 1, p1);
    set_slot(set, 2, p2);
    for (int part = 3; part <= 6; ++part) set_slot(set, part, "none");
    set_slot(set, 7, p7);
    romset_hwtypes[static_cast<std::size_t>(set)] = static_cast<std::uint8_t>(hw);
}

bool in_range(int v)
{
    return v >= 0 && v < ROMSET_COUNT;
}

// Reads a decimal number at text[at], or fails when at lies past the end.
bool number_at(const char* text, std::size_t len, std::size_t at, int& value)
{
    return at < len && read_decimal(text + at, value);
}

void bad_numbers()
{
    report_note("VORNROM.CFG: a line whose set, part or hardware type is not a number from 0 to 7 was ignored");
}

// `line` ends in its line end, except the last line of a file without one.
void rom_line(const char* line, bool has_end)
{
    const std::size_t len = std::strlen(line);
    if (const char* s = std::strstr(line, "SET")) {
        const std::size_t p = static_cast<std::size_t>(s - line);
        int set = -1;
        int part = -1;
        if (!number_at(line, len, p + 3, set) || !number_at(line, len, p + 7, part) || !in_range(set) ||
            !in_range(part) || p + 9 > len) {
            bad_numbers();
        } else {
            // The name runs to the end of the line, less the line end; a
            // carriage return before it goes too.
            std::string name(line + p + 9, len - (p + 9));
            if (!name.empty() && has_end) name.pop_back();
            if (!name.empty() && name.back() == '\r') name.pop_back();
            if (name.size() > ROMNAME_SIZE - 1)
                report_note("VORNROM.CFG: a ROM file name longer than 39 characters was ignored");
            else
                set_slot(set, part, name.c_str());
        }
    }
    if (const char* h = std::strstr(line, "HWTYPE")) {
        const std::size_t p = static_cast<std::size_t>(h - line);
        int set = -1;
        int type = -1;
        if (!number_at(line, len, p + 6, set) || !number_at(line, len, p + 8, type) || !in_range(set) ||
            !in_range(type))
            bad_numbers();
        else
            romset_hwtypes[static_cast<std::size_t>(set)] = static_cast<std::uint8_t>(type);
    }
}

} // namespace

void init_ROMsets()
{
    for (int set = 0; set < ROMSET_COUNT; ++set)
        for (int part = 0; part < ROMSET_PARTS; ++part) set_slot(set, part, "none");
    romset_hwtypes.fill(0);
    init_ROMdefaults();
}

void init_ROMdefaults()
{
    set_defaults(0, "lynx48-1.rom", "lynx48-2.rom", "none", "none", 0);
    set_defaults(1, "lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom", "none", 1);
    set_defaults(2, "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom", "none", 2);
    set_defaults(3, "lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom", "dosrom.rom", 1);
    set_defaults(4, "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom", "dosrom.rom", 2);
}

void saveROMconfigfile()
{
    std::string text = std::string(EQUALS67) + "\nVORNSDL rom configuration file\n" + EQUALS67 + "\n";
    char line[80];
    for (int set = 0; set < ROMSET_COUNT; ++set) {
        for (int part = 0; part < ROMSET_PARTS; ++part) {
            std::snprintf(line, sizeof line, "SET%1dROM%1d=%s\n", set, part,
                          romset_files[static_cast<std::size_t>(set * ROMSET_PARTS + part)].data());
            text += line;
        }
        std::snprintf(line, sizeof line, "HWTYPE%1d=%1d\n", set, romset_hwtypes[static_cast<std::size_t>(set)]);
        text += line;
    }
    const std::string why = write_file_atomic(ROMCFG, text, Rewrite::IfChanged);
    if (!why.empty()) gui_error(("Cannot open ROM Config file for writing\n" + why).c_str());
}

int loadROMconfigfile()
{
    const FileBytes file = read_file(ROMCFG, CONFIG_FILE_LIMIT);
    if (!file.ok()) {
        // A missing file is the first start: it is written from the defaults.
        const char* msg = "could not open ROM Config file for reading";
        gui_error(file.errnum == ENOENT ? msg : read_failure(msg, file).c_str());
        return 0;
    }
    // Lines in pieces of at most 199 characters, each handled as a line.
    const std::string_view text = file.text();
    char line[200];
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t len = 0;
        while (len < sizeof line - 1 && pos + len < text.size())
            if (text[pos + len++] == '\n') break;
        text.copy(line, len, pos);
        line[len] = '\0';
        pos += len;
        rom_line(line, line[len - 1] == '\n' || pos < text.size());
    }
    return 1;
}

void reset_rom()
{
    for (auto& slot : romset_files) slot.fill('\0');
    romset_hwtypes.fill(0);
    told_empty.fill(false);
    std::strcpy(rompath, ".");
    rom_fallback_dir.clear();
}

void load_romset(int set)
{
    if (!in_range(set)) {
        report_note("There is no ROM set with that number (0 to 7)");
        return;
    }
    const auto name = [set](int part) {
        return romset_files[static_cast<std::size_t>(set * ROMSET_PARTS + part)].data();
    };
    // A set of fillers only builds a ROM of 0xFF: a machine that runs
    // nothing. Say so once per set, since nothing else will.
    bool empty = true;
    for (int part = 0; part < ROMSET_PARTS; ++part) empty = empty && std::strcmp(name(part), "none") == 0;
    auto& told = told_empty[static_cast<std::size_t>(set)];
    if (empty && !told) {
        told = true;
        std::printf("ROM set %d has no ROM files (all its parts are \"none\"): name its part files in "
                    "VORNROM.CFG (SET%dROM0=... up to SET%dROM7=...) and put them in the working directory\n",
                    set, set, set);
    }
    // A user's own part files always win: the fallback folder stands in only
    // for a set none of whose files is in the working directory.
    std::array<std::string, ROMSET_PARTS> paths;
    bool any_here = false;
    std::error_code ec;
    for (int part = 0; part < ROMSET_PARTS; ++part) {
        paths[static_cast<std::size_t>(part)] = name(part);
        if (std::strcmp(name(part), "none") != 0 && std::filesystem::exists(name(part), ec)) any_here = true;
    }
    if (!any_here && !rom_fallback_dir.empty()) {
        for (int part = 0; part < ROMSET_PARTS; ++part) {
            if (std::strcmp(name(part), "none") == 0) continue;
            const std::filesystem::path there = std::filesystem::path(rom_fallback_dir) / name(part);
            if (std::filesystem::exists(there, ec)) paths[static_cast<std::size_t>(part)] = there.string();
        }
    }
    build_rom(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(), paths[4].c_str(),
              paths[5].c_str(), paths[6].c_str(), paths[7].c_str(), ".");
    hw_type = romset_hwtypes[static_cast<std::size_t>(set)];
}
