// load_level9_tap: three part files from the input, or a hostile file name.
// Input: a selector, then the pieces for parts 3, 4 and 5 (a selector bit per
// part leaves its file out), then the rest as the name when the selector asks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lynx/memory.h"
#include "tape/level9.h"
#include "z80/z80.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("level9");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clear_dir();
    fuzz::Reader in({data, size});
    const std::uint8_t sel = in.byte();
    const char* const files[3] = {"GAME3.tap", "GAME4.tap", "GAME5.tap"};
    std::vector<std::uint8_t> parts[3];
    for (int p = 0; p < 3; ++p) {
        const auto piece = in.piece();
        parts[p].assign(piece.begin(), piece.end());
        if (!(sel & (1u << p))) fuzz::write_file(files[p], piece);
    }
    std::vector<char> name;
    if (sel & 0x80) {
        const auto rest = in.rest();
        name.assign(rest.begin(), rest.end());
    } else {
        const char game[] = "GAME.TAP";
        name.assign(game, game + sizeof game - 1);
    }
    const std::size_t typed = name.size();
    name.push_back('\0');

    bank1.fill(0x00);
    bank2.fill(0x00);
    z80_reset();
    const int ok = load_level9_tap(name.data(), nullptr);
    if (std::strlen(name.data()) > typed) fuzz::fail("the name grew");
    if (ok == 1) {
        if (z80_get_reg(Z80_REG_PC) != LEVEL9_START) fuzz::fail("PC not set to the game's start");
        if (sel & 0x87) return 0; // another name or a missing part: nothing more to compare
        const Bank* banks[3] = {&bank2, &bank2, &bank1};
        Level9Part loaded[3];
        for (int p = 0; p < 3; ++p) {
            const auto limited = std::span<const std::uint8_t>(parts[p]).first(
                std::min(parts[p].size(), LEVEL9_READ_LIMIT));
            if (!level9_parse(limited, loaded[p]).empty()) fuzz::fail("a part loaded that does not parse");
        }
        // Part 4 (at 0xA000) is loaded after part 3 and may run over it.
        const bool part3_kept = 0xA000 + loaded[1].data.size() <= 0xC000;
        for (int p = 0; p < 3; ++p) {
            if (p == 0 && !part3_kept) continue;
            const std::size_t dest = p == 0 ? 0xC000 : p == 1 ? 0xA000 : loaded[p].load_address;
            if (!std::equal(loaded[p].data.begin(), loaded[p].data.end(), banks[p]->begin() + dest))
                fuzz::fail("part data not where the table puts it");
        }
    }
    return 0;
}
