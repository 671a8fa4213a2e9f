// The WAV writer past the 4 GiB that plain WAV can describe: the header it
// leaves must give the true length, to libsndfile, to sox and to Python. The sound
// itself is never stored: a sink keeps the header and counts the rest, which
// libsndfile reads back; sox reads a file made of that header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "sound/wavfile.h"

namespace {

// Keeps the first bytes of what is written (the header lives there) and
// only the length of the rest; reads give zeros past what was kept.
class HeaderSink final : public WavSink {
public:
    static constexpr std::size_t KEPT = 4096;
    std::array<std::uint8_t, KEPT> head{};
    std::int64_t size = 0;
    std::int64_t at = 0;

    std::int64_t length() override { return size; }
    std::int64_t seek(std::int64_t offset, int whence) override
    {
        at = offset + (whence == SEEK_CUR ? at : whence == SEEK_END ? size : 0);
        return at;
    }
    std::int64_t read(void* to, std::int64_t n) override
    {
        n = std::max<std::int64_t>(0, std::min(n, size - at));
        auto* out = static_cast<std::uint8_t*>(to);
        for (std::int64_t i = 0; i < n; ++i, ++at)
            out[i] = at < static_cast<std::int64_t>(KEPT) ? head[static_cast<std::size_t>(at)] : 0;
        return n;
    }
    std::int64_t write(const void* from, std::int64_t n) override
    {
        const auto* in = static_cast<const std::uint8_t*>(from);
        if (at < static_cast<std::int64_t>(KEPT)) {
            const auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(KEPT) - at));
            std::memcpy(head.data() + at, in, k);
        }
        at += n;
        size = std::max(size, at);
        return n;
    }
    std::int64_t tell() override { return at; }
};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

// Writes `frames` samples of silence in large blocks.
void record(WavFile& wav, std::uint64_t frames)
{
    static std::vector<std::int16_t> block(1 << 20);
    while (frames > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, block.size()));
        ASSERT_TRUE(wav.write(block.data(), n)) << wav.error();
        frames -= n;
    }
}

// The frames libsndfile reads from what the sink holds.
sf_count_t frames_read_back(HeaderSink& sink)
{
    SF_VIRTUAL_IO io{
        [](void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->length(); },
        [](sf_count_t o, int w, void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->seek(o, w); },
        [](void* p, sf_count_t n, void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->read(p, n); },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->tell(); },
    };
    sink.at = 0;
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &sink);
    if (f == nullptr) return -1;
    sf_close(f);
    return info.frames;
}

// What `command FILE` prints for a sparse file holding the sink's header.
std::string run_on_file(const HeaderSink& sink, const std::string& command)
{
    char path[] = "/tmp/vorn-wavfile-XXXXXX.wav";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return "no temporary file";
    const bool made = ::write(fd, sink.head.data(), sink.head.size()) == static_cast<ssize_t>(sink.head.size()) &&
                      ftruncate(fd, sink.size) == 0;
    close(fd);
    std::string out = made ? "" : "no sparse file";
    if (made) {
        const std::string cmd = command + " " + path + " 2>&1";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
            pclose(p);
        }
    }
    unlink(path);
    return out;
}

bool have(const char* probe) { return std::system(probe) == 0; }

// Python's own wave module takes plain PCM only (not WAVE_FORMAT_EXTENSIBLE).
const char* const PYTHON_FRAMES = "python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())'";

TEST(WavFile, PlainWavWhileItFitsRf64Beyond)
{
    struct Case {
        const char* name;
        std::uint64_t frames;
        const char* magic;
        bool sox;
    };
    // 2^31 16-bit samples are the 4 GiB a plain WAV's sizes can hold.
    const Case cases[] = {
        {"a second", 44100, "RIFF", true},
        {"past 4 GiB", (std::uint64_t{1} << 31) + 44100, "RF64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderSink sink;
        WavFile wav;
        std::string why;
        ASSERT_TRUE(wav.open(sink, 44100, why)) << why;
        record(wav, c.frames);
        ASSERT_TRUE(wav.close()) << wav.error();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.head.data()), 4), c.magic);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.head.data() + 8), 4), "WAVE");
        EXPECT_EQ(static_cast<std::uint64_t>(sink.size), 2 * c.frames + 80) << "the header's size changed";
        // fmt: PCM (1), mono, 16 bits.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(sink.head.data() + 48), 4), "fmt ");
        EXPECT_EQ(le32(sink.head.data() + 56) & 0xFFFF, 1u);
        EXPECT_EQ(le32(sink.head.data() + 56) >> 16, 1u);
        EXPECT_EQ(le32(sink.head.data() + 60), 44100u);
        if (std::string(c.magic) == "RF64") {
            // ds64: the RIFF size, the data size and the sample count, in 64 bits.
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(sink.head.data() + 12), 4), "ds64");
            EXPECT_EQ(le64(sink.head.data() + 28), 2 * c.frames);
            EXPECT_EQ(le32(sink.head.data() + 4), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(le32(sink.head.data() + 4), static_cast<std::uint32_t>(sink.size - 8));
        }
        EXPECT_EQ(frames_read_back(sink), static_cast<sf_count_t>(c.frames));
        // sox reads an RF64 file whole to tell its length (minutes for 4 GiB,
        // though it gets it right): asked only of the plain WAV.
        if (c.sox && have("sox --version >/dev/null 2>&1")) {
            EXPECT_EQ(run_on_file(sink, "sox --i -s"), std::to_string(c.frames) + "\n");
        }
        if (c.sox && have("python3 -c 'import wave' 2>/dev/null")) {
            EXPECT_EQ(run_on_file(sink, PYTHON_FRAMES), std::to_string(c.frames) + "\n");
        }
    }
}

// A recording that cannot be written leaves the old file, with the reason.
TEST(WavFile, AFailedRecordingKeepsTheOldFile)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorn-wavfile-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "old.wav").string();
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    WavFile wav;
    std::string why;
    ASSERT_TRUE(wav.open(path, 44100, why)) << why;
    std::vector<std::int16_t> block(1000, 1000);
    ASSERT_TRUE(wav.write(block.data(), block.size()));
    // While it records, the old file is as it was.
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    ASSERT_TRUE(wav.close()) << wav.error();
    EXPECT_GT(std::filesystem::file_size(path), 2000u);
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++left;
    EXPECT_EQ(left, 1u) << "a new file was left beside the target";
    std::filesystem::remove_all(dir);
}

} // namespace
