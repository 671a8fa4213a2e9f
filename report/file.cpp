#include "report/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

File::File(const char* path, const char* mode) : f_(path != nullptr ? std::fopen(path, mode) : nullptr) {}

bool File::close()
{
    if (!f_) return false;
    return std::fclose(f_.release()) == 0;
}

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor over: it is not closed here.
    void release() { fd_ = -1; }
    // Closes now; the errno of a failed close, else 0.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string size_text(std::size_t n)
{
    if (n >= MIB && n % MIB == 0) return std::to_string(n / MIB) + " MiB";
    if (n >= KIB && n % KIB == 0) return std::to_string(n / KIB) + " KiB";
    return std::to_string(n) + " bytes";
}

FileBytes failed(ReadError e, std::string why, int errnum = 0)
{
    FileBytes r;
    r.error = e;
    r.why = std::move(why);
    r.errnum = errnum;
    return r;
}

FileBytes system_failure(ReadError e, int errnum)
{
    return failed(e, std::strerror(errnum), errnum);
}

FileBytes too_large(std::size_t limit)
{
    return failed(ReadError::TooLarge, "Larger than " + size_text(limit) + ", the most this kind of file may hold");
}

// Writes all of `bytes`; 0 or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) return errno;
        else if (n == 0) return EIO;
    }
    return 0;
}

bool same_contents(const std::string& path, std::span<const std::uint8_t> bytes)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != bytes.size())
        return false;
    const FileBytes old = read_file(path, bytes.size());
    return old.ok() && old.bytes.size() == bytes.size() &&
           std::equal(old.bytes.begin(), old.bytes.end(), bytes.begin());
}

// A target that is not a regular file takes the bytes as they come; a FIFO
// that nobody reads is refused instead of waited for.
std::string write_special(const std::string& path, std::span<const std::uint8_t> bytes)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::strerror(errno == ENXIO ? EPIPE : errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::strerror(errno);
    int err = write_all(fd.get(), bytes);
    const int closed = fd.close();
    if (err == 0) err = closed;
    return err != 0 ? std::strerror(err) : std::string();
}

// The file a write lands in: a symbolic link's final target, followed link by
// link, so that the link stays; a link to a file not there yet names the file
// to create. Empty with ELOOP in `err` for a loop (or a chain too long).
std::string resolve_target(const std::string& path, int& err)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[4096];
        const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
        // Not a link, or not there at all: this is the file.
        if (n < 0) return at;
        const std::string to(buf, static_cast<std::size_t>(std::min<ssize_t>(n, sizeof buf)));
        const std::filesystem::path here(at);
        at = to.starts_with('/') || !here.has_parent_path() ? to : (here.parent_path() / to).string();
    }
    err = ELOOP;
    return {};
}

bool read_only_file(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

FileBytes read_file(const std::string& path, std::size_t limit, Overlong overlong)
{
    // Opened without waiting: a FIFO's open would otherwise block until
    // something opens it for writing.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return system_failure(ReadError::Open, errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return system_failure(ReadError::Open, errno);
    if (S_ISDIR(st.st_mode)) return system_failure(ReadError::Directory, EISDIR);

    FileBytes r;
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > limit && overlong == Overlong::Refuse) return too_large(limit);
        r.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit) + 1));
    }
    const bool fifo = S_ISFIFO(st.st_mode);
    bool first = true;
    std::uint8_t chunk[16 * 1024];
    for (;;) {
        // One byte past the limit tells whether there is more.
        const std::size_t want = std::min(sizeof chunk, limit + 1 - r.bytes.size());
        const ssize_t n = ::read(fd.get(), chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A writer is there but has not written yet: wait for it.
                const int flags = ::fcntl(fd.get(), F_GETFL);
                if (flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0) {
                    first = false;
                    continue;
                }
            }
            return system_failure(ReadError::Read, errno);
        }
        if (n == 0) {
            if (fifo && first)
                return failed(ReadError::NoWriter, "A FIFO that nothing writes to (no writer): nothing to read");
            break;
        }
        first = false;
        r.bytes.insert(r.bytes.end(), chunk, chunk + n);
        if (r.bytes.size() > limit) {
            if (overlong == Overlong::Refuse) return too_large(limit);
            r.bytes.resize(limit);
            r.cut = true;
            break;
        }
    }
    return r;
}

std::string read_failure(const std::string& message, const FileBytes& r)
{
    return message + "\n" + r.why;
}

