/*
 * Moves the raw tape buffer to and from RAW and WAV files. Loading reads the file once, whole, up
 * to file_limit. RAW bytes enter the buffer as they stand. A WAV file is first checked chunk by
 * chunk, then decoded by libsndfile from memory through the MemoryWav callbacks and mixed to 8-bit
 * mono. fill_tape then places the samples at the buffer's start and rewinds. Saving writes the
 * samples before the head, behind a 44-byte header for WAV, through write_file_atomic. All of it
 * works on the raw_tape, raw_buflen, raw_position, raw_samples and raw_sample_rate globals of the
 * tape engine.
 */
#include "tape/rawfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sndfile.h>

#include "report/bytes.h"
#include "report/file.h"
#include "report/hooks.h"
#include "tape/rawtape.h"

namespace {

// report_sample_refusal compares refusals with NO_BUFFER and NOT_WAV by their text, so these two
// must differ from every other reason.
constexpr const char* NO_BUFFER = ":( There is no tape buffer";
constexpr const char* CANT_READ = ":( Couldn't Read the Input file";
constexpr const char* CANT_WRITE = ":( Couldn't Write the output file";
constexpr const char* NOT_WAV = ":( NOT A standard RIFF WAV file";

// Both a pointer and a nonzero length are needed; allocate_buffer leaves both zero when it fails.
bool have_buffer() { return raw_tape != nullptr && raw_buflen != 0; }

// What lies before the head, never more than the buffer holds.
std::uint32_t recorded() { return have_buffer() ? std::min(raw_position, raw_buflen) : 0; }

// Writes `header` then the recorded samples, replacing the file in one step;
// false after any failure.
bool write_samples(const char* fnam, std::span<const std::uint8_t> header)
{
    if (fnam == nullptr) {
        gui_error(":( Couldn't Open output file");
        return false;
    }
    // The header is copied first and the samples appended, so one write puts the whole file in
    // place.
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), raw_tape, raw_tape + recorded());
    const std::string why = write_file_atomic(fnam, file);
    if (!why.empty()) gui_error((std::string(CANT_WRITE) + "\n" + fnam + ": " + why).c_str());
    return why.empty();
}

// libsndfile reads the WAV from memory: the file has been read once, whole.
struct MemoryWav {
    std::span<const std::uint8_t> bytes;
    // Read position, kept within 0..size by wav_seek.
    sf_count_t at = 0;
};

sf_count_t wav_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryWav*>(user)->bytes.size()); }

// Turns offset and whence into an absolute position, clamped to the file, and returns it. On a
// 100-byte file, SEEK_END with -8 gives 92, and SEEK_CUR past the end stops at 100.
sf_count_t wav_seek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryWav*>(user);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to += m->at;
    else if (whence == SEEK_END) to += size;
    m->at = std::clamp<sf_count_t>(to, 0, size);
    return m->at;
}

