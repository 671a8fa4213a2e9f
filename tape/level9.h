// Level 9 multi-part games: after the first two parts have loaded through the
// ROM, parts 3, 4 and 5 come from TAP files without a name block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// `fn` names any file of the set and is cut in place at the first '.' of its
// file name (a folder's dots are kept); `fn2` is not used. Returns 1 when all
// three parts are in memory and PC is set to 0x7056, 0 otherwise (reported
// through gui_error; earlier parts stay loaded).
int load_level9_tap(char* fn, char* fn2);

constexpr std::size_t LEVEL9_READ_LIMIT = 0x3000;
constexpr std::uint16_t LEVEL9_START = 0x7056;

struct Level9Part {
    std::uint16_t load_address = 0;
    std::span<const std::uint8_t> data; // exactly the length the header gives
};

// Reads the header of one part file: an optional 0xA5, the type byte, the
// load address and the length (little-endian), then the data. Returns an
// empty string and fills `part`, or the reason the bytes are refused.
std::string level9_parse(std::span<const std::uint8_t> file, Level9Part& part);
