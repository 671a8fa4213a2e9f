// Names for addresses: the label files Debian's Z80 tools write (SDCC's .noi
// and .map, pasmo's symbol table, z80asm's label file), plain "NAME ADDR" and
// "NAME = $ADDR" lines (z88dk's .map), and SDCC's .cdb, whose line records
// tie addresses to C source lines. A file's format is found from its
// content; every file loaded adds to one table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Symbol {
    std::string name;
    unsigned address = 0;
    int rank = 0; // among names of one address, the lowest is shown
    unsigned reach = 0xFFFF; // the last address it may be the nearest symbol of
};

struct SourceLine {
    unsigned address = 0;
    std::string file; // as the .cdb names it: "count.c"
    unsigned line = 0;
    std::string path; // the file found (beside the .cdb, above it or here), absolute; else `file`
};

// What one file gave: its format, how much it held, and each line that could
// not be read as "FILE:LINE: reason".
struct SymbolLoad {
    std::string format;
    std::size_t symbols = 0;
    std::size_t lines = 0;
    std::vector<std::string> bad;
};

// Reads the symbols (and source lines) of `text`, named `path` in messages;
// false when nothing in it is in a known form (`why` says so). Lines that
// cannot be read are listed in `report.bad`, and the rest still loads.
// `reach`: the last address the file's symbols may be nearest symbols of
// (a ROM's names say nothing of the RAM above it).
bool symbols_load(std::string_view text, const std::string& path, SymbolLoad& report, std::string& why,
                  unsigned reach = 0xFFFF);
// The file read and loaded; false with "FILE: reason".
bool symbols_load_file(const std::string& path, SymbolLoad& report, std::string& why);

// "loaded 12 symbols from FILE (pasmo symbol table)" and the bad lines, one
// a line.
std::string symbols_load_summary(const std::string& path, const SymbolLoad& report);

// Whether a linker's list (.noi or .map) was loaded: a .cdb alone names the C
// program's symbols, not the start-up's.
bool symbols_from_linker();
// Nothing loaded: the table as the program starts with it.
void reset_symbols();
bool symbols_any();

// A name's address.
std::optional<unsigned> symbol_address(std::string_view name);
// The name shown for an address: the symbol there, or null.
const Symbol* symbol_exactly(unsigned address);
// The symbol at or below an address, within its reach, or null.
const Symbol* symbol_at_or_below(unsigned address);
// "_main", "_main+3", or empty when no symbol lies at or below.
std::string symbol_describe(unsigned address);

// The first address of FILE:LINE, or of the first line after it that has
// code; `found` is the line taken. Files match by their name as written or
// by their last path component.
std::optional<unsigned> source_line_address(std::string_view file, unsigned line, unsigned& found);
// The source line an address is in: the line record at or below it, when no
// symbol of another routine lies between them. Null when there is none.
const SourceLine* source_line_at(unsigned address);
// The files the .cdb line records name, each once.
std::vector<std::string> source_files();
// Every line record, by address.
const std::vector<SourceLine>& source_lines();
// Every symbol, by address.
const std::vector<Symbol>& symbols_all();
