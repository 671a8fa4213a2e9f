// Programs put straight into memory: a raw binary at an address, or an Intel
// HEX file (what SDCC writes) at its own addresses. A file is read whole and
// checked before a byte is written, so a refused file changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Where a raw binary goes: an address as the processor sees memory with the
// latches as they stand, or an offset in one bank itself (bank 1-4, as the
// monitor's `m bN` shows it).
struct LoadAddress {
    unsigned address = 0;
    std::optional<int> bank;
};

enum class ProgramFormat { Raw, IntelHex };

// One run of bytes and where it came from, for messages: the line of a HEX
// record, or the offset in a raw file.
struct ProgramChunk {
    unsigned address = 0;
    std::vector<std::uint8_t> bytes;
    unsigned line = 0; // 0: a raw file
    std::size_t offset = 0;
};

struct Program {
    ProgramFormat format = ProgramFormat::Raw;
    std::optional<int> bank;
    std::vector<ProgramChunk> chunks;
};

// A file whose first byte that is not white space is ':' and which starts
// with a record, or whose name ends in .ihx or .hex.
bool looks_like_intel_hex(std::span<const std::uint8_t> bytes, const std::string& path);

// Parses `bytes` into chunks; false with the reason ("line 3: bad checksum
// ...", "offset 256 (address 10000) is past FFFF", "the file is empty").
// A raw binary needs `at`; a HEX file takes none.
bool program_parse(std::span<const std::uint8_t> bytes, ProgramFormat format, const std::optional<LoadAddress>& at,
                   Program& out, std::string& why);

// Whether every byte lands in writable memory of the machine as it stands
// (not in ROM, not in bank 0); false with the reason, naming the line or
// offset.
bool program_fits(const Program& program, std::string& why);

// Writes the program: through the decode, as a processor write would, or into
// its bank. Call program_fits first.
void program_write(const Program& program);

// The number of bytes a program holds, for messages.
std::size_t program_size(const Program& program);