namespace {

// Where a write of `path` lands and whether it may: empty, or the reason.
// `old` receives the target's status when it exists.
std::string write_target(const std::string& path, std::string& target, struct stat& old, bool& exists)
{
    int err = 0;
    target = resolve_target(path, err);
    if (err != 0) return std::strerror(err);
    exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return std::strerror(errno);
    if (exists && S_ISDIR(old.st_mode)) return std::strerror(EISDIR);
    return {};
}

bool may_replace(const std::string& target, const struct stat& old)
{
    return ::access(target.c_str(), W_OK) == 0 && !read_only_file(old);
}

} // namespace

File open_to_write_in_place(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ENXIO ? "A FIFO that nothing reads from (no reader)" : std::strerror(errno);
        return File();
    }
    Fd owned(fd);
    struct stat st{};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        why = std::strerror(errno);
        return File();
    }
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        why = std::strerror(errno);
        return File();
    }
    owned.release();
    return File(f);
}

std::string NewFile::open(const std::string& path)
{
    abandon();
    struct stat old{};
    bool exists = false;
    if (std::string why = write_target(path, target_, old, exists); !why.empty()) return why;
    // A device such as /dev/null takes the bytes where they are; a FIFO or
    // a socket cannot be gone back in.
    if (exists && S_ISCHR(old.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ < 0 ? std::strerror(errno) : std::string();
    }
    if (exists && S_ISFIFO(old.st_mode)) return "A FIFO: this output needs a regular file";
    if (exists && !S_ISREG(old.st_mode)) return "Not a regular file: this output needs one";
    if (exists && !may_replace(target_, old)) return std::strerror(EACCES);

    // Beside the target, named for this process: two processes writing the
    // same file never share a new file.
    const std::filesystem::path tp(target_);
    const std::string dir = tp.has_parent_path() ? tp.parent_path().string() + "/" : std::string();
    const std::string stem = dir + "." + tp.filename().string() + ".vorn-" + std::to_string(::getpid()) + "-";
    for (int n = 0; fd_ < 0 && n < 100; ++n) {
        const std::string name = stem + std::to_string(n);
        // 0666 less the umask, as any new file; an old file's mode below.
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) tmp_ = name; // only a file of our own is ever removed
        else if (errno != EEXIST) return std::strerror(errno);
    }
    if (fd_ < 0) return std::strerror(EEXIST);
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        const int err = errno;
        abandon();
        return std::strerror(err);
    }
    return {};
}

std::string NewFile::commit()
{
    if (fd_ < 0) return std::strerror(EBADF);
    int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (tmp_.empty()) return err != 0 ? std::strerror(err) : std::string(); // a device, written where it is
    if (err == 0 && std::rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return std::strerror(err);
    }
    tmp_.clear();
    return {};
}

void NewFile::abandon()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes, Rewrite rewrite)
{
    std::string target;
    struct stat old{};
    bool exists = false;
    if (std::string why = write_target(path, target, old, exists); !why.empty()) return why;
    if (exists && !S_ISREG(old.st_mode)) return write_special(target, bytes);
    // A file that holds these bytes already needs no write, and no right to
    // write it.
    if (rewrite == Rewrite::IfChanged && exists && same_contents(target, bytes)) return {};
    if (exists && !may_replace(target, old)) return std::strerror(EACCES);

    NewFile file;
    if (std::string why = file.open(target); !why.empty()) return why;
    if (const int err = write_all(file.fd(), bytes); err != 0) return std::strerror(err);
    return file.commit();
}

std::string write_file_atomic(const std::string& path, std::string_view text, Rewrite rewrite)
{
    return write_file_atomic(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        rewrite);
}

std::string write_files_atomic(std::span<const FileText> files)
{
    std::vector<NewFile> news(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::string why = news[i].open(files[i].path); !why.empty()) return files[i].path + ": " + why;
        const auto* p = reinterpret_cast<const std::uint8_t*>(files[i].text.data());
        if (const int err = write_all(news[i].fd(), {p, files[i].text.size()}); err != 0)
            return files[i].path + ": " + std::strerror(err);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (std::string why = news[i].commit(); !why.empty()) return files[i].path + ": " + why;
    return {};
}

std::string check_writable(const std::string& path)
{
    std::string target;
    struct stat st{};
    bool exists = false;
    if (std::string why = write_target(path, target, st, exists); !why.empty()) return why;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return {}; // written straight through
        if (!may_replace(target, st)) return std::strerror(EACCES);
    }
    // The file is replaced through its folder, which must take a new file.
    const std::filesystem::path tp(target);
    const std::string dir = tp.has_parent_path() ? tp.parent_path().string() : std::string(".");
    struct stat ds{};
    if (::stat(dir.c_str(), &ds) != 0) return std::strerror(errno);
    if (!S_ISDIR(ds.st_mode)) return std::strerror(ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}
