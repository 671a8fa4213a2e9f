// The free firmware's part files, as the build leaves them in FIRMWARE_DIR.
#pragma once

#include <filesystem>

// Copies every part file of the default ROM sets into `dir`, as tools/run.sh does.
inline void copy_firmware_parts(const std::filesystem::path& dir)
{
    for (const char* f : {"lynx48-1.rom", "lynx48-2.rom", "lynx96-1.rom", "lynx96-2.rom",
                          "lynx96-3.rom", "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom",
                          "dosrom.rom"})
        std::filesystem::copy_file(std::filesystem::path(FIRMWARE_DIR) / f, dir / f);
}
