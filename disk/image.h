// An IMD image file as a user handles it: what it holds, one sector out or
// in, every sector in order, a new image, a new track. The image is read
// whole and worked on in a scratch copy; a change replaces the file in one
// step only when every part of it succeeded, so a damaged image, a refused
// request or a full disk leaves the file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest image taken: 80 cylinders, two sides, 26 sectors of 8 KiB and
// their records come to 34 MiB.
inline constexpr std::size_t IMD_IMAGE_LIMIT = 64u << 20;

struct SectorPlace {
    unsigned cyl = 0, head = 0, sector = 0;
};

struct DiskAnswer {
    bool ok = false;
    // The report on success; the reason, the module's own messages after it,
    // on failure. Lines, each ended by a line end.
    std::string text;
    std::vector<std::uint8_t> bytes; // a sector read, or the raw image
};

DiskAnswer disk_info(const std::string& image);
// A new image in the Lynx layout (40 cylinders, one side, ten 512-byte
// sectors numbered 1-10, each filled with E5). An existing file is kept:
// creating over it is refused.
DiskAnswer disk_create(const std::string& image, const std::string& comment);
DiskAnswer disk_read(const std::string& image, SectorPlace at);
// `data` must be exactly the sector's size; the sector is written as plain
// data (no deleted mark, no data error).
DiskAnswer disk_write(const std::string& image, SectorPlace at, std::span<const std::uint8_t> data);
// Every sector, cylinder by cylinder, head by head, in sector-number order;
// a sector without data as its size in zeros.
DiskAnswer disk_dump(const std::string& image);
// One track in the Lynx layout, where the image has none. Formatting
// cylinder 0 on head 0 starts the disk anew: the image keeps its comment and
// no other track; refused unless `anew` says that is meant, when the image
// holds tracks.
DiskAnswer disk_format(const std::string& image, unsigned cyl, unsigned head, bool anew);
