// RAW and WAV sample files: the raw tape buffer exchanged with disk. Loading
// fills the buffer from its start and rewinds; saving writes what lies before
// the head.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Number of samples read, or 1 after an error.
int load_raw(char* fnam);
int load_wav(char* fnam);
// 0 on success, 1 after an error.
int save_raw(char* fnam);
int save_wav(char* fnam);

constexpr std::size_t WAV_HEADER_SIZE = 44;

// The header save_wav writes for `samples` 8-bit mono samples at `rate` Hz
// (only the low three bytes of the rate are kept).
std::array<std::uint8_t, WAV_HEADER_SIZE> wav_header(std::uint32_t samples, std::uint32_t rate);
