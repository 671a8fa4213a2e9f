// The tape deck behind the trapped load routines.
#include "tape/tapedeck.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "lynx/memory.h"
#include "lynx/model.h"
#include "report/file.h"
#include "report/hooks.h"
#include "tape/rawtape.h"
#include "tape/tap.h"

namespace {

// A queued file, with its bytes when they were read already (a pipe named
// on the command line gives them only once).
struct Queued {
    std::string path;
    std::optional<FileBytes> file;
};
std::deque<Queued> deck;

constexpr word BASIC_END = 0x61FC;
constexpr word ROM_LOAD_DONE = 0x0CFB;

// Nothing loaded: the ROM goes on as after loading what memory holds.
void resume_without_load()
{
    const word end = static_cast<word>(bank1[BASIC_END] | (bank1[BASIC_END + 1] << 8));
    z80_set_reg(Z80_REG_HL, end);
    z80_set_reg(Z80_REG_DE, 0);
    z80_set_reg(Z80_REG_PC, ROM_LOAD_DONE);
}

void refuse(const std::string& why)
{
    report_note(why.c_str());
    resume_without_load();
}

// Loads `path`, read with its name when it starts with a quote. A file that
// is there but refused has been reported by the loader already.
void load_or_resume(const std::string& path, const std::optional<FileBytes>& read = std::nullopt)
{
    // Read once: a FIFO or pipe holds its bytes only for the first reader.
    const FileBytes file = read ? *read : read_file(path, TAP_FILE_LIMIT);
    if (!file.ok()) {
        refuse("Nothing loaded: cannot open " + path + "\n" + file.why);
        return;
    }
    if (file.bytes.empty()) {
        refuse("Nothing loaded: " + path + " is empty");
        return;
    }
    std::vector<std::uint8_t> image(file.bytes);
    char desc[TAP_DESC_SIZE];
    if (load_tap_image(image, desc, file.bytes[0] == '"' ? 0 : 1) != 1) resume_without_load();
}

// NAME.TAP as LOAD names it, or, when there is no such file, the one file in
// the working directory whose name differs from it only in case (the first
// in name order when several do): a program saved on another host, or
// renamed by hand, still loads.
std::string find_tap(const std::string& wanted)
{
    std::error_code ec;
    if (std::filesystem::exists(wanted, ec)) return wanted;
    auto folded = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string key = folded(wanted);
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string();
        if (folded(name) == key && (found.empty() || name < found)) found = name;
    }
    return found.empty() ? wanted : found;
}

} // namespace

void reset_tape()
{
    tape_mode = {};
    file_id = 0;
    tape_deck_clear();
    reset_rawtape();
}

void tape_deck_queue(const std::string& path) { deck.push_back({path, std::nullopt}); }
void tape_deck_queue(const std::string& path, FileBytes file) { deck.push_back({path, std::move(file)}); }
void tape_deck_clear() { deck.clear(); }
std::size_t tape_deck_size() { return deck.size(); }

// Only trapped mode spins, and only at the loops it wrote: the processor is
// there when PC is one of them and the bytes it fetches from PC, through the
// memory decode, are still JP PC.
int tape_load_wait_pc()
{
    if (tape_mode != 0) return -1;
    const word pc = z80_get_reg(Z80_REG_PC);
    for (const word loop : lynx_model().tape_load_loops) {
        if (loop != pc) continue;
        if (lynx_decode_read(pc) == 0xC3 && lynx_decode_read(static_cast<word>(pc + 1)) == (pc & 0xFF) &&
            lynx_decode_read(static_cast<word>(pc + 2)) == (pc >> 8))
            return pc;
    }
    return -1;
}

int tape_deck_service()
{
    if (tape_load_wait_pc() < 0) return 0;
    if (!deck.empty()) {
        const Queued next = std::move(deck.front());
        deck.pop_front();
        load_or_resume(next.path, next.file);
        return 1;
    }
    // The load command's name: DE at an opening quote, a closing quote
    // behind it, a plain file name between them.
    const word de = z80_get_reg(Z80_REG_DE);
    std::vector<std::uint8_t> name;
    const bool closed = bank1[de] == '"' && tap_quoted_name(de, name);
    if (!closed || name.empty())
        refuse("Nothing to load: no TAP file is queued and the load command names none");
    else if (!tap_name_is_safe(name))
        refuse("LOAD refused: the name must be a plain file name (no /, \\, .., leading dot or control characters)");
    else
        load_or_resume(find_tap(std::string(name.begin(), name.end()) + ".TAP"));
    return 1;
}
