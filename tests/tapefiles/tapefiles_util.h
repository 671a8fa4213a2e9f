// Shared by the tape-file tests: a scratch directory per test, whole-file
// reads and writes, and a scratch tape buffer swapped in for the engine's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tape/rawtape.h"

namespace tapefiles {

using Bytes = std::vector<std::uint8_t>;

// A directory of its own for each test, removed afterwards. Its name holds no
// '.', so a base name cut at the first dot is cut in the file name.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vorn-tapefiles-") + std::to_string(::getpid()) + "-" +
                           (info ? info->name() : "x");
        for (char& c : name)
            if (c == '/' || c == '.')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The C-style entry points take a writable name.
inline std::vector<char> cname(const std::string& s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

// Puts a buffer of the test's own size in place of the engine's and brings the
// engine's buffer state back afterwards.
class ScratchTape {
public:
    explicit ScratchTape(std::size_t size, std::uint8_t fill = 0x80)
        : buf_(size, fill), tape_(raw_tape), len_(raw_buflen), pos_(raw_position),
          samples_(raw_samples), rate_(raw_sample_rate)
    {
        raw_tape = buf_.empty() ? nullptr : buf_.data();
        raw_buflen = static_cast<std::uint32_t>(size);
        raw_position = 0;
    }
    ~ScratchTape()
    {
        raw_tape = tape_;
        raw_buflen = len_;
        raw_position = pos_;
        raw_samples = samples_;
        raw_sample_rate = rate_;
    }
    ScratchTape(const ScratchTape&) = delete;
    ScratchTape& operator=(const ScratchTape&) = delete;

    Bytes& buffer() { return buf_; }

private:
    Bytes buf_;
    std::uint8_t* tape_;
    std::uint32_t len_, pos_, samples_, rate_;
};

// Output of gui_error, vorn's own notes and anything else printed while `fn`
// runs: standard output, then standard error.
template <class Fn>
std::string printed(Fn&& fn)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fn();
    std::string out = ::testing::internal::GetCapturedStdout();
    return out + ::testing::internal::GetCapturedStderr();
}

} // namespace tapefiles