sf_count_t wav_read(void* out, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryWav*>(user);
    // Reads no more than remains after at, and nothing at the end.
    const sf_count_t n = std::min(count, static_cast<sf_count_t>(m->bytes.size()) - m->at);
    if (n <= 0) return 0;
    std::memcpy(out, m->bytes.data() + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}

// The file is opened for reading only, so a write reports no bytes written.
sf_count_t wav_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t wav_tell(void* user) { return static_cast<MemoryWav*>(user)->at; }

// Closes the SNDFILE on every return path of wav_decode. Copying is deleted so the handle is never
// closed twice.
class SndFile {
public:
    explicit SndFile(SNDFILE* f) : f_(f) {}
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    ~SndFile()
    {
        if (f_ != nullptr) sf_close(f_);
    }
    SNDFILE* get() const { return f_; }

private:
    SNDFILE* f_;
};

// One 8-bit unsigned sample, as the engine plays it, from a 16-bit one.
std::uint8_t to_engine(int s16)
{
    // Keeps the signed high byte and shifts it into the unsigned range: -32768 gives 0, -1 gives
    // 127, 0 gives 128 and 32767 gives 255.
    return static_cast<std::uint8_t>(std::clamp((s16 >> 8) + 128, 0, 255));
}

// Puts `samples` at the start of the tape buffer and rewinds.
std::uint32_t fill_tape(std::span<const std::uint8_t> samples, const char* too_big)
{
    std::size_t n = samples.size();
    // Samples that reach the buffer's length are reported with too_big and cut to raw_buflen. With
    // 1,200,000 samples and a 1,000,000-byte buffer, the first 1,000,000 are kept.
    if (n >= raw_buflen) {
        gui_error(too_big);
        n = raw_buflen;
    }
    std::copy_n(samples.begin(), n, raw_tape);
    // The head rewinds, and raw_samples records how much was loaded; the count is also returned.
    raw_position = 0;
    raw_samples = static_cast<std::uint32_t>(n);
    return raw_samples;
}

// The most a sample file may hold: a buffer full of 16-bit stereo samples and
// their chunks.
std::size_t file_limit() { return static_cast<std::size_t>(raw_buflen) * 4 + MIB; }

std::uint32_t get32(const std::uint8_t* p)
{
    // p[3] is widened first so a byte of 0x80 or more is not shifted into int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// What is wrong with a WAV file's chunks, in our words, or empty: the faults
// the decoder would only name by its own internals.
std::string wav_chunk_fault(std::span<const std::uint8_t> file)
{
    // Walks the chunks from offset 12, just past RIFF, its size and WAVE. Each chunk has a 4-byte
    // id, a 4-byte size and a body padded to even length. The walk ends when fewer than eight
    // bytes remain.
    bool fmt = false;
    int data_chunks = 0;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint8_t* id = file.data() + at;
        const std::uint32_t size = get32(id + 4);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The format body must hold 16 bytes: the format tag at 0, channels at 2, sample rate
            // at 4 and bits per sample at 14.
            if (size < 16 || at + 8 + 16 > file.size()) return "Damaged WAV file: its format chunk is cut short";
            const std::uint8_t* f = id + 8;
            if ((f[2] | (f[3] << 8)) == 0) return "Damaged WAV file: its format chunk gives no channels";
            // Only the rate's low three bytes count, as wav_decode and wav_header keep them.
            if ((get32(f + 4) & 0xFFFFFF) == 0) return "Damaged WAV file: its format chunk gives a sample rate of 0";
            if ((f[14] | (f[15] << 8)) == 0) return "Damaged WAV file: its format chunk gives 0 bits a sample";
            fmt = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!fmt) return "Damaged WAV file: its sound data comes before its format chunk";
            if (++data_chunks > 1) return "Damaged WAV file: it holds more than one data chunk";
        }
        // A chunk at 12 of size 17 puts the next one at 12 + 8 + 17 + 1 = 38.
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    if (!fmt) return "Damaged WAV file: it has no format chunk";
    if (data_chunks == 0) return "Damaged WAV file: it has no sound data (no data chunk)";
    return {};
}

} // namespace

std::uint32_t samples_before_head() { return recorded(); }

// For 22050 samples at 22050 Hz this gives a RIFF size of 22086 (the file minus its first 8
// bytes), a byte rate of 22050, block align 1, 8 bits and a data size of 22050.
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

