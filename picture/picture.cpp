#include "picture/picture.h"

#include <zlib.h>

#include <bit>
#include <cstring>

#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/models.h"

namespace {

// A plane byte spread into eight pixel bytes of 0 or 1, bit 7 first: three
// look-ups, two shifts and two ORs give eight pixels' colour indices.
constexpr std::array<std::uint64_t, 256> make_spread()
{
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        std::array<std::uint8_t, 8> px{};
        for (unsigned i = 0; i < 8; ++i) px[i] = static_cast<std::uint8_t>((v >> (7 - i)) & 1);
        t[v] = std::bit_cast<std::uint64_t>(px);
    }
    return t;
}
constexpr std::array<std::uint64_t, 256> spread = make_spread();
static_assert(std::bit_cast<std::array<std::uint8_t, 8>>(spread[0x81])[0] == 1);
static_assert(std::bit_cast<std::array<std::uint8_t, 8>>(spread[0x81])[6] == 0);
static_assert(std::bit_cast<std::array<std::uint8_t, 8>>(spread[0x81])[7] == 1);

// A plane the display does not show reads as zeros.
constexpr std::array<byte, 0x4000> no_plane{};

// The 128K's decode reads bank 2 linearly, 16 KiB a plane: 64 bytes a line.
bool wide(const LynxModel& m) { return m.decode == MemoryDecode::Lynx128; }

} // namespace

bool Picture::operator==(const Picture& o) const
{
    if (width != o.width || height != o.height) return false;
    const auto a = view();
    const auto b = o.view();
    return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint32_t picture_hash(const Picture& p)
{
    const auto bytes = p.view();
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

int picture_width(int hw)
{
    return wide(lynx_model_for(hw)) ? 512 : 256;
}

void picture_build(Picture& out)
{
    const LynxModel& model = lynx_model();
    out.width = wide(model) ? 512 : 256;
    out.height = PICTURE_HEIGHT;
    // The three planes as the model's pixel decode takes them (getpixel_48,
    // _96, _128): the same banks, offsets and display flags. A type without
    // a pixel decode shows nothing.
    const byte* c0 = no_plane.data();
    const byte* c1 = no_plane.data();
    const byte* c2 = no_plane.data();
    if (model.getpixel == nullptr) {
        // no video memory to show
    } else if (model.video_flags == VideoFlags::AllBanks) {
        if (show_allbanks) {
            c0 = bank2.data();
            c1 = bank2.data() + 0x4000;
            c2 = bank2.data() + (show_alt_green ? 0xC000 : 0x8000);
        }
    } else {
        if (show_bank2) {
            c0 = bank2.data() + 0xA000;
            c1 = bank2.data() + 0xC000;
        }
        if (show_bank3) c2 = bank3.data() + (show_alt_green ? 0xA000 : 0xC000);
    }
    const std::size_t bytes = static_cast<std::size_t>(out.width / 8) * out.height;
    std::uint8_t* px = out.pixels.data();
    for (std::size_t o = 0; o < bytes; ++o, px += 8) {
        const std::uint64_t eight = spread[c0[o]] | spread[c1[o]] << 1 | spread[c2[o]] << 2;
        std::memcpy(px, &eight, sizeof eight);
    }
}

PictureDiff picture_compare(const Picture& p, const RefPicture& ref)
{
    PictureDiff d;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
            if (PICTURE_PALETTE[p.pixels[i] & 7] == ref.rgb[i]) continue;
            if (d.count++ == 0) {
                d.first_x = x;
                d.first_y = y;
            }
        }
    return d;
}

bool picture_from_ref(const RefPicture& ref, Picture& out)
{
    if ((ref.width != 256 && ref.width != 512) || ref.height != PICTURE_HEIGHT) return false;
    out.width = ref.width;
    out.height = ref.height;
    const std::size_t n = static_cast<std::size_t>(ref.width) * ref.height;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t index = 0xFF;
        for (std::uint8_t c = 0; c < PICTURE_PALETTE.size(); ++c)
            if (PICTURE_PALETTE[c] == ref.rgb[i]) index = c;
        out.pixels[i] = index;
    }
    return true;
}
