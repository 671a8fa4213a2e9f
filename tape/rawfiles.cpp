#include "tape/rawfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "report/hooks.h"
#include "tape/rawtape.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr const char* NO_BUFFER = ":( There is no tape buffer";
constexpr const char* CANT_READ = ":( Couldn't Read the Input file";
constexpr const char* CANT_OPEN_OUT = ":( Couldn't Open output file";
constexpr const char* CANT_WRITE = ":( Couldn't Write the output file";

bool have_buffer() { return raw_tape != nullptr && raw_buflen != 0; }

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Fills the tape buffer from the start with at most raw_buflen bytes of the
// file and rewinds. Returns the number read, or -1 (reported) when there is
// no buffer or the file won't open.
long fill_buffer(const char* fnam)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return -1;
    }
    File f(fnam ? std::fopen(fnam, "rb") : nullptr);
    if (!f) {
        gui_error(CANT_READ);
        return -1;
    }
    const std::size_t got = std::fread(raw_tape, 1, raw_buflen, f.get());
    f.reset();
    raw_position = 0;
    return static_cast<long>(got);
}

// What lies before the head, never more than the buffer holds.
std::uint32_t recorded() { return have_buffer() ? std::min(raw_position, raw_buflen) : 0; }

// Writes `header` then the recorded samples; false after any failure.
bool write_samples(const char* fnam, std::span<const std::uint8_t> header)
{
    File f(fnam ? std::fopen(fnam, "wb") : nullptr);
    if (!f) {
        gui_error(CANT_OPEN_OUT);
        return false;
    }
    const std::uint32_t n = recorded();
    bool ok = header.empty() || std::fwrite(header.data(), 1, header.size(), f.get()) == header.size();
    if (ok && n > 0)
        ok = std::fwrite(raw_tape, 1, n, f.get()) == n;
    ok = (std::fclose(f.release()) == 0) && ok;
    if (!ok)
        gui_error(CANT_WRITE);
    return ok;
}

} // namespace

std::array<std::uint8_t, WAV_HEADER_SIZE> wav_header(std::uint32_t samples, std::uint32_t rate)
{
    std::array<std::uint8_t, WAV_HEADER_SIZE> h{};
    const std::uint32_t rate24 = rate & 0xFFFFFF;
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], samples + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1); // PCM
    put16(&h[22], 1); // mono
    put32(&h[24], rate24);
    put32(&h[28], rate24); // one byte per sample
    put16(&h[32], 1);
    put16(&h[34], 8);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], samples);
    return h;
}

int load_raw(char* fnam)
{
    const long got = fill_buffer(fnam);
    if (got < 0)
        return 1;
    raw_samples = static_cast<std::uint32_t>(got);
    if (raw_samples == raw_buflen)
        gui_error("RAW file too big");
    return static_cast<int>(raw_samples);
}

int save_raw(char* fnam)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return 1;
    }
    if (!write_samples(fnam, {}))
        return 1;
    raw_position = 0;
    return 0;
}

int save_wav(char* fnam)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return 1;
    }
    const auto header = wav_header(recorded(), raw_sample_rate);
    return write_samples(fnam, header) ? 0 : 1;
}

int load_wav(char* fnam)
{
    const long got = fill_buffer(fnam);
    if (got < 0)
        return 1;
    const std::span<const std::uint8_t> file(raw_tape, static_cast<std::size_t>(got));
    const bool filled = file.size() == raw_buflen;
    if (filled)
        gui_error("WAV file too big");
    if (file.empty() || file[0] != 'R') {
        gui_error(":( NOT A standard RIFF WAV file");
        return 1;
    }
    if (file.size() < WAV_HEADER_SIZE) {
        gui_error(":( WAV file is shorter than its 44-byte header");
        return 1;
    }
    raw_samples = get32(file, 40);
    if ((file[22] | (file[23] << 8)) != 1) { // channel count
        gui_error("This looks like stereo, I expected MONO");
        return 1;
    }
    raw_sample_rate = file[24] | (file[25] << 8) | (file[26] << 16);
    if (file[36] != 'd') {
        gui_error(":( Couldn't find the WAV data segment");
        return 1;
    }
    // Never move more than was read; a file that claims more is cut to what
    // it holds.
    const std::size_t present = file.size() - WAV_HEADER_SIZE;
    if (raw_samples > present) {
        raw_samples = static_cast<std::uint32_t>(present);
        if (!filled) {
            const std::string msg = "WAV file shorter than its data size: loaded " +
                                    std::to_string(raw_samples) + " samples";
            gui_error(msg.c_str());
        }
    }
    std::memmove(raw_tape, raw_tape + WAV_HEADER_SIZE, raw_samples);
    return static_cast<int>(raw_samples);
}
