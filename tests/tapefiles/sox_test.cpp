// The WAV files are checked against sox, an independent reader and writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <array>
#include <cstdio>
#include <memory>

#include "tape/rawfiles.h"
#include "tapefiles_util.h"

using namespace tapefiles;

namespace {

// Runs a shell command under a time limit; its standard output, or nullopt
// when it fails.
std::optional<std::string> run(const std::string& cmd)
{
    // timeout ends the command after 60 seconds and returns a nonzero status, so a hanging command
    // fails the test.
    const std::string limited = "timeout 60 " + cmd;
    // Stores pclose's exit status through the pointer, so it can be checked after the pipe is
    // closed.
    struct Closer {
        int* status;
        void operator()(std::FILE* f) const { *status = ::pclose(f); }
    };
    int status = -1;
    std::string out;
    {
        std::unique_ptr<std::FILE, Closer> p(::popen(limited.c_str(), "r"), Closer{&status});
        if (!p)
            return std::nullopt;
        std::array<char, 4096> chunk;
        std::size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), p.get())) > 0)
            out.append(chunk.data(), n);
    }
    if (status != 0)
        return std::nullopt;
    return out;
}

// Single quotes make the shell pass the path as one word, even if it holds spaces.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string soxi(const std::string& option, const std::string& file)
{
    // The test fails when soxi fails; trailing newlines are removed, so its output compares equal
    // to plain strings.
    auto out = run(std::string(VORN_SOXI) + " " + option + " " + quoted(file));
    EXPECT_TRUE(out) << "soxi " << option << " failed";
    if (!out)
        return {};
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return *out;
}

class SoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running when sox cannot be started.
        ASSERT_TRUE(run(std::string(VORN_SOX) + " --version")) << "sox is needed: " << VORN_SOX;
    }
    ScratchDir dir;
};

} // namespace

TEST_F(SoxTest, SoxReadsWhatSaveWavWrites)
{
    for (std::uint32_t rate : {22050u, 44100u, 8000u}) {
        SCOPED_TRACE(rate);
        ScratchTape tape(8192);
        raw_sample_rate = rate;
        // An odd count of 5001 bytes in a pattern that varies from one byte to the next.
        for (std::size_t i = 0; i < 5001; ++i)
            tape.buffer()[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
        raw_position = 5001;
        const std::string wav = dir.file("saved.wav");
        auto fn = cname(wav);
        ASSERT_EQ(save_wav(fn.data()), 0);

        EXPECT_EQ(soxi("-c", wav), "1");
        EXPECT_EQ(soxi("-b", wav), "8");
        EXPECT_EQ(soxi("-e", wav), "Unsigned Integer PCM");
        EXPECT_EQ(soxi("-r", wav), std::to_string(rate));
        EXPECT_EQ(soxi("-s", wav), "5001");

        // "-t raw -" makes sox write the headerless samples to standard output, which run returns
        // as a string.
        const auto samples = run(std::string(VORN_SOX) + " " + quoted(wav) + " -t raw -");
        ASSERT_TRUE(samples);
        ASSERT_EQ(samples->size(), 5001u);
        EXPECT_TRUE(std::equal(samples->begin(), samples->end(), tape.buffer().begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
}

TEST_F(SoxTest, MonoFileMadeBySoxLoadsWithItsSamplesAndRate)
{
    struct Case {
        const char* rate;
        const char* length;
        std::uint32_t samples;
    };
    // 11,025 samples: an odd data chunk that sox pads with one byte.
    const std::vector<Case> cases = {{"22050", "0.5", 11025}, {"44100", "0.25", 11025}, {"8000", "1", 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string wav = dir.file("tone.wav");
        // sox writes an 8-bit unsigned mono sine of the given rate and length; 0.5 s at 22050 Hz
        // gives 11025 samples.
        ASSERT_TRUE(run(std::string(VORN_SOX) + " -n -r " + c.rate + " -c 1 -b 8 -e unsigned-integer " +
                        quoted(wav) + " synth " + c.length + " sine 1200"));
        const auto raw = run(std::string(VORN_SOX) + " " + quoted(wav) + " -t raw -");
        ASSERT_TRUE(raw);
        ASSERT_EQ(raw->size(), c.samples);

        ScratchTape tape(65536, 0x00);
        // Set to 1 so the rate checked afterwards must have come from the file.
        raw_sample_rate = 1;
        auto fn = cname(wav);
        int result = -1;
        // No message is printed, so the pad byte after an odd data chunk loads without a warning.
        EXPECT_EQ(printed([&] { result = load_wav(fn.data()); }), "");
        EXPECT_EQ(result, static_cast<int>(c.samples));
        EXPECT_EQ(raw_samples, c.samples);
        EXPECT_EQ(raw_sample_rate, static_cast<std::uint32_t>(std::stoul(c.rate)));
        EXPECT_EQ(raw_position, 0u);
        EXPECT_TRUE(std::equal(raw->begin(), raw->end(), tape.buffer().begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
}

// 16-bit stereo sound comes in as the same 8-bit mono samples as the 8-bit
// mono file sox makes of it (within rounding).
TEST_F(SoxTest, StereoSixteenBitFileMadeBySoxLoadsAsMono)
{
    const std::string stereo = dir.file("stereo.wav");
    const std::string mono = dir.file("mono.wav");
    // 0.1 s at 22050 Hz gives 2205 stereo 16-bit frames; sox then reduces them to 8-bit unsigned
    // mono without dither, for comparison.
    ASSERT_TRUE(run(std::string(VORN_SOX) + " -n -r 22050 -c 2 -b 16 " + quoted(stereo) + " synth 0.1 sine 1200"));
    ASSERT_TRUE(run(std::string(VORN_SOX) + " " + quoted(stereo) +
                    " -c 1 -b 8 -e unsigned-integer --no-dither " + quoted(mono)));
    ScratchTape tape(65536);
    std::vector<std::uint8_t> samples[2];
    for (int k = 0; k < 2; ++k) {
        auto fn = cname(k == 0 ? stereo : mono);
        int result = -1;
        EXPECT_EQ(printed([&] { result = load_wav(fn.data()); }), "");
        EXPECT_EQ(result, 2205);
        EXPECT_EQ(raw_sample_rate, 22050u);
        samples[k].assign(tape.buffer().begin(), tape.buffer().begin() + 2205);
    }
    // Samples loaded from the stereo file and from sox's mono file may differ by at most 1 at each
    // position.
    for (std::size_t i = 0; i < samples[0].size(); ++i)
        ASSERT_LE(std::abs(samples[0][i] - samples[1][i]), 1) << "sample " << i;
}
