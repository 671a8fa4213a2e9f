// A reference screen from outside (--until-screen, assert screen ==): any
// bytes are decoded or refused with a reason, never read or written past a
// buffer; what decodes to a Lynx screen's size in its eight colours is
// written again and must read back as the same colours.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "picture/picture.h"

// Nothing to set up: the pictures are made on the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto ref = std::make_unique<RefPicture>();
    static auto again = std::make_unique<RefPicture>();
    static auto picture = std::make_unique<Picture>();
    std::string why;
    if (!picture_decode_png({data, size}, *ref, why)) {
        if (why.empty()) fuzz::fail("refused without a reason");
        return 0;
    }
    if (ref->width < 1 || ref->width > PICTURE_MAX_WIDTH || ref->height < 1 || ref->height > PICTURE_HEIGHT)
        fuzz::fail("decoded beyond the limits");
    if (!picture_from_ref(*ref, *picture)) return 0;
    // A colour outside the palette became 0xFF, which no screen holds: such
    // a reference never matches and is not written again.
    for (std::uint8_t c : picture->view())
        if (c >= 8) return 0;
    std::string png;
    if (!picture_encode_png(*picture, png, why)) fuzz::fail("a Lynx screen could not be encoded");
    if (!picture_decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, *again, why))
        fuzz::fail("what was written does not read back");
    if (picture_compare(*picture, *again).count != 0) fuzz::fail("colours changed on the way");
    return 0;
}
