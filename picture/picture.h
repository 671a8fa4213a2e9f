// The Lynx's screen as a picture: one colour index 0-7 a pixel, taken from
// video memory through the selected model's pixel decode. Built only when
// something asks for one; nothing here runs while the machine runs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Colour index = blue plane bit + 2 x red plane bit + 4 x green plane bit.
constexpr std::array<std::array<std::uint8_t, 3>, 8> PICTURE_PALETTE{{
    {0, 0, 0},       // 0 black
    {0, 0, 255},     // 1 blue
    {255, 0, 0},     // 2 red
    {255, 0, 255},   // 3 magenta
    {0, 255, 0},     // 4 green
    {0, 255, 255},   // 5 cyan
    {255, 255, 0},   // 6 yellow
    {255, 255, 255}, // 7 white
}};

constexpr int PICTURE_HEIGHT = 248;
constexpr int PICTURE_MAX_WIDTH = 512;

struct Picture {
    int width = 256;   // 256 (48K, 96K) or 512 (128K)
    int height = PICTURE_HEIGHT;
    std::array<std::uint8_t, PICTURE_MAX_WIDTH * PICTURE_HEIGHT> pixels{}; // row by row, `width` a row

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::span<const std::uint8_t> view() const
    {
        return {pixels.data(), static_cast<std::size_t>(width) * height};
    }
    bool operator==(const Picture& o) const;
};

// The picture's width for a hardware type: the 128K lays its 16 KiB planes
// out as 64 bytes a line, the others 32 bytes a line.
int picture_width(int hw);

// The screen hash: a CRC-32 as zlib computes it over the picture's colour
// indices, one byte a pixel, row by row (width x 248 bytes). Other tools get
// the same number from a PNG that vorn wrote: its pixel values are those
// bytes.
std::uint32_t picture_hash(const Picture& p);

// Builds the picture of the machine as it stands (hw_type, video memory and
// the models' display flags).
void picture_build(Picture& out);

// ---- PNG ----------------------------------------------------------------------
// Indexed PNG, 8 bits a pixel, with the eight colours as its palette: a
// pixel's value in the file is its colour index.
// Writes atomically (beside, then renamed over); false with a reason.
bool picture_write_png(const Picture& p, const std::string& path, std::string& why);
// Encodes into `out`; false with a reason.
bool picture_encode_png(const Picture& p, std::string& out, std::string& why);

// A reference picture read from a PNG of any colour type, as RGB.
struct RefPicture {
    int width = 0;
    int height = 0;
    std::array<std::array<std::uint8_t, 3>, PICTURE_MAX_WIDTH * PICTURE_HEIGHT> rgb{};
};
// Decodes a PNG held in memory; refuses pictures larger than any Lynx screen
// before decoding. False with a reason.
bool picture_decode_png(std::span<const std::uint8_t> bytes, RefPicture& out, std::string& why);
bool picture_read_png(const std::string& path, RefPicture& out, std::string& why);
// The most a PNG file of a Lynx screen may hold: the largest picture as
// 16-bit RGBA without compression (about 1 MiB) and room for its chunks. A
// longer file is refused unread.
constexpr std::size_t PNG_FILE_LIMIT = 4u << 20;

// Colours compared, not indices: any PNG that shows the same picture
// matches. Differing pixels counted; the first (row by row) reported.
struct PictureDiff {
    std::size_t count = 0;
    int first_x = -1;
    int first_y = -1;
};
// The sizes must agree (the caller checks that first).
PictureDiff picture_compare(const Picture& p, const RefPicture& ref);
// The reference as colour indices, for comparing frame after frame with a
// plain byte compare: a colour outside the palette becomes 0xFF, which no
// picture holds. False (out untouched) when the size is no Lynx screen's.
bool picture_from_ref(const RefPicture& ref, Picture& out);
