// build/vorn recording and playing sound as a user runs it: a tone ROM that
// plays a square wave of a known number of cycles from the first
// instruction, and the free firmware's SOUND.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "support/vorn_process.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

struct Samples {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> v;
};

Samples read_wav(const fs::path& p)
{
    Samples s;
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.v.resize(static_cast<std::size_t>(info.frames * info.channels));
    s.v.resize(static_cast<std::size_t>(sf_read_short(f, s.v.data(), static_cast<sf_count_t>(s.v.size()))));
    sf_close(f);
    return s;
}

std::vector<std::int16_t> read_raw16(const fs::path& p)
{
    const std::string b = read_file(p);
    std::vector<std::int16_t> v(b.size() / 2);
    std::copy_n(b.data(), v.size() * 2, reinterpret_cast<char*>(v.data()));
    return v;
}

// The stretch of a recording that is louder than a whisper.
struct Tone {
    std::size_t begin = 0, end = 0; // [begin, end)
    double period = 0;              // mean period in samples, from upward zero crossings
    double typical_period = 0;      // the median one
};

Tone find_tone(const std::vector<std::int16_t>& v)
{
    Tone t;
    auto loud = [](std::int16_t x) { return std::abs(x) > 4000; };
    const auto first = std::find_if(v.begin(), v.end(), loud);
    if (first == v.end()) return t;
    t.begin = static_cast<std::size_t>(first - v.begin());
    t.end = v.size() - static_cast<std::size_t>(std::find_if(v.rbegin(), v.rend(), loud) - v.rbegin());
    std::vector<double> up;
    bool armed = false;
    for (std::size_t i = t.begin + 1; i < t.end; ++i) {
        if (v[i] < -1000) armed = true;
        if (armed && v[i - 1] < 0 && v[i] >= 0) {
            up.push_back(static_cast<double>(i - 1) + static_cast<double>(-v[i - 1]) / (v[i] - v[i - 1]));
            armed = false;
        }
    }
    if (up.size() > 3) t.period = (up.back() - up[1]) / static_cast<double>(up.size() - 2);
    std::vector<double> each;
    for (std::size_t i = 1; i < up.size(); ++i) each.push_back(up[i] - up[i - 1]);
    if (!each.empty()) {
        std::nth_element(each.begin(), each.begin() + static_cast<std::ptrdiff_t>(each.size() / 2), each.end());
        t.typical_period = each[each.size() / 2];
    }
    return t;
}

bool silent(const std::vector<std::int16_t>& v, std::size_t from, std::size_t to)
{
    return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::int16_t x) { return x == 0; });
}

constexpr std::size_t SAMPLES_PER_FRAME = 44100 / 50;

// SDL's audio driver for one run, put back afterwards.
class AudioDriver {
public:
    explicit AudioDriver(const char* name, const fs::path& file = {})
    {
        setenv("SDL_AUDIODRIVER", name, 1);
        if (!file.empty()) {
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            setenv("SDL_DISKAUDIODELAY", "11", 1); // one 512-sample buffer, as a device plays it
        }
    }
    ~AudioDriver()
    {
        for (const char* v : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(v);
    }
};

class SoundRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-sound");
    }
    void TearDown() override { fs::remove_all(dir); }

    vorn_test::VornProcess run(const std::vector<std::string>& args, const std::string& keys = "")
    {
        return vorn_test::run_vorn(VORN_EXE, dir, keys, 60, args);
    }
};

// The tone ROM as the part files of every default set.
class ToneRom : public SoundRun {
protected:
    void SetUp() override
    {
        SoundRun::SetUp();
        std::string rom = read_file(TONEROM_BIN);
        rom.resize(0x6000, '\xFF');
        for (const char* stem : {"lynx48", "lynx96", "lynx128"})
            for (int p = 0; p < 3; ++p)
                write_file(dir / (std::string(stem) + "-" + std::to_string(p + 1) + ".rom"),
                           rom.substr(static_cast<std::size_t>(p) * 0x2000, 0x2000));
    }
};

