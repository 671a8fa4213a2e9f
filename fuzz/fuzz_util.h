// What every fuzz target shares: a private working directory (the loaders take
// file names and some write files beside them), writing an input to a file,
// and a small length-prefixed layout for inputs that carry several files or
// parameters besides the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

inline std::filesystem::path& work_dir()
{
    static std::filesystem::path dir;
    return dir;
}

// Makes a fresh directory under TMPDIR, enters it once for the whole run and
// removes it at exit. Standard input is detached so that nothing waits on it.
inline void enter_private_dir(const char* tag)
{
    // Formatted into a buffer: gcc 12 sees a false overflow in the string
    // concatenation once it is inlined with a constant tag.
    const std::string base = std::filesystem::temp_directory_path().string();
    std::vector<char> buf(base.size() + std::char_traits<char>::length(tag) + 32);
    std::snprintf(buf.data(), buf.size(), "%s/vorn-fuzz-%s-XXXXXX", base.c_str(), tag);
    if (mkdtemp(buf.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_dir() = buf.data();
    std::filesystem::current_path(work_dir());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(work_dir(), ec);
    });
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        close(null_fd);
    }
}

inline void write_file(const char* name, std::span<const std::uint8_t> data)
{
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) {
        std::perror(name);
        std::abort();
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
    std::fclose(f);
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& name)
{
    std::vector<std::uint8_t> out;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return out;
    std::uint8_t chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return out;
}

// Removes whatever the code under test left in the working directory, except
// the names in `keep`, so that one input never sees another's files.
inline void clear_dir(std::initializer_list<const char*> keep = {})
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(work_dir(), ec)) {
        const std::string n = e.path().filename().string();
        bool kept = false;
        for (const char* k : keep) kept = kept || n == k;
        if (!kept) std::filesystem::remove_all(e.path(), ec);
    }
}

// Input layout for targets that need more than one file: pieces taken from
// the front, each a byte count (little-endian 16 bits) and that many bytes;
// a count beyond the end takes what is left. Single values are plain bytes.
// Running out of input yields zeros and empty pieces, never a failure.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint8_t byte()
    {
        if (in_.empty()) return 0;
        const std::uint8_t b = in_[0];
        in_ = in_.subspan(1);
        return b;
    }
    std::uint16_t word()
    {
        const std::uint8_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
    std::span<const std::uint8_t> piece()
    {
        const std::size_t n = std::min<std::size_t>(word(), in_.size());
        const auto out = in_.first(n);
        in_ = in_.subspan(n);
        return out;
    }
    std::span<const std::uint8_t> rest()
    {
        const auto out = in_;
        in_ = {};
        return out;
    }
    bool empty() const { return in_.empty(); }

private:
    std::span<const std::uint8_t> in_;
};

// The writer side of Reader, for the seed generator.
class Writer {
public:
    void byte(std::uint8_t b) { out_.push_back(b); }
    void word(std::uint16_t w)
    {
        byte(static_cast<std::uint8_t>(w));
        byte(static_cast<std::uint8_t>(w >> 8));
    }
    void piece(std::span<const std::uint8_t> p)
    {
        if (p.size() > 0xFFFF) std::abort();
        word(static_cast<std::uint16_t>(p.size()));
        bytes(p);
    }
    void bytes(std::span<const std::uint8_t> p) { out_.insert(out_.end(), p.begin(), p.end()); }
    void bytes(std::initializer_list<std::uint8_t> p) { out_.insert(out_.end(), p.begin(), p.end()); }
    void piece(std::initializer_list<std::uint8_t> p) { piece(std::span<const std::uint8_t>(p.begin(), p.size())); }
    const std::vector<std::uint8_t>& data() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// A finding of a check of the target's own (a round trip that does not hold):
// report it and stop, as the sanitizers do.
// In the regression tests (tests/regress) it throws, so that the test names
// the input and goes on with the next.
struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const char* what)
{
#ifdef VORN_REGRESS
    throw CheckFailed(what);
#else
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
#endif
}

} // namespace fuzz
