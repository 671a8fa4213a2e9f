#include "disk/simfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

int sim_end = std::endian::native == std::endian::little ? 1 : 0;
uint8_t sim_flip[SIM_FLIP_SIZE];

namespace {

// Kept out of line: inlined into a caller's fixed-size buffer, gcc's loop
// versioning invents a write one item past the end and warns about it.
[[gnu::noinline]] void reverse_items(uint8_t* p, std::size_t size, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, p += size)
        std::reverse(p, p + size);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

int sim_finit()
{
    sim_end = std::endian::native == std::endian::little ? 1 : 0;
    return 1;
}

std::size_t sim_fread(void* bptr, std::size_t size, std::size_t count, FILE* fptr)
{
    if (size == 0 || count == 0 || bptr == nullptr || fptr == nullptr)
        return 0;
    const std::size_t got = std::fread(bptr, size, count, fptr);
    if (sim_end || size == 1)
        return got;
    // Only whole items are turned round; a trailing partial item is left as read.
    reverse_items(static_cast<uint8_t*>(bptr), size, got);
    return got;
}

std::size_t sim_fwrite(const void* bptr, std::size_t size, std::size_t count, FILE* fptr)
{
    if (size == 0 || count == 0 || bptr == nullptr || fptr == nullptr)
        return 0;
    if (sim_end || size == 1)
        return std::fwrite(bptr, size, count, fptr);
    // An item that does not fit the staging buffer cannot be turned round.
    if (size > SIM_FLIP_SIZE)
        return 0;
    const std::size_t per_chunk = SIM_FLIP_SIZE / size;
    const auto* src = static_cast<const uint8_t*>(bptr);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(per_chunk, count - done);
        std::memcpy(sim_flip, src + done * size, n * size);
        reverse_items(sim_flip, size, n);
        const std::size_t put = std::fwrite(sim_flip, size, n, fptr);
        done += put;
        if (put != n)
            break;
    }
    return done;
}

FILE* sim_fopen(const char* file, const char* mode)
{
    if (file == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(file, mode);
}

int sim_fseek(FILE* st, long xpos, int origin)
{
    if (st == nullptr)
        return -1;
    return std::fseek(st, xpos, origin);
}

uint32_t sim_fsize(FILE* fp)
{
    if (fp == nullptr)
        return 0;
    const long pos = std::ftell(fp);
    if (pos < 0 || std::fseek(fp, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(fp);
    std::fseek(fp, pos, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}

uint32_t sim_fsize_name(const char* fname)
{
    std::unique_ptr<FILE, FileCloser> f(sim_fopen(fname, "rb"));
    if (!f)
        return 0;
    return sim_fsize(f.get());
}
