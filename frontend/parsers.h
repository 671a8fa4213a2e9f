// The small parsers the command line shares with the monitor and the MCP
// server: numbers, addresses, machine and speed names, typed keys, scripts
// and --load requests. A leaf: the command line's reader needs these words
// and nothing of the modules that own them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "1F", "$1F", "0x1F" and "#31" all read 31; false for anything else or a
// value beyond 32 bits.
bool monitor_parse_number(const std::string& text, unsigned& value);

// An address as the command line and the monitor write it: a number, a
// symbol, symbol+OFFSET or FILE:LINE; false with "must be an address ..."
// (a register's name is refused: it is the register, as in the monitor).
bool monitor_address(const std::string& text, unsigned& value, std::string& why);

// `text` as it can be shown on a terminal inside a message: control bytes,
// C1 controls and bytes that are not UTF-8 written as \e, \r, \xNN, and
// anything beyond `limit` bytes cut, with the length it had, so that a bad
// line can neither drive the terminal nor flood it. `whole`: the length of
// what `text` is the start of, when more was read than kept.
std::string monitor_printable(std::string_view text, std::size_t limit = 60, std::size_t whole = 0);

// Reads a monitor script and parses every line, so that a mistyped command
// (an assertion that would never be checked) stops vorn before anything
// runs; false with "FILE:LINE: reason".
bool monitor_read_script(const std::string& path, std::vector<std::string>& lines, std::string& why);

// A machine by its memory ("48", "96", "128") or by ROM set number ("0" to
// "7"): the ROM set, or nothing for any other text.
std::optional<int> parse_machine_name(std::string_view text);
// A speed setting, "0" to "9", as -s, the monitor's speed and MCP's start
// take it: the setting, or nothing for any other text.
std::optional<int> parse_speed_name(std::string_view text);

// Decodes the escapes of --type: \n, \r, \t, \\ and \xNN. Returns false with
// a reason on a malformed escape.
bool decode_key_escapes(const std::string& in, std::string& out, std::string& why);

// The command line's --load requests ("FILE", "FILE@ADDR", "FILE@N:ADDR"):
// each file read and parsed, and kept for the machine's first prompt
// (develop.h); false with "FILE: reason".
bool loads_parse(const std::vector<std::string>& requests, std::string& why);
