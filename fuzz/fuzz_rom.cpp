// ROM part files into build_rom and load_lynx_rom, then the tape patches.
// Input: machine type, hardware type, tape mode, then per part a selector
// ("none", a missing file, or the piece that follows as the part file).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lynx/memory.h"
#include "rom/rom.h"
#include "tape/tap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("rom");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clear_dir();
    fuzz::Reader in({data, size});
    // The cast through int8_t lets a byte such as 0xF0 become -16, so negative machine types reach
    // build_rom and load_lynx_rom too.
    mc_type = static_cast<std::int8_t>(in.byte()); // negative and >7 too
    const int hw = in.byte() % 8;
    const int mode = in.byte() % 4;

    std::vector<std::string> names;
    // It starts as 0xFF throughout, so a slice left by a "none" part or a missing file stays 0xFF
    // in the comparison.
    std::vector<std::uint8_t> expected(BANK_SIZE, 0xFF);
    bool complete = true;
    for (int p = 0; p < ROMSET_PARTS; ++p) {
        // Each part's selector byte taken mod 3: 0 names "none", 1 names a file that clear_dir
        // leaves absent, and 2 writes the next piece as the part file.
        const std::uint8_t sel = in.byte() % 3;
        if (sel == 0) {
            names.emplace_back("none");
        } else if (sel == 1) {
            names.emplace_back("absent.rom");
            complete = false;
        } else {
            const auto part = in.piece();
            names.push_back("part" + std::to_string(p) + ".rom");
            fuzz::write_file(names.back().c_str(), part);
            // A part shorter than ROM_PART_SIZE makes the build expected to fail; a longer one
            // supplies only its first ROM_PART_SIZE bytes.
            if (part.size() < ROM_PART_SIZE) complete = false;
            else std::memcpy(expected.data() + p * ROM_PART_SIZE, part.data(), ROM_PART_SIZE);
        }
    }

    const int built = build_rom(names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(),
                                names[4].c_str(), names[5].c_str(), names[6].c_str(), names[7].c_str(), ".");
    // The build must succeed exactly when no part is missing or short; "none" parts do not count
    // against it.
    if (built != (complete ? 1 : 0)) fuzz::fail("build_rom result does not match its parts");
    if (built == 1 && fuzz::read_file("CURRENT.ROM") != expected) fuzz::fail("CURRENT.ROM is not the parts in order");

    const int loaded = load_lynx_rom();
    if (built == 1) {
        if (loaded != 1) fuzz::fail("a built CURRENT.ROM did not load");
        for (std::size_t a = 0; a < BANK_SIZE; ++a) {
            // These three-byte ranges, per machine type, are left out because the loaded bank may
            // be patched there; every other byte must match.
            const bool patched = ((mc_type == 0 || mc_type == 1 || mc_type == 3 || mc_type == 4) &&
                                  a >= 0x203C && a <= 0x203E) ||
                                 ((mc_type == 2 || mc_type == 5) && a >= 0x3D26 && a <= 0x3D28);
            if (!patched && bank0[a] != expected[a]) fuzz::fail("bank0 differs from CURRENT.ROM");
        }
    }
    hw_type = hw;
    // The input's tape mode is set, then mode 0, so each input switches set_t_mode both ways.
    set_t_mode(mode);
    set_t_mode(0);
    return 0;
}
