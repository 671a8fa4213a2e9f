#include "tape/level9.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "report/file.h"
#include "report/hooks.h"
#include "lynx/memory.h"
#include "z80/z80.h"

namespace {

constexpr std::uint8_t SYNC = 0xA5;

struct PartInfo {
    char digit;
    Bank* bank;
    int fixed_offset; // -1: the load address in the file
    const char* open_error;
};

const std::array<PartInfo, 3> parts{{
    {'3', &bank2, 0xC000, "Couldn't open 3rd Level9 File, remember to load the first two normally!"},
    {'4', &bank2, 0xA000, "Couldn't open 4th Level9 File"},
    {'5', &bank1, -1, "Couldn't open 5th Level9 File"},
}};

} // namespace

std::string level9_parse(std::span<const std::uint8_t> file, Level9Part& part)
{
    const std::size_t type_at = (!file.empty() && file[0] == SYNC) ? 1 : 0;
    const std::size_t data_at = type_at + 5; // type, load address, length
    if (file.size() < data_at)
        return "is too short for its header";
    const std::uint16_t load = static_cast<std::uint16_t>(file[type_at + 1] | (file[type_at + 2] << 8));
    const std::size_t length = static_cast<std::size_t>(file[type_at + 3] | (file[type_at + 4] << 8));
    if (length > file.size() - data_at)
        return "holds fewer data bytes than its length says";
    part.load_address = load;
    part.data = file.subspan(data_at, length);
    return {};
}

int load_level9_tap(char* fn, char*)
{
    if (fn == nullptr)
        return 0;
    // The cut looks only at the file's own name, so that a dot in a folder
    // name does not count; a name without a dot is the base as it stands.
    char* name_start = std::strrchr(fn, '/');
    name_start = name_start ? name_start + 1 : fn;
    if (char* dot = std::strchr(name_start, '.'))
        *dot = '\0';
    std::string base(fn);
    // A part file of the set named itself (GAME3.tap) stands for the set as
    // GAME.tap does: its digit goes when the parts are there without it and
    // not with it.
    const std::size_t name_at = static_cast<std::size_t>(name_start - fn);
    if (base.size() > name_at + 1 && base.back() >= '3' && base.back() <= '5') {
        const std::string shorter = base.substr(0, base.size() - 1);
        std::error_code ec;
        if (!std::filesystem::exists(base + "3.tap", ec) && std::filesystem::exists(shorter + "3.tap", ec))
            base = shorter;
    }

    for (const PartInfo& p : parts) {
        const std::string name = base + p.digit + ".tap";
        // Only the first 12 KiB of a part are read.
        const FileBytes file = read_file(name, LEVEL9_READ_LIMIT, Overlong::Cut);
        if (!file.ok()) {
            gui_error((std::string(p.open_error) + "\n" + name + ": " + file.why).c_str());
            return 0;
        }

        Level9Part part;
        std::string refusal = level9_parse(file.bytes, part);
        const std::size_t dest = p.fixed_offset >= 0 ? static_cast<std::size_t>(p.fixed_offset)
                                                     : part.load_address;
        if (refusal.empty() && part.data.size() > BANK_SIZE - dest)
            refusal = "would load past the end of memory";
        if (!refusal.empty()) {
            const std::string msg = "Level9 file " + name + " " + refusal;
            gui_error(msg.c_str());
            return 0;
        }
        std::copy(part.data.begin(), part.data.end(), p.bank->begin() + dest);
    }

    z80_set_reg(Z80_REG_PC, LEVEL9_START);
    return 1;
}
