/*
 * Tests the raw and WAV tape file functions against the tape buffer that ScratchTape provides and
 * the globals raw_position, raw_samples and raw_sample_rate. A save writes the samples before
 * raw_position, cut to the buffer's size; a load fills the buffer from its start, sets raw_samples
 * and rewinds raw_position to 0, and load_wav also sets raw_sample_rate and turns 16-bit or stereo
 * sound into 8-bit mono. A refused or failed call returns 1, prints a message and leaves the
 * buffer and globals unchanged. le32 and le16 read header fields, record fakes a recording, and
 * wav_file and riff_wave build input files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tape/rawfiles.h"
#include "tapefiles_util.h"

using namespace tapefiles;

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to 32 bits before shifting; shifted as an int, a byte of 0x80 or
    // more would overflow.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t le16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Samples as if recorded from a rewound tape.
void record(Bytes& buf, std::size_t n)
{
    // i * 7 + 3 cut to a byte (3, 10, 17, …) gives neighbours that differ, so a copy shifted by
    // one byte would not match.
    for (std::size_t i = 0; i < n; ++i)
        buf[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The head sits just after the last sample, as it would after recording n samples.
    raw_position = static_cast<std::uint32_t>(n);
}

Bytes wav_file(std::uint32_t rate, std::uint16_t channels, const Bytes& samples)
{
    // wav_header gives a mono header for the sample count and rate; only the low byte of the
    // channel field at offset 22 is then patched.
    const auto h = wav_header(static_cast<std::uint32_t>(samples.size()), rate);
    Bytes f(h.size() + samples.size());
    std::copy(h.begin(), h.end(), f.begin());
    std::copy(samples.begin(), samples.end(), f.begin() + h.size());
    f[22] = static_cast<std::uint8_t>(channels);
    return f;
}

} // namespace

TEST(WavSave, ThousandSamplesGiveTheFixedHeader)
{
    ScratchDir dir;
    ScratchTape tape(4096);
    raw_sample_rate = 44100;
    record(tape.buffer(), 1000);
    auto fn = cname(dir.file("out.wav"));
    // 1000 samples make a 1044-byte file: a 44-byte header plus the data. The RIFF size is 1000 +
    // 36 = 1036, and with mono 8-bit samples the byte rate equals the sample rate and the block
    // align is 1.
    ASSERT_EQ(save_wav(fn.data()), 0);
    // Unlike save_raw, save_wav leaves the head where it was.
    EXPECT_EQ(raw_position, 1000u);

    const Bytes f = read_file(fn.data());
    ASSERT_EQ(f.size(), 1044u);
    EXPECT_EQ(std::memcmp(&f[0], "RIFF", 4), 0);
    EXPECT_EQ(le32(f, 4), 1036u);
    EXPECT_EQ(std::memcmp(&f[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le16(f, 20), 1);
    EXPECT_EQ(le16(f, 22), 1);
    EXPECT_EQ(le32(f, 24), 44100u);
    EXPECT_EQ(le32(f, 28), 44100u);
    EXPECT_EQ(le16(f, 32), 1);
    EXPECT_EQ(le16(f, 34), 8);
    EXPECT_EQ(std::memcmp(&f[36], "data", 4), 0);
    EXPECT_EQ(le32(f, 40), 1000u);
    EXPECT_TRUE(std::equal(f.begin() + 44, f.end(), tape.buffer().begin()));
}

TEST(WavSave, RateKeepsOnlyItsLowThreeBytes)
{
    // 0x12345678 is written as 78 56 34 00, so the top byte is dropped from the rate, and from the
    // byte rate at offset 28 as well.
    const auto h = wav_header(0, 0x12345678);
    EXPECT_EQ(h[24], 0x78);
    EXPECT_EQ(h[25], 0x56);
    EXPECT_EQ(h[26], 0x34);
    EXPECT_EQ(h[27], 0x00);
    EXPECT_EQ(h[31], 0x00);
}

TEST(RawSave, WritesWhatLiesBeforeTheHeadAndRewinds)
{
    ScratchDir dir;
    ScratchTape tape(4096);
    record(tape.buffer(), 1000);
    auto fn = cname(dir.file("out.raw"));
    ASSERT_EQ(save_raw(fn.data()), 0);
    // The head is rewound to 0 after the 1000 bytes before it have been written.
    EXPECT_EQ(raw_position, 0u);
    const Bytes f = read_file(fn.data());
    ASSERT_EQ(f.size(), 1000u);
    EXPECT_TRUE(std::equal(f.begin(), f.end(), tape.buffer().begin()));
}

TEST(WavLoad, SavedFileComesBackWithSamplesAndRate)
{
    for (std::uint32_t rate : {22050u, 44100u, 8000u}) {
        SCOPED_TRACE(rate);
        ScratchDir dir;
        ScratchTape tape(4096);
        raw_sample_rate = rate;
        record(tape.buffer(), 1000);
        const Bytes saved(tape.buffer().begin(), tape.buffer().begin() + 1000);
        auto fn = cname(dir.file("back.wav"));
        ASSERT_EQ(save_wav(fn.data()), 0);

        // The buffer, rate and head are all scrambled before loading, so each check afterwards
        // shows what load_wav set.
        std::fill(tape.buffer().begin(), tape.buffer().end(), 0x80);
        raw_sample_rate = 22050;
        raw_position = 77;
        EXPECT_EQ(load_wav(fn.data()), 1000);
        EXPECT_EQ(raw_samples, 1000u);
        EXPECT_EQ(raw_sample_rate, rate);
        EXPECT_EQ(raw_position, 0u);
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), tape.buffer().begin()));
    }
}

TEST(RawLoad, FillsFromTheStartAndRewinds)
{
    struct Case {
        std::size_t file_size;
        int result;
        bool too_big;
    };
    // With a 256-byte buffer, files up to 255 bytes load whole; a file of exactly 256 loads but is
    // already reported as too big; a file of 1000 loads its first 256. An empty file loads 0
    // samples with no message.
    const std::vector<Case> cases = {
        {0, 0, false}, {100, 100, false}, {255, 255, false}, {256, 256, true}, {1000, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_size);
        ScratchDir dir;
        ScratchTape tape(256, 0x11);
        raw_position = 9;
        Bytes f(c.file_size);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<std::uint8_t>(0x80 + i);
        auto fn = cname(dir.file("in.raw"));
        write_file(fn.data(), f);
        int result = -1;
        const std::string out = printed([&] { result = load_raw(fn.data()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(raw_samples, static_cast<std::uint32_t>(c.result));
        EXPECT_EQ(raw_position, 0u);
        EXPECT_EQ(out.find("RAW file too big") != std::string::npos, c.too_big) << out;
        EXPECT_TRUE(std::equal(tape.buffer().begin(), tape.buffer().begin() + c.result, f.begin()));
        // Bytes past the loaded count keep the 0x11 fill, so the load writes nothing beyond what
        // it read.
        EXPECT_TRUE(std::all_of(tape.buffer().begin() + c.result, tape.buffer().end(),
                                [](std::uint8_t b) { return b == 0x11; }));
    }
}

// A RIFF/WAVE file of any layout: `bits` 8 or 16, `channels` interleaved,
// chunks before "data" as given.
Bytes riff_wave(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, const Bytes& extra_chunks,
                const Bytes& data)
{
    Bytes f;
    // put writes v as n little-endian bytes.
    const auto put = [&f](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto tag = [&f](const char* t) { f.insert(f.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size counts "WAVE" (4), the fmt chunk with its header (24), the extra chunks, and
    // the data chunk's 8-byte header plus its data.
    put(static_cast<std::uint32_t>(4 + 24 + extra_chunks.size() + 8 + data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    // Byte rate is rate × channels × bits / 8; for 22050 Hz 16-bit stereo that is 88200.
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    f.insert(f.end(), extra_chunks.begin(), extra_chunks.end());
    tag("data");
    put(static_cast<std::uint32_t>(data.size()), 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Whatever is not a RIFF/WAVE file with sound in it is refused, and a
// refused file changes nothing.
TEST(WavLoad, WhatIsNotRiffWaveIsRefused)
{
    const Bytes tone(100, 0x42);
    Bytes not_riff = wav_file(22050, 1, tone);
    not_riff[0] = 'X';
    Bytes not_wave = wav_file(22050, 1, tone);
    std::memcpy(&not_wave[8], "AIFF", 4);
    Bytes short_header = wav_file(11025, 1, tone);
    // Cut to 30 bytes, the file ends inside the 16-byte format body that starts at offset 20.
    short_header.resize(30);
    Bytes two_data = wav_file(22050, 1, tone);
    // A second data chunk of two bytes is appended after the first.
    const Bytes second{'d', 'a', 't', 'a', 2, 0, 0, 0, 0x10, 0x20};
    two_data.insert(two_data.end(), second.begin(), second.end());
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, ":( NOT A standard RIFF WAV file"},
        {"only the R", {'R'}, ":( NOT A standard RIFF WAV file"},
        {"not RIFF", not_riff, ":( NOT A standard RIFF WAV file"},
        {"RIFF but not WAVE", not_wave, ":( NOT A standard RIFF WAV file"},
        {"header cut short", short_header, "Damaged WAV file: its format chunk is cut short"},
        {"rate 0", wav_file(0, 1, tone), "Damaged WAV file: its format chunk gives a sample rate of 0"},
        {"two data chunks", two_data, "Damaged WAV file: it holds more than one data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ScratchTape tape(1024, 0x33);
        raw_samples = 5;
        raw_sample_rate = 44100;
        raw_position = 12;
        auto fn = cname(dir.file("bad.wav"));
        write_file(fn.data(), c.file);
        int result = -1;
        const std::string out = printed([&] { result = load_wav(fn.data()); });
        EXPECT_EQ(result, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(raw_samples, 5u);
        EXPECT_EQ(raw_sample_rate, 44100u);
        EXPECT_EQ(raw_position, 12u);
        // Sample count, rate, head and every buffer byte must be as they were set before the load.
        EXPECT_TRUE(std::all_of(tape.buffer().begin(), tape.buffer().end(), [](std::uint8_t b) { return b == 0x33; }));
    }
}

// Chunks the reader does not need are skipped; 16-bit and stereo sound
// becomes the engine's 8-bit mono samples.
TEST(WavLoad, EveryLayoutBecomesEightBitMono)
{
    Bytes expected;
    // The expected samples are 0, 4, …, 252.
    for (int i = 0; i < 64; ++i) expected.push_back(static_cast<std::uint8_t>(i * 4));
    // A LIST chunk with a 6-byte body, placed before the data chunk for the reader to skip.
    Bytes list = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 'y'};
    Bytes mono8 = expected;
    Bytes stereo8;
    Bytes mono16;
    Bytes stereo16;
    for (std::uint8_t u : expected) {
        stereo8.insert(stereo8.end(), {u, u});
        // A signed 16-bit value whose high byte plus 128, modulo 256, gives u back: u = 4 becomes
        // 0x847F.
        const auto s = static_cast<std::uint16_t>((u - 128) * 256 + 0x7F);
        mono16.insert(mono16.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
        stereo16.insert(stereo16.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                                         static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
    }
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"8-bit mono, LIST before data", riff_wave(22050, 1, 8, list, mono8)},
        {"8-bit stereo", riff_wave(22050, 2, 8, {}, stereo8)},
        {"16-bit mono", riff_wave(22050, 1, 16, {}, mono16)},
        {"16-bit stereo, LIST before data", riff_wave(22050, 2, 16, list, stereo16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ScratchTape tape(1024, 0x33);
        auto fn = cname(dir.file("in.wav"));
        write_file(fn.data(), c.file);
        int result = -1;
        const std::string out = printed([&] { result = load_wav(fn.data()); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(result, 64);
        EXPECT_EQ(raw_sample_rate, 22050u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tape.buffer().begin()));
    }
}

// A data size the file does not hold gives the samples present; a file
// larger than the buffer fills it and says so.
TEST(WavLoad, DataSizeBeyondTheBytesReadIsCut)
{
    // 300 samples, numbered 0 to 255 and then 0 to 43.
    Bytes samples(300);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i);
    struct Case {
        const char* name;
        std::uint32_t claimed;
        std::size_t buffer;
        std::uint32_t loaded;
        const char* message;
    };
    // A claimed size beyond the file, even 0xFFFFFFFF, loads the 300 samples present; a 200-byte
    // buffer takes 200 and reports it; a claim of 10 loads only 10.
    const std::vector<Case> cases = {
        {"claims one more", 301, 4096, 300, nullptr},
        {"claims 4 GiB", 0xFFFFFFFF, 4096, 300, nullptr},
        {"file fills the buffer", 300, 200, 200, "WAV file too big"},
        {"claims less", 10, 4096, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ScratchTape tape(c.buffer, 0x33);
        Bytes f = wav_file(22050, 1, samples);
        // Offsets 40 to 43 hold the data chunk's size, little-endian.
        f[40] = static_cast<std::uint8_t>(c.claimed);
        f[41] = static_cast<std::uint8_t>(c.claimed >> 8);
        f[42] = static_cast<std::uint8_t>(c.claimed >> 16);
        f[43] = static_cast<std::uint8_t>(c.claimed >> 24);
        auto fn = cname(dir.file("cut.wav"));
        write_file(fn.data(), f);
        int result = -1;
        const std::string out = printed([&] { result = load_wav(fn.data()); });
        EXPECT_EQ(result, static_cast<int>(c.loaded));
        EXPECT_EQ(raw_samples, c.loaded);
        if (c.message)
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + c.loaded, tape.buffer().begin()));
    }
}

TEST(TapeFiles, MissingOrUnwritableFilesChangeNothing)
{
    ScratchDir dir;
    ScratchTape tape(64, 0x21);
    raw_position = 10;
    raw_samples = 3;
    auto missing = cname(dir.file("missing"));
    auto unwritable = cname(dir.file("no/such/dir/out"));

    struct Case {
        const char* name;
        int (*fn)(char*);
        char* arg;
        const char* message;
    };
    // Loads are given a file that is missing, and saves a path inside a directory that does not
    // exist.
    const std::vector<Case> cases = {
        {"load_raw", load_raw, missing.data(), ":( Couldn't Read the Input file"},
        {"load_wav", load_wav, missing.data(), ":( Couldn't Read the Input file"},
        {"save_raw", save_raw, unwritable.data(), ":( Couldn't Write the output file"},
        {"save_wav", save_wav, unwritable.data(), ":( Couldn't Write the output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const std::string out = printed([&] { result = c.fn(c.arg); });
        EXPECT_EQ(result, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(raw_position, 10u);
        EXPECT_EQ(raw_samples, 3u);
        // After each failure the buffer keeps its 0x21 fill and the head and sample count keep
        // their values.
        EXPECT_TRUE(std::all_of(tape.buffer().begin(), tape.buffer().end(),
                                [](std::uint8_t b) { return b == 0x21; }));
    }
}

TEST(TapeFiles, WithoutABufferEveryOperationRefuses)
{
    ScratchDir dir;
    ScratchTape tape(0);
    raw_position = 500; // a head left past a buffer that is gone
    auto fn = cname(dir.file("f"));
    write_file(fn.data(), Bytes(100, 'R'));
    // A zero-size buffer makes every operation refuse, whether it loads or saves.
    for (int (*op)(char*) : {load_raw, load_wav, save_raw, save_wav}) {
        int result = -1;
        const std::string out = printed([&] { result = op(fn.data()); });
        EXPECT_EQ(result, 1);
        EXPECT_NE(out.find(":( There is no tape buffer"), std::string::npos) << out;
    }
    // The file is still 100 bytes, so neither save wrote to it.
    EXPECT_EQ(read_file(fn.data()).size(), 100u);
}

// A head left beyond a buffer that has since shrunk saves only the buffer.
TEST(TapeFiles, SavingNeverReadsPastTheBuffer)
{
    ScratchDir dir;
    ScratchTape tape(128, 0x5A);
    raw_position = 1000;
    auto raw = cname(dir.file("over.raw"));
    auto wav = cname(dir.file("over.wav"));
    // save_wav goes first because save_raw rewinds the head to 0; in the other order the WAV file
    // would hold no samples.
    ASSERT_EQ(save_wav(wav.data()), 0);
    ASSERT_EQ(save_raw(raw.data()), 0);
    EXPECT_EQ(read_file(raw.data()), Bytes(128, 0x5A));
    const Bytes w = read_file(wav.data());
    // Both saves write the 128 bytes the buffer holds: the WAV data size is 128 and the RIFF size
    // 128 + 36 = 164.
    ASSERT_EQ(w.size(), 44u + 128u);
    EXPECT_EQ(le32(w, 40), 128u);
    EXPECT_EQ(le32(w, 4), 128u + 36u);
}
