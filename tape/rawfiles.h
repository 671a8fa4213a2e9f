// RAW and WAV sample files: the raw tape buffer exchanged with disk. Loading
// fills the buffer from its start and rewinds; saving writes what lies before
// the head, replacing the file in one step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Number of samples read, or 1 after an error.
int load_raw(char* fnam);
int load_wav(char* fnam);
// 0 on success, 1 after an error.
int save_raw(char* fnam);
int save_wav(char* fnam);

// What a save would write: the samples before the head.
std::uint32_t samples_before_head();

constexpr std::size_t WAV_HEADER_SIZE = 44;

// The header save_wav writes for `samples` 8-bit mono samples at `rate` Hz
// (only the low three bytes of the rate are kept).
std::array<std::uint8_t, WAV_HEADER_SIZE> wav_header(std::uint32_t samples, std::uint32_t rate);

// A WAV file's sound as the engine plays it: one channel of 8-bit unsigned
// samples.
struct WavSamples {
    std::vector<std::uint8_t> samples;
    std::uint32_t rate = 0;
    bool cut = false; // the file held more than max_samples
};

// Reads a RIFF/WAVE (or RF64/WAVE) file as the format defines it: chunks it does not need
// (LIST and the like) are skipped, 16-bit and other sample sizes become 8-bit,
// channels are mixed to one. Returns an empty string, or why the bytes are
// refused (not RIFF/WAVE, no usable sound).
std::string wav_decode(std::span<const std::uint8_t> file, std::size_t max_samples, WavSamples& out);

enum class SampleFormat { Raw, Wav };

// Puts a sample file already read into the tape buffer (as load_raw and
// load_wav do with a file's contents). Returns an empty string, or why it was
// refused; a refused file changes nothing.
std::string load_samples(std::span<const std::uint8_t> file, SampleFormat format);
// Reports a refusal of load_samples: the loader's own messages in the error
// banner, the finer reasons vorn gives as a plain line.
void report_sample_refusal(const std::string& refusal);
