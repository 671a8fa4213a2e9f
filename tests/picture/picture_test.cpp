// The picture against the models' own pixel decodes, and PNG through libspng.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <spng.h>

#include "machine/fixture.h"
#include "picture/picture.h"

namespace {

struct Flags {
    byte bank2, bank3, alt, all;
};

// Every pixel of the built picture is what the model's pixel decode gives
// for its byte offset and bit, for random video memory and every
// combination of the display flags.
TEST(Picture, EveryPixelIsTheModelsPixelDecode)
{
    std::mt19937 rng(22);
    for (int hw : {0, 1, 2}) {
        reset_machine_state(hw);
        for (Bank* b : {&bank2, &bank3})
            for (byte& v : *b) v = static_cast<byte>(rng());
        auto p = std::make_unique<Picture>();
        for (unsigned f = 0; f < 16; ++f) {
            show_bank2 = f & 1;
            show_bank3 = (f >> 1) & 1;
            show_alt_green = (f >> 2) & 1;
            show_allbanks = (f >> 3) & 1;
            picture_build(*p);
            const int w = hw == 2 ? 512 : 256;
            ASSERT_EQ(p->width, w);
            ASSERT_EQ(p->height, 248);
            for (int y = 0; y < 248; ++y)
                for (int x = 0; x < w; ++x) {
                    const word off = static_cast<word>(y * (w / 8) + x / 8);
                    const byte bit = static_cast<byte>(7 - x % 8);
                    const byte want = hw == 2 ? getpixel_128(off, bit) : hw == 1 ? getpixel_96(off, bit)
                                                                                 : getpixel_48(off, bit);
                    ASSERT_EQ(p->at(x, y), want) << "hw " << hw << " flags " << f << " at " << x << "," << y;
                }
        }
    }
}

// Known bytes at known places: bit 7 is the leftmost pixel, a line is 32
// bytes (64 on the 128K), and the planes add up to blue + 2 red + 4 green.
TEST(Picture, KnownVideoMemoryGivesKnownPixels)
{
    auto p = std::make_unique<Picture>();
    for (int hw : {0, 1}) {
        reset_machine_state(hw);
        show_bank2 = show_bank3 = 1;
        bank2[0xA000 + 32 * 10 + 1] = 0x80; // blue at (8,10)
        bank2[0xC000 + 32 * 10 + 1] = 0x81; // red at (8,10) and (15,10)
        bank3[0xC000 + 32 * 247 + 31] = 0x01; // green at (255,247)
        bank3[0xA000 + 32 * 247 + 31] = 0x02; // the other green block, not shown
        picture_build(*p);
        EXPECT_EQ(p->at(8, 10), 3) << hw;
        EXPECT_EQ(p->at(15, 10), 2) << hw;
        EXPECT_EQ(p->at(9, 10), 0) << hw;
        EXPECT_EQ(p->at(255, 247), 4) << hw;
        EXPECT_EQ(p->at(254, 247), 0) << hw;
    }
    reset_machine_state(2);
    show_allbanks = 1;
    bank2[64 * 3 + 63] = 0x01;          // blue at (511,3)
    bank2[0x8000 + 64 * 3 + 63] = 0x01; // green there too
    bank2[0x4000 + 64 * 200] = 0x40;    // red at (1,200)
    picture_build(*p);
    EXPECT_EQ(p->width, 512);
    EXPECT_EQ(p->at(511, 3), 5);
    EXPECT_EQ(p->at(1, 200), 2);
    EXPECT_EQ(p->at(0, 200), 0);
    // The flat machine has no video memory: an empty screen.
    reset_machine_state(5);
    bank2.fill(0xFF);
    picture_build(*p);
    EXPECT_EQ(p->width, 256);
    for (std::uint8_t c : p->view()) ASSERT_EQ(c, 0);
}

struct Decoded {
    spng_ihdr ihdr{};
    spng_plte plte{};
    std::vector<std::uint8_t> indices;
};

Decoded decode_indexed(const std::string& png)
{
    Decoded d;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    EXPECT_EQ(spng_get_ihdr(ctx, &d.ihdr), 0);
    EXPECT_EQ(spng_get_plte(ctx, &d.plte), 0);
    std::size_t n = 0;
    EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &n), 0);
    d.indices.resize(n);
    EXPECT_EQ(spng_decode_image(ctx, d.indices.data(), n, SPNG_FMT_PNG, 0), 0);
    spng_ctx_free(ctx);
    return d;
}

