// Builds IMD images byte by byte and opens them the way a caller would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disk/imd.h"

namespace imdtest {

using Bytes = std::vector<uint8_t>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DiskCloser {
    void operator()(DISK_INFO* d) const { diskClose(&d); }
};
using DiskPtr = std::unique_ptr<DISK_INFO, DiskCloser>;

inline const std::string kComment = "IMD test image\r\nmade by the tests\r\n";

// The byte every test sector holds at position i, distinct per track and sector.
inline uint8_t pattern(unsigned cyl, unsigned head, unsigned sector, unsigned i)
{
    return static_cast<uint8_t>(cyl * 7 + head * 101 + sector * 13 + i);
}

struct Track {
    uint8_t mode = 0;
    uint8_t cyl = 0;
    uint8_t head = 0; // the head byte, map flags included
    uint8_t code = 0;
    Bytes sectors;    // sector map
    Bytes headMap;    // written when head bit 6 is set
    Bytes cylMap;     // written when head bit 7 is set
    Bytes types;      // one record type per sector; empty: all type 1
    int nsectsOverride = -1;
};

// Appends one track record; data records carry pattern(), compressed ones its first byte.
inline void appendTrack(Bytes& img, const Track& t)
{
    const unsigned n = t.nsectsOverride >= 0 ? static_cast<unsigned>(t.nsectsOverride) : t.sectors.size();
    img.insert(img.end(), {t.mode, t.cyl, t.head, static_cast<uint8_t>(n), t.code});
    img.insert(img.end(), t.sectors.begin(), t.sectors.end());
    if (t.head & 0x40)
        img.insert(img.end(), t.headMap.begin(), t.headMap.end());
    if (t.head & 0x80)
        img.insert(img.end(), t.cylMap.begin(), t.cylMap.end());
    const unsigned size = 128u << t.code;
    for (std::size_t s = 0; s < t.sectors.size(); ++s) {
        const uint8_t type = t.types.empty() ? 1 : t.types[s];
        img.push_back(type);
        if (type == 0 || type > 8)
            continue;
        if (type & 1) {
            for (unsigned i = 0; i < size; ++i)
                img.push_back(pattern(t.cyl, t.head & 1, t.sectors[s], i));
        } else {
            img.push_back(pattern(t.cyl, t.head & 1, t.sectors[s], 0));
        }
    }
}

inline Bytes numbered(unsigned first, unsigned count)
{
    Bytes b;
    for (unsigned i = 0; i < count; ++i)
        b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

inline Bytes image(const std::vector<Track>& tracks)
{
    Bytes img(kComment.begin(), kComment.end());
    img.push_back(0x1A);
    for (const Track& t : tracks)
        appendTrack(img, t);
    return img;
}

// A temporary image file positioned just after the comment, as diskOpen wants it.
inline FilePtr fileWith(const Bytes& img)
{
    FilePtr f(std::tmpfile());
    if (!f)
        return f;
    if (!img.empty())
        std::fwrite(img.data(), 1, img.size(), f.get());
    std::fflush(f.get());
    std::fseek(f.get(), static_cast<long>(kComment.size() + 1), SEEK_SET);
    return f;
}

inline Bytes contents(FILE* f)
{
    Bytes out;
    std::fflush(f);
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

// Runs fn with standard output captured and returns what it printed.
template <class Fn> std::string captured(Fn&& fn)
{
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline std::string banner(const std::string& msg)
{
    return "\n\f2\a0Zumo Meditation ERROR:\f7\n" + msg + "\f7\n";
}

} // namespace imdtest
