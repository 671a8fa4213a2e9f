// A 16-bit mono WAV file written as the samples come: the header is brought
// up to date after every block, so the file on disk is complete at every
// moment. It is written beside its target and renamed over it when it is
// closed, so a failed recording leaves an older file as it was.
//
// A WAV header holds 32-bit sizes, so plain WAV ends at 4 GiB. The file is
// plain 16-bit PCM WAV, which every reader takes, while it is smaller than
// that; past it the header turns into RF64 (the 64-bit form of WAV), so a
// long recording keeps its true length instead of one wrapped round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "report/file.h"

// Where a recording's bytes go: a new file beside the target in a run;
// tests put their own. Each returns -1 on failure, with the reason in why().
class WavSink {
public:
    virtual ~WavSink() = default;
    virtual std::int64_t length() = 0;
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t read(void* to, std::int64_t n) = 0;
    virtual std::int64_t write(const void* from, std::int64_t n) = 0;
    virtual std::int64_t tell() = 0;
    virtual std::string why() const { return {}; }
};

class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile() { close(); }

    // Starts a recording for `path`. False with the reason when it cannot
    // be written (also a FIFO or another special file, as a WAV file is
    // written with seeks).
    bool open(const std::string& path, int rate, std::string& why);
    // Records into `sink` instead, which must outlive the recording.
    bool open(WavSink& sink, int rate, std::string& why);
    bool is_open() const { return sink_ != nullptr; }
    // False once a write has failed (the reason in error()); later writes
    // are dropped.
    bool write(const std::int16_t* samples, std::size_t n);
    // Completes the file and puts it in its target's place. False with the
    // reason when a write, the close or the rename failed; the target is
    // left as it was then.
    bool close();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool put_header();
    bool fail();

    WavSink* sink_ = nullptr;
    int rate_ = 0;
    std::int64_t frames_ = 0;
    NewFile new_file_;
    std::unique_ptr<WavSink> own_sink_; // the new file's, for a recording of a path
    std::string path_;
    std::string error_;
};