std::span<const std::uint8_t> bytes_of(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Written as an indexed PNG with the eight colours, read back by libspng
// pixel for pixel, on each model's size.
TEST(PicturePng, WrittenIndexedAndReadBackPixelForPixel)
{
    std::mt19937 rng(7);
    for (int hw : {0, 2}) {
        reset_machine_state(hw);
        show_bank2 = show_bank3 = show_allbanks = 1;
        for (Bank* b : {&bank2, &bank3})
            for (byte& v : *b) v = static_cast<byte>(rng());
        auto p = std::make_unique<Picture>();
        picture_build(*p);
        std::string png, why;
        ASSERT_TRUE(picture_encode_png(*p, png, why)) << why;
        const Decoded d = decode_indexed(png);
        EXPECT_EQ(d.ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
        EXPECT_EQ(d.ihdr.width, static_cast<std::uint32_t>(p->width));
        EXPECT_EQ(d.ihdr.height, 248u);
        ASSERT_EQ(d.plte.n_entries, 8u);
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_EQ(d.plte.entries[i].red, PICTURE_PALETTE[i][0]);
            EXPECT_EQ(d.plte.entries[i].green, PICTURE_PALETTE[i][1]);
            EXPECT_EQ(d.plte.entries[i].blue, PICTURE_PALETTE[i][2]);
        }
        ASSERT_EQ(d.indices.size(), p->view().size());
        EXPECT_TRUE(std::equal(d.indices.begin(), d.indices.end(), p->view().begin()));

        // Read as colours: the same picture, and it compares equal.
        auto ref = std::make_unique<RefPicture>();
        ASSERT_TRUE(picture_decode_png(bytes_of(png), *ref, why)) << why;
        EXPECT_EQ(picture_compare(*p, *ref).count, 0u);
        auto back = std::make_unique<Picture>();
        ASSERT_TRUE(picture_from_ref(*ref, *back));
        EXPECT_TRUE(*back == *p);
    }
}

// A picture of a few pixels with the given colours, as PNG of colour type
// RGB (not indexed): colours are compared, not file bytes.
std::string rgb_png(int w, int h, const std::vector<std::array<std::uint8_t, 3>>& px)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(w);
    ihdr.height = static_cast<std::uint32_t>(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    std::vector<std::uint8_t> raw;
    for (const auto& c : px) raw.insert(raw.end(), c.begin(), c.end());
    spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(ctx, &len, &err);
    std::string out(static_cast<const char*>(buf), len);
    std::free(buf);
    spng_ctx_free(ctx);
    return out;
}

TEST(PicturePng, ColoursAreComparedAndTheFirstDifferenceIsReported)
{
    reset_machine_state(0);
    auto p = std::make_unique<Picture>();
    picture_build(*p); // all black
    std::vector<std::array<std::uint8_t, 3>> px(256 * 248, {0, 0, 0});
    px[5 * 256 + 9] = {0, 0, 255};   // blue where the machine shows black
    px[5 * 256 + 200] = {1, 2, 3};   // no colour of the palette
    px[100 * 256 + 3] = {255, 255, 255};
    auto ref = std::make_unique<RefPicture>();
    std::string why;
    ASSERT_TRUE(picture_decode_png(bytes_of(rgb_png(256, 248, px)), *ref, why)) << why;
    const PictureDiff d = picture_compare(*p, *ref);
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.first_x, 9);
    EXPECT_EQ(d.first_y, 5);
    auto asked = std::make_unique<Picture>();
    ASSERT_TRUE(picture_from_ref(*ref, *asked));
    EXPECT_FALSE(*asked == *p);

    // The same picture in RGB matches.
    std::vector<std::array<std::uint8_t, 3>> black(256 * 248, {0, 0, 0});
    ASSERT_TRUE(picture_decode_png(bytes_of(rgb_png(256, 248, black)), *ref, why)) << why;
    EXPECT_EQ(picture_compare(*p, *ref).count, 0u);
    ASSERT_TRUE(picture_from_ref(*ref, *asked));
    EXPECT_TRUE(*asked == *p);
}

// Broken files are refused with a reason, never read past; sizes no Lynx
// screen has are refused as references.
TEST(PicturePng, BrokenAndWrongSizedFilesAreRefused)
{
    reset_machine_state(0);
    auto p = std::make_unique<Picture>();
    picture_build(*p);
    std::string good, why;
    ASSERT_TRUE(picture_encode_png(*p, good, why));

    std::string huge = good; // the header claims 100000 x 100000
    huge[16] = 0; huge[17] = 1; huge[18] = (char)0x86; huge[19] = (char)0xA0;
    huge[20] = 0; huge[21] = 1; huge[22] = (char)0x86; huge[23] = (char)0xA0;
    std::string bad_crc = good;
    bad_crc[good.size() / 2] ^= 0x55;
    const std::string cases[] = {"", "not a png at all", good.substr(0, 8), good.substr(0, good.size() / 2),
                                 good.substr(0, good.size() - 24), huge, bad_crc};
    auto ref = std::make_unique<RefPicture>();
    for (const std::string& c : cases) {
        why.clear();
        EXPECT_FALSE(picture_decode_png(bytes_of(c), *ref, why)) << c.size();
        EXPECT_FALSE(why.empty());
    }
    // Readable, but no Lynx screen's size.
    for (auto [w, h] : {std::pair{16, 16}, {256, 247}, {255, 248}, {512, 249}}) {
        std::vector<std::array<std::uint8_t, 3>> px(static_cast<std::size_t>(w) * h, {0, 0, 0});
        const bool read = picture_decode_png(bytes_of(rgb_png(w, h, px)), *ref, why);
        if (!read) continue; // larger than any Lynx screen: refused already
        auto asked = std::make_unique<Picture>();
        EXPECT_FALSE(picture_from_ref(*ref, *asked)) << w << "x" << h;
    }
    EXPECT_FALSE(picture_read_png("/nonexistent/ref.png", *ref, why));
}

} // namespace
