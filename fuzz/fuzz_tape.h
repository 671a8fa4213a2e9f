// Tape-buffer helper shared by the RAW and WAV targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tape/rawtape.h"

namespace fuzz {

// Points the tape at a buffer of exactly `len` bytes for one call, so any
// read or write past what the code was told is an overrun the sanitizer sees.
template <typename Fn>
void with_tape_buffer(std::size_t len, Fn fn)
{
    auto buf = std::make_unique<std::uint8_t[]>(len);
    std::uint8_t* const old_tape = raw_tape;
    const std::uint32_t old_len = raw_buflen;
    raw_tape = buf.get();
    raw_buflen = static_cast<std::uint32_t>(len);
    fn();
    raw_tape = old_tape;
    raw_buflen = old_len;
}

} // namespace fuzz
