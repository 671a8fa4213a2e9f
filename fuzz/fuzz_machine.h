// ROM part files for targets that build a machine: every name of the default
// ROM sets exists in the working directory, so any set can be selected.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_util.h"

namespace fuzz {

inline constexpr const char* DEFAULT_PART_NAMES[] = {
    "lynx48-1.rom",  "lynx48-2.rom",  "lynx96-1.rom",  "lynx96-2.rom", "lynx96-3.rom",
    "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom", "dosrom.rom",
};

// 8 KiB each of `fill`; 0x00 makes a ROM of NOPs that runs through memory.
inline void make_default_parts(std::uint8_t fill)
{
    const std::vector<std::uint8_t> part(0x2000, fill);
    for (const char* name : DEFAULT_PART_NAMES) write_file(name, part);
}

} // namespace fuzz
