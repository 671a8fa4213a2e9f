#include "sound/wavfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The new file beside the target, written where libsndfile says.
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
        if (errnum_ == 0) errnum_ = errno;
        return -1;
    }
};

WavSink& sink_of(void* user) { return *static_cast<WavSink*>(user); }

sf_count_t sink_length(void* user) { return sink_of(user).length(); }
sf_count_t sink_seek(sf_count_t offset, int whence, void* user) { return sink_of(user).seek(offset, whence); }
sf_count_t sink_read(void* to, sf_count_t n, void* user) { return sink_of(user).read(to, n); }
sf_count_t sink_write(const void* from, sf_count_t n, void* user) { return sink_of(user).write(from, n); }
sf_count_t sink_tell(void* user) { return sink_of(user).tell(); }

} // namespace

bool WavFile::open(const std::string& path, int rate, std::string& why)
{
    close();
    why = new_file_.open(path);
    if (!why.empty()) return false;
    own_sink_ = std::make_unique<FdSink>(new_file_.fd());
    if (!open(*own_sink_, rate, why)) {
        new_file_.abandon();
        return false;
    }
    path_ = path;
    return true;
}

bool WavFile::open(WavSink& sink, int rate, std::string& why)
{
    if (file_ != nullptr) close();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
    sink_ = &sink;
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, sink_);
    if (file_ == nullptr) {
        why = sink.why();
        if (why.empty()) why = sf_strerror(nullptr);
        sink_ = nullptr;
        return false;
    }
    // Plain WAV while it fits; the header is rewritten after every block.
    sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    path_.clear();
    error_.clear();
    return true;
}

bool WavFile::write(const std::int16_t* samples, std::size_t n)
{
    if (file_ == nullptr || !error_.empty()) return false;
    const auto count = static_cast<sf_count_t>(n);
    if (sf_write_short(file_, samples, count) != count) {
        error_ = sink_->why();
        if (error_.empty()) error_ = sf_strerror(file_);
        return false;
    }
    return true;
}

bool WavFile::close()
{
    if (file_ == nullptr) return error_.empty();
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0 && error_.empty()) {
        error_ = sink_->why();
        if (error_.empty()) error_ = sf_error_number(rc);
    }
    sink_ = nullptr;
    if (!error_.empty()) new_file_.abandon();
    else if (!path_.empty()) error_ = new_file_.commit();
    return error_.empty();
}
