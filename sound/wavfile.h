// A 16-bit mono WAV file written as the samples come: the header is brought
// up to date after every block, so the file on disk is complete at every
// moment, whatever ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile() { close(); }

    // Creates (or truncates) `path`. False with the reason when it cannot.
    bool open(const std::string& path, int rate, std::string& why);
    bool is_open() const { return file_ != nullptr; }
    // False once a write has failed (the reason in error()); later writes
    // are dropped.
    bool write(const std::int16_t* samples, std::size_t n);
    // Completes the file. False with the reason when the last write or the
    // close failed.
    bool close();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    sf_private_tag* file_ = nullptr;
    std::string path_;
    std::string error_;
};