std::string wav_decode(std::span<const std::uint8_t> file, std::size_t max_samples, WavSamples& out)
{
    // RF64 is WAV with 64-bit sizes, as long recordings are written.
    if (file.size() < 12 ||
        (std::memcmp(file.data(), "RIFF", 4) != 0 && std::memcmp(file.data(), "RF64", 4) != 0) ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return NOT_WAV;
    // A damaged chunk layout is refused here with a plain reason, before libsndfile sees it.
    if (std::string fault = wav_chunk_fault(file); !fault.empty()) return fault;
    MemoryWav mem{file, 0};
    SF_VIRTUAL_IO io{wav_length, wav_seek, wav_read, wav_write, wav_tell};
    SF_INFO info{};
    SndFile sf(sf_open_virtual(&io, SFM_READ, &info, &mem));
    if (sf.get() == nullptr)
        return "Couldn't read the WAV file: its format is not one vorn reads (PCM, IEEE float, A-law or "
               "mu-law sound)";
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // The rate is the header's low three bytes, as the writer keeps it.
    const std::uint32_t rate24 = static_cast<std::uint32_t>(info.samplerate) & 0xFFFFFF;
    // Accepts only the WAV, WAVEX and RF64 containers, with at least one channel and a nonzero
    // 24-bit rate.
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) || info.channels < 1 || rate24 == 0) return NOT_WAV;
    // out is reset only once the file is known to be usable.
    out.rate = rate24;
    out.samples.clear();
    out.cut = false;
    // Channels are mixed to one; every sample size comes as 16 bits and
    // leaves as the engine's 8 (8-bit files come back exactly).
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<short> frames(4096 * channels);
    for (;;) {
        const sf_count_t got = sf_readf_short(sf.get(), frames.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            // Checked before each frame, so cut is set only when a frame beyond max_samples
            // exists. With max_samples 10, a 10-frame file is not cut and an 11-frame one is.
            if (out.samples.size() == max_samples) {
                out.cut = true;
                return {};
            }
            // Channels are averaged with integer division: stereo -100 and 300 give 100, which
            // to_engine turns into 128.
            int sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += frames[static_cast<std::size_t>(f) * channels + c];
            out.samples.push_back(to_engine(sum / static_cast<int>(channels)));
        }
    }
    return {};
}

std::string load_samples(std::span<const std::uint8_t> file, SampleFormat format)
{
    if (!have_buffer()) return NO_BUFFER;
    // RAW bytes are taken as samples, and the sample rate is left as it was.
    if (format == SampleFormat::Raw) {
        fill_tape(file, "RAW file too big");
        return {};
    }
    WavSamples wav;
    // Decoding stops at raw_buflen samples, the most the buffer takes.
    std::string refusal = wav_decode(file, raw_buflen, wav);
    if (!refusal.empty()) return refusal;
    fill_tape(wav.samples, "WAV file too big");
    // Reports a cut decode only when the tape holds fewer samples than the buffer, a case
    // fill_tape has not already reported.
    if (wav.cut && raw_samples < raw_buflen) gui_error("WAV file too big");
    // The rate changes only once a WAV load has succeeded.
    raw_sample_rate = wav.rate;
    return {};
}

void report_sample_refusal(const std::string& refusal)
{
    // The two loader messages go to the error banner; every other reason, such as a damaged chunk,
    // becomes a note.
    if (refusal == NOT_WAV || refusal == NO_BUFFER) gui_error(refusal.c_str());
    else report_note(refusal.c_str());
}

namespace {

int load_file(char* fnam, SampleFormat format)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return 1;
    }
    // A file longer than file_limit is read only up to it and marked cut rather than refused.
    const FileBytes file = read_file(fnam != nullptr ? fnam : "", file_limit(), Overlong::Cut);
    if (!file.ok()) {
        gui_error(read_failure(CANT_READ, file).c_str());
        return 1;
    }
    const std::string refusal = load_samples(file.bytes, format);
    if (!refusal.empty()) {
        report_sample_refusal(refusal);
        return 1;
    }
    // Only the file's first part was read: the tape is cut, and says so.
    if (file.cut && raw_samples < raw_buflen)
        gui_error((std::string(format == SampleFormat::Wav ? "WAV file too big" : "RAW file too big") + "\n" + fnam +
                   ": only its first " + std::to_string(file.bytes.size()) + " bytes are read; the tape ends there")
                      .c_str());
    // The sample count on success; each error path returns 1.
    return static_cast<int>(raw_samples);
}

} // namespace

int load_raw(char* fnam) { return load_file(fnam, SampleFormat::Raw); }
int load_wav(char* fnam) { return load_file(fnam, SampleFormat::Wav); }

int save_raw(char* fnam)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return 1;
    }
    // RAW has no header: the file is just the samples before the head.
    if (!write_samples(fnam, {}))
        return 1;
    // After a RAW save the head returns to the start; a WAV save leaves it where it is.
    raw_position = 0;
    return 0;
}

int save_wav(char* fnam)
{
    if (!have_buffer()) {
        gui_error(NO_BUFFER);
        return 1;
    }
    // The header's sizes come from the same recorded() count that write_samples writes, so they
    // match the data.
    const auto header = wav_header(recorded(), raw_sample_rate);
    return write_samples(fnam, header) ? 0 : 1;
}