// The ROM swings every 2,435 cycles; a second is 50 frames of the model's
// budgets at the standard speed, and -s 4 has four times the cycles.
TEST_F(ToneRom, TheRecordingHasThePitchTheCyclesGive)
{
    struct Case {
        const char* machine;
        const char* speed;
        double cycles_per_second;
    };
    for (Case c : {Case{"48", "2", 97536.0 * 50}, Case{"96", "2", 97536.0 * 50}, Case{"128", "2", 146304.0 * 50},
                   Case{"48", "4", 97536.0 * 4 * 50}}) {
        const auto r = run({"-m", c.machine, "-s", c.speed, "--audio-out", "tone.wav", "--limit-frames", "50"});
        EXPECT_EQ(r.status, 3) << r.out;
        const Samples s = read_wav(dir / "tone.wav");
        EXPECT_EQ(s.rate, 44100);
        EXPECT_EQ(s.channels, 1);
        ASSERT_GE(s.v.size(), 50 * SAMPLES_PER_FRAME) << c.machine;
        const Tone t = find_tone(s.v);
        const double period = 44100.0 * 2 * 2435 / c.cycles_per_second;
        EXPECT_NEAR(t.period, period, period * 1e-4) << c.machine << " -s " << c.speed;
    }
}

TEST_F(ToneRom, TwoRunsRecordTheSameBytesThatSoxReads)
{
    ASSERT_EQ(run({"--audio-out", "a.wav", "--limit-frames", "20"}).status, 3);
    ASSERT_EQ(run({"--audio-out", "b.wav", "--limit-frames", "20"}).status, 3);
    const std::string a = read_file(dir / "a.wav");
    EXPECT_GT(a.size(), 44u + 2 * 20 * SAMPLES_PER_FRAME);
    EXPECT_EQ(a, read_file(dir / "b.wav"));

    const std::string cmd = "sox --i '" + (dir / "a.wav").string() + "' > '" + (dir / "sox.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "sox.txt");
    const std::string info = read_file(dir / "sox.txt");
    for (const char* want : {"Channels       : 1", "Sample Rate    : 44100", "Precision      : 16-bit",
                             "Sample Encoding: 16-bit Signed Integer PCM"})
        EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
}

// What vorn records (plain WAV, as it is below 4 GiB) and an RF64 file (as
// beyond) both play back through vorn's own tape reader, and sox reads both.
TEST_F(ToneRom, RecordingsPlainAndRf64ReadBack)
{
    ASSERT_EQ(run({"--audio-out", "plain.wav", "--limit-frames", "20"}).status, 3);
    EXPECT_EQ(read_file(dir / "plain.wav").substr(0, 4), "RIFF");
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((dir / "long.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<std::int16_t> tone(44100);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 50) % 2 ? 8000 : -8000;
        sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(f);
    }
    EXPECT_EQ(read_file(dir / "long.wav").substr(0, 4), "RF64");
    for (const char* file : {"plain.wav", "long.wav"}) {
        SCOPED_TRACE(file);
        const auto r = run({"--realtape", file, "--limit-frames", "3"});
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        const std::string cmd = std::string("sox --i -s '") + (dir / file).string() + "' > '" +
                                (dir / "sox.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "sox.txt");
        EXPECT_EQ(read_file(dir / "sox.txt"), std::to_string(read_wav(dir / file).v.size()) + "\n");
    }
}

TEST_F(ToneRom, AFileThatCannotBeWrittenStopsVornBeforeItRuns)
{
    const auto r = run({"--audio-out", "no/such/dir/tone.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("vorn: --audio-out: cannot write "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "CURRENT.ROM"));
}

// The monitor records a stretch: from `audio record` to `audio stop`.
TEST_F(ToneRom, TheMonitorRecordsAStretch)
{
    // A second stop has nothing to stop: it fails, and the script with it.
    write_file(dir / "rec.mon", "run #10\naudio record part.wav\nrun #20\naudio stop\naudio stop\nrun #5\nexit\n");
    const auto r = run({"-x", "rec.mon"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("recording sound into part.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sound recorded into part.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audio: nothing is being recorded\n"), std::string::npos) << r.out;
    const Samples s = read_wav(dir / "part.wav");
    EXPECT_NEAR(static_cast<double>(s.v.size()), 20.0 * SAMPLES_PER_FRAME, SAMPLES_PER_FRAME);
    const double period = 44100.0 * 2 * 2435 / (97536.0 * 50);
    EXPECT_NEAR(find_tone(s.v).period, period, period * 1e-4);
}

// Live sound: the disk driver writes what the device was given, at the pace
// a device plays it; the frames follow, so nothing is lost or repeated.
TEST_F(ToneRom, SoundPlaysLiveThroughSdl)
{
    {
        AudioDriver dummy("dummy");
        const auto r = run({"--sound", "--limit-frames", "10"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out.find("no audio device"), std::string::npos) << r.out;
    }
    {
        AudioDriver disk("disk", dir / "played.raw");
        const auto r = run({"--sound", "--limit-frames", "40"});
        EXPECT_EQ(r.status, 3);
        const std::vector<std::int16_t> v = read_raw16(dir / "played.raw");
        const Tone t = find_tone(v);
        ASSERT_GT(t.end, t.begin);
        // All of it played. A host too busy to keep the device fed leaves
        // gaps, so the pitch is taken from the typical period.
        EXPECT_GE(t.end - t.begin, 38 * SAMPLES_PER_FRAME);
        const double period = 44100.0 * 2 * 2435 / (97536.0 * 50);
        EXPECT_NEAR(t.typical_period, period, period * 2e-3);
    }
}

TEST_F(ToneRom, WithoutAnAudioDeviceVornSaysSoOnceAndRunsOn)
{
    AudioDriver none("no-such-driver");
    const auto r = run({"--sound", "--audio-out", "tone.wav", "--limit-frames", "10"});
    EXPECT_EQ(r.status, 3);
    const std::string msg = "vorn: --sound: no audio device";
    const auto at = r.out.find(msg);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(msg, at + 1), std::string::npos) << r.out;
    EXPECT_GT(find_tone(read_wav(dir / "tone.wav").v).end, 0u);
}

#ifdef FIRMWARE_DIR
class FirmwareSound : public SoundRun, public ::testing::WithParamInterface<int> {
protected:
    std::string config;
    void SetUp() override
    {
        SoundRun::SetUp();
        for (const char* f : {"lynx48-1.rom", "lynx48-2.rom", "lynx96-1.rom", "lynx96-2.rom", "lynx96-3.rom",
                              "lynx128-1.rom", "lynx128-2.rom", "lynx128-3.rom"})
            fs::copy_file(fs::path(FIRMWARE_DIR) / f, dir / f);
        const std::string eq(67, '=');
        config = eq + "\nVORNSDL configuration file\n" + eq + "\nemu_speed=      2\t\t#emulator speed\n" +
                 "show_memmap=      0\nshow_status=      0\nshow_sysvars=      0\nmemmap_bankno=      0\n" +
                 "emu_display=      0\nSoundEnable=      0\nmc_type=      " + std::to_string(GetParam()) +
                 "\t\t#machine type\n";
        write_file(dir / "VORNCONF.CFG", config);
    }
};

// SOUND f,t: f Hz for t fiftieths of a second, silence on either side.
TEST_P(FirmwareSound, SoundPlaysItsPitchForItsLength)
{
    // The boot (100 frames), the keys (a few frames each), the tone (25).
    const auto r = run({"--audio-out", "tone.wav", "-k", "sound 440,25\\r", "--limit-frames", "300"});
    EXPECT_EQ(r.status, 3) << r.out;
    const Samples s = read_wav(dir / "tone.wav");
    const Tone t = find_tone(s.v);
    ASSERT_GT(t.end, t.begin) << r.out;
    EXPECT_NEAR(44100.0 / t.period, 440.0, 4.4);
    EXPECT_NEAR(static_cast<double>(t.end - t.begin), 25.0 * SAMPLES_PER_FRAME, SAMPLES_PER_FRAME);
    // Up to the sample the first edge falls in; and once the high-pass has
    // settled, a fifth of a second after the last.
    EXPECT_TRUE(silent(s.v, 0, t.begin - 1));
    ASSERT_LT(t.end + 8820, s.v.size());
    EXPECT_TRUE(silent(s.v, t.end + 8820, s.v.size()));
    EXPECT_EQ(read_file(dir / "VORNCONF.CFG"), config);
}

TEST_P(FirmwareSound, BadArgumentsAndNoSoundRecordSilence)
{
    const auto r = run({"--audio-out", "quiet.wav", "-k", "sound 10,25\\r", "--limit-frames", "250"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Out of range"), std::string::npos) << r.out;
    const Samples s = read_wav(dir / "quiet.wav");
    EXPECT_GE(s.v.size(), 250 * SAMPLES_PER_FRAME);
    EXPECT_TRUE(silent(s.v, 0, s.v.size()));
}

INSTANTIATE_TEST_SUITE_P(Models, FirmwareSound, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(info.param == 0   ? "Lynx48"
                                                                   : info.param == 1 ? "Lynx96"
                                                                                     : "Lynx128"); });
#endif

} // namespace
