// The tape deck behind the trapped load routines.
#include "tape/tapedeck.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "lynx/memory.h"
#include "lynx/model.h"
#include "report/hooks.h"
#include "tape/rawtape.h"
#include "tape/tap.h"

namespace {

std::deque<std::string> deck;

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
    gui_error(why.c_str());
    resume_without_load();
}

// Loads `path`, read with its name when it starts with a quote. A file that
// is there but refused has been reported by the loader already.
void load_or_resume(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        refuse(":( Nothing loaded: cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    const int first = std::fgetc(f);
    std::fclose(f);
    if (first == EOF) {
        refuse(":( Nothing loaded: " + path + " is empty");
        return;
    }
    char desc[TAP_DESC_SIZE];
    if (load_tap_file(path.c_str(), desc, first == '"' ? 0 : 1) != 1) resume_without_load();
}

} // namespace

void reset_tape()
{
    tape_mode = {};
    file_id = 0;
    tape_deck_clear();
    reset_rawtape();
}

void tape_deck_queue(const std::string& path) { deck.push_back(path); }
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
        const std::string path = deck.front();
        deck.pop_front();
        load_or_resume(path);
        return 1;
    }
    // The load command's name: DE at an opening quote, a closing quote
    // behind it, a plain file name between them.
    const word de = z80_get_reg(Z80_REG_DE);
    std::vector<std::uint8_t> name;
    const bool closed = bank1[de] == '"' && tap_quoted_name(de, name);
    if (!closed || name.empty())
        refuse(":( Nothing to load: no TAP file is queued and the load command names none");
    else if (!tap_name_is_safe(name))
        refuse(":( LOAD refused: the name must be a plain file name (no /, \\, .. or control characters)");
    else
        load_or_resume(std::string(name.begin(), name.end()) + ".TAP");
    return 1;
}
