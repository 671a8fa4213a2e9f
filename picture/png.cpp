// PNG through libspng: indexed files written, any kind read.
#include <cstdlib>
#include <memory>
#include <string_view>

#include <spng.h>

#include "picture/picture.h"
#include "report/file.h"

namespace {

// Lets Ctx free the libspng context on every return path.
struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// The decoder writes RGB8 straight into rgb, so each entry must be exactly three bytes with no
// padding between them.
static_assert(sizeof(RefPicture::rgb[0]) == 3, "RGB triples must be packed for the decoder");

// Always false, so callers can return its result directly; the text gives the failing step and
// libspng's message for err.
bool fail(std::string& why, const char* what, int err)
{
    why = std::string(what) + ": " + spng_strerror(err);
    return false;
}

} // namespace

bool picture_encode_png(const Picture& p, std::string& out, std::string& why)
{
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        why = "out of memory";
        return false;
    }
    // Encodes into memory, and spng_get_png_buffer fetches the result afterwards.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(p.width);
    ihdr.height = static_cast<std::uint32_t>(p.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    // Eight entries, all opaque: the pixel bytes are colour indices 0-7 that pick them.
    plte.n_entries = PICTURE_PALETTE.size();
    for (std::size_t i = 0; i < PICTURE_PALETTE.size(); ++i)
        plte.entries[i] = {PICTURE_PALETTE[i][0], PICTURE_PALETTE[i][1], PICTURE_PALETTE[i][2], 255};
    int err = spng_set_ihdr(ctx.get(), &ihdr);
    // Each step runs only when the ones before it succeeded, so the first error is the one
    // reported.
    if (err == 0) err = spng_set_plte(ctx.get(), &plte);
    const auto px = p.view();
    // view covers width x height bytes only, not the whole pixel array.
    if (err == 0) err = spng_encode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (err != 0) return fail(why, "PNG encoding", err);
    std::size_t len = 0;
    void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
    if (buf == nullptr) return fail(why, "PNG encoding", err);
    out.assign(static_cast<const char*>(buf), len);
    // The buffer belongs to the caller once fetched and is freed as soon as it has been copied.
    std::free(buf);
    return true;
}

bool picture_write_png(const Picture& p, const std::string& path, std::string& why)
{
    std::string png;
    if (!picture_encode_png(p, png, why)) return false;
    // Replaced in one step: a failed write leaves any older file as it was.
    why = write_file_atomic(path, std::string_view(png));
    // write_file_atomic gives an empty reason on success.
    return why.empty();
}

bool picture_decode_png(std::span<const std::uint8_t> bytes, RefPicture& out, std::string& why)
{
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) {
        why = "out of memory";
        return false;
    }
    // Nothing larger than a Lynx screen is decoded, and no ancillary chunk
    // may ask for more than a little memory.
    spng_set_image_limits(ctx.get(), PICTURE_MAX_WIDTH, PICTURE_HEIGHT);
    spng_set_chunk_limits(ctx.get(), PNG_FILE_LIMIT, PNG_FILE_LIMIT);
    if (bytes.empty()) {
        why = "the file is empty, not a PNG";
        return false;
    }
    int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    if (err == 0) err = spng_get_ihdr(ctx.get(), &ihdr);
    if (err != 0) return fail(why, "not a readable PNG", err);
    std::size_t len = 0;
    err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &len);
    if (err != 0) return fail(why, "not a readable PNG", err);
    // The length must be exactly width x height x 3. With the image limits of 512 x 248 it is at
    // most 380928 bytes, the size of rgb, and the second test keeps the decode inside it.
    if (len != static_cast<std::size_t>(ihdr.width) * ihdr.height * 3 || len > sizeof out.rgb) {
        why = "picture too large";
        return false;
    }
    err = spng_decode_image(ctx.get(), out.rgb.data(), len, SPNG_FMT_RGB8, 0);
    if (err != 0) return fail(why, "not a readable PNG", err);
    out.width = static_cast<int>(ihdr.width);
    out.height = static_cast<int>(ihdr.height);
    return true;
}

bool picture_read_png(const std::string& path, RefPicture& out, std::string& why)
{
    // Files longer than PNG_FILE_LIMIT are refused before they are decoded.
    const FileBytes f = read_file(path, PNG_FILE_LIMIT);
    if (!f.ok()) {
        why = path + ": " + f.why;
        return false;
    }
    if (!picture_decode_png(f.bytes, out, why)) {
        // The path goes in front of the decoder's reason, as it does for read errors.
        why = path + ": " + why;
        return false;
    }
    return true;
}
