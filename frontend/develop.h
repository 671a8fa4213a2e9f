// Writing software for the Lynx: programs put into memory from the command
// line (--load, --pc) and the monitor (load, pc). A FILE is told by its
// contents: a TAP (through the tape loader), Intel HEX, or else a raw binary
// that needs FILE@ADDR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug/program.h"
#include "frontend/media.h"
#include "frontend/parsers.h"

// "FILE", "FILE@ADDR" or "FILE@N:ADDR" split, the file read and parsed
// whole; false with "FILE: reason". A '@' whose tail is no address is part
// of the file's name when such a file exists. `fresh`: read the file again
// (the monitor) rather than the bytes the command line keeps.
struct LoadRequest {
    std::string path;  // as written, for messages
    std::string where; // the same, absolute: --dir moves the working directory
    bool tap = false;
    MediumKind kind = MediumKind::Unknown; // a TAP's: whether it has its name block
    Program program;
};
bool load_request_parse(const std::string& request, LoadRequest& out, std::string& why, bool fresh);

// An address as written after '@': [N:]ADDR, a number (hexadecimal, $1F,
// 0x1F, #31 decimal), N a bank 1-4.
bool parse_load_address(const std::string& text, LoadAddress& out, std::string& why);

// The command line's --load files: parsed when the command line is read
// (loads_parse, parsers.h), checked against the machine as built before the
// first frame, written when the machine first waits at its prompt (the
// moment -k types), in order, and then PC set. Each false with "FILE: reason"; loads_apply prints it.
bool loads_check(std::string& why);
bool loads_apply(std::optional<std::uint16_t> pc);
// How many --load files wait to be written.
std::size_t loads_pending();

// The monitor's load: the file read, checked and written now; one line
// saying what was loaded, or why not, appended to `out`; false when nothing was.
bool load_now(const std::string& request, std::string& out);

// The free firmware's own symbols ("vorn-firmware.noi", written by its
// build), when the machine runs the free firmware: looked for beside the ROM
// part files in the working directory, then in the folder of the installed
// firmware. Its names reach no further than its ROM: its RAM variables
// lend no names to a program's addresses above them.
void firmware_symbols_load();

// No --load files waiting.
void reset_loads();
