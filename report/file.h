// Host files for every layer: a C stream that closes itself, whole-file reads
// with a size limit that never hang on a FIFO, and writes that replace a file
// in one step.
//
// Reads: every input has a limit fitting its kind. A FIFO or pipe is read
// once, whole, when something writes to it (`<(...)` works); one that nothing
// has opened for writing is reported at once instead of blocking.
//
// Writes: the bytes go to a new file beside the target, which is then renamed
// over it, so a full disk, a failed write or a killed process leaves the old
// file as it was and no temporary file behind (a SIGKILL between the two steps
// can leave the temporary file, never a cut target). The new file keeps the
// old one's mode; a file without any write permission is not replaced. A
// target that is not a regular file (a terminal, a FIFO, /dev/null) is
// written straight through. A symbolic link stays: its final target is
// written (created, when the link dangles); a link loop is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An open C stream, closed when it goes out of scope.
class File {
public:
    File() = default;
    File(const char* path, const char* mode);
    explicit File(std::FILE* f) : f_(f) {}

    std::FILE* get() const { return f_.get(); }
    explicit operator bool() const { return f_ != nullptr; }
    // Closes now; false when the close failed (buffered data lost).
    bool close();
    // Hands the stream over: it is not closed here.
    std::FILE* release() { return f_.release(); }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> f_;
};

// What a file longer than the limit gives: an error, or its first `limit`
// bytes (for formats that say the rest is ignored).
enum class Overlong { Refuse, Cut };

enum class ReadError { None, Open, Directory, NoWriter, TooLarge, Read };

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    bool cut = false;         // Overlong::Cut and the file held more
    ReadError error = ReadError::None;
    std::string why;          // the reason, a phrase such as "Is a directory"; empty on success
    int errnum = 0;           // the system's error number behind `why`, if any

    bool ok() const { return error == ReadError::None; }
    std::string_view text() const
    {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Reads the whole of `path`, at most `limit` bytes.
FileBytes read_file(const std::string& path, std::size_t limit, Overlong overlong = Overlong::Refuse);

// "path: why" on one line, or the message and the reason on two: the form
// every open or read failure is reported in.
std::string read_failure(const std::string& message, const FileBytes& r);

enum class Rewrite { Always, IfChanged };

// Replaces `path` with `bytes` as described above. With Rewrite::IfChanged a
// regular file that already holds exactly these bytes is left untouched.
// Returns an empty string, or the system's reason (strerror).
std::string write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                              Rewrite rewrite = Rewrite::Always);
std::string write_file_atomic(const std::string& path, std::string_view text,
                              Rewrite rewrite = Rewrite::Always);

// Several files that belong together (a report and its table): each is
// written beside its target as above, and only when all are written are they
// put in place, so a full disk leaves every old file as it was. Empty, or
// "path: reason" for the first that failed.
struct FileText {
    std::string path;
    std::string_view text;
};
std::string write_files_atomic(std::span<const FileText> files);

// Opens `path` to be written in place from its start (a trace that grows as
// the machine runs): a FIFO that nothing reads is refused at once instead of
// waited for. Null with the system's reason when it cannot.
File open_to_write_in_place(const std::string& path, std::string& why);

// A file written bit by bit beside its target and put in its place in one
// step by commit(): the writer of a file that grows as it goes (a sound
// recording), under the rules above, except that a FIFO or another special
// file is refused (such a file is written with seeks); a device such as
// /dev/null is written where it is.
// Destroyed without commit, the new file is removed and the target left as
// it was.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { abandon(); }

    // Creates the new file for `path`; empty, or the reason it cannot.
    std::string open(const std::string& path);
    // Open for reading and writing, at its start.
    int fd() const { return fd_; }
    // Closes the new file and renames it over the target; empty, or the
    // reason (the new file is removed then).
    std::string commit();
    void abandon();

private:
    int fd_ = -1;
    std::string tmp_;
    std::string target_;
};

// Tells, without writing anything, why `path` could not be written at the end
// of a run: its folder is missing or read-only, it is a directory, or it is a
// file without write permission. Empty when a write should succeed.
std::string check_writable(const std::string& path);

// Size limits of the inputs, by kind.
constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;
constexpr std::size_t CONFIG_FILE_LIMIT = 64 * KIB; // VORNCONF.CFG, VORNROM.CFG
constexpr std::size_t TEXT_INPUT_LIMIT = 1 * MIB;   // --type-file, -x scripts
