/*
 * Writes WAV samples through a WavSink. A path gets a NewFile beside its target, with FdSink
 * making the system calls on its descriptor; tests hand in their own sink. put_header rewrites the
 * whole 80-byte header after each write, so the sizes on disk match the data written. fail keeps
 * the first reason, and close commits or abandons the new file according to it.
 */
#include "sound/wavfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "report/bytes.h"

namespace {

// The new file beside the target.
class FdSink final : public WavSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    std::int64_t length() override
    {
        struct stat st{};
        return ::fstat(fd_, &st) == 0 ? st.st_size : fail();
    }
    std::int64_t seek(std::int64_t offset, int whence) override
    {
        const off_t at = ::lseek(fd_, offset, whence);
        return at < 0 ? fail() : at;
    }
    std::int64_t read(void* to, std::int64_t n) override
    {
        const ssize_t got = ::read(fd_, to, static_cast<std::size_t>(n));
        return got < 0 ? fail() : got;
    }
    std::int64_t write(const void* from, std::int64_t n) override
    {
        const auto* p = static_cast<const char*>(from);
        std::int64_t done = 0;
        // Partial writes are continued and EINTR retried; a write of zero bytes counts as EIO, and
        // the count written so far is returned, so the caller sees a short write.
        while (done < n) {
            const ssize_t w = ::write(fd_, p + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                fail();
                return done;
            }
            done += w;
        }
        return done;
    }
    std::int64_t tell() override { return seek(0, SEEK_CUR); }
    std::string why() const override { return errnum_ != 0 ? std::strerror(errnum_) : std::string(); }

private:
    int fd_;
    int errnum_ = 0;
    std::int64_t fail()
    {
        // Only the first errno is kept, so a later call cannot replace the cause.
        if (errnum_ == 0) errnum_ = errno;
        return -1;
    }
};

} // namespace

bool WavFile::open(const std::string& path, int rate, std::string& why)
{
    close();
    why = new_file_.open(path);
    if (!why.empty()) return false;
    // The sink lives in own_sink_ and writes through the NewFile's descriptor; a header that
    // cannot be written abandons the new file, leaving the target untouched.
    own_sink_ = std::make_unique<FdSink>(new_file_.fd());
    if (!open(*own_sink_, rate, why)) {
        new_file_.abandon();
        return false;
    }
    // Set after the sink open, which clears path_; close commits only when path_ is set.
    path_ = path;
    return true;
}

namespace {

constexpr std::int64_t HEADER = 80;
constexpr std::int64_t PLAIN_LIMIT = 0xFFFFFFFFll; // the largest RIFF size a 32-bit field holds

} // namespace

// RIFF, a 28-byte chunk kept for RF64's 64-bit sizes (JUNK, which every
// reader skips, until the file outgrows plain WAV; then ds64), the PCM
// format, and the data.
bool WavFile::put_header()
{
    std::array<std::uint8_t, HEADER> h{};
    const std::uint64_t data = static_cast<std::uint64_t>(frames_) * 2;
    // The RIFF size counts everything after its first 8 bytes, which is the data plus 72. At
    // 88,200 bytes a second, RF64 begins after about 13.5 hours.
    const std::uint64_t riff = data + HEADER - 8;
    const bool rf64 = riff > static_cast<std::uint64_t>(PLAIN_LIMIT);
    std::memcpy(h.data(), rf64 ? "RF64" : "RIFF", 4);
    put32(h.data() + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff));
    std::memcpy(h.data() + 8, rf64 ? "WAVEds64" : "WAVEJUNK", 8);
    // The 28-byte chunk spans bytes 20 to 47: as JUNK it stays zero, as ds64 it holds the RIFF
    // size, data size and sample count, with a zero table count at 44.
    put32(h.data() + 16, 28);
    if (rf64) {
        put64(h.data() + 20, riff);
        put64(h.data() + 28, data);
        put64(h.data() + 36, static_cast<std::uint64_t>(frames_));
    }
    std::memcpy(h.data() + 48, "fmt ", 4);
    put32(h.data() + 52, 16);
    put16(h.data() + 56, 1); // PCM
    put16(h.data() + 58, 1); // mono
    put32(h.data() + 60, static_cast<std::uint32_t>(rate_));
    put32(h.data() + 64, static_cast<std::uint32_t>(rate_) * 2);
    put16(h.data() + 68, 2);
    put16(h.data() + 70, 16);
    std::memcpy(h.data() + 72, "data", 4);
    put32(h.data() + 76, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data));
    // Seeking back to the end makes the next samples follow the data instead of overwriting the
    // header.
    return sink_->seek(0, SEEK_SET) == 0 && sink_->write(h.data(), HEADER) == HEADER &&
           sink_->seek(0, SEEK_END) >= 0;
}

bool WavFile::fail()
{
    // With no earlier reason, the sink's reason is taken; a sink that gives none leaves a plain
    // text.
    if (error_.empty()) error_ = sink_->why();
    if (error_.empty()) error_ = "write error";
    return false;
}

bool WavFile::open(WavSink& sink, int rate, std::string& why)
{
    // A running recording of a path is completed and committed before the new sink is taken.
    if (sink_ != nullptr) close();
    sink_ = &sink;
    rate_ = rate;
    frames_ = 0;
    path_.clear();
    error_.clear();
    if (!put_header()) {
        fail();
        why = error_;
        // Null on failure, so is_open stays false.
        sink_ = nullptr;
        return false;
    }
    return true;
}

// The header is brought up to date after every block, so the file on disk
// is complete at every moment.
bool WavFile::write(const std::int16_t* samples, std::size_t n)
{
    if (sink_ == nullptr || !error_.empty()) return false;
    std::array<std::uint8_t, 2048> bytes;
    for (std::size_t done = 0; done < n;) {
        // Up to 1024 samples per pass, to fit the 2048-byte buffer.
        const std::size_t k = std::min(n - done, bytes.size() / 2);
        for (std::size_t i = 0; i < k; ++i) put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
        const auto len = static_cast<std::int64_t>(2 * k);
        if (sink_->write(bytes.data(), len) != len) return fail();
        done += k;
    }
    // frames_ grows only once every byte is written, so the header never counts samples that did
    // not reach the sink.
    frames_ += static_cast<std::int64_t>(n);
    return put_header() || fail();
}

bool WavFile::close()
{
    if (sink_ == nullptr) return error_.empty();
    // Cleared first, so the recording counts as closed whatever the outcome; a second close
    // reports error_ again.
    sink_ = nullptr;
    if (!error_.empty()) new_file_.abandon();
    else if (!path_.empty()) error_ = new_file_.commit();
    return error_.empty();
}
