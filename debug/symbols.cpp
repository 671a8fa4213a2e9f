#include "debug/symbols.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include <re2/re2.h>

#include "report/file.h"

namespace {

// ---- the formats ----------------------------------------------------------------
// A line of each format is one of three things: an entry (a name and an
// address, or a source line), a line the format holds that names nothing
// (a header, a comment), or a line that cannot be read.
enum class Entry {
    NameAddress,  // groups: name, hexadecimal address
    AddressName,  // groups: hexadecimal address, name
    CdbLine,      // groups: file, decimal line, hexadecimal address
    CdbSymbol,    // groups: G or F<module>, name, hexadecimal address
    PlainPair,    // groups: name, address in any of the written forms
};

struct Pattern {
    Entry kind;
    const char* regex;
};

struct SymbolFormat {
    const char* name;
    const char* detect;           // a line that only this format writes
    std::vector<Pattern> entries; // tried in order
    const char* ignore;           // lines read and skipped
    bool report_unread;           // false: a line that is none of these is skipped too
    const char* constants = nullptr; // names of numbers that are no addresses (sizes)
    const char* damaged = nullptr;   // lines of an entry's kind that did not read as one
    bool linker = false;             // a linker's list of every global, the start-up's too
};

const std::vector<SymbolFormat>& formats()
{
    static const std::vector<SymbolFormat> table = {
        {"SDCC NoICE symbols (.noi)", R"(DEF \S+ 0x[0-9A-Fa-f]+)",
         {{Entry::NameAddress, R"(DEF\s+(\S+)\s+0x([0-9A-Fa-f]+))"}}, R"(|LOAD\s.*)", true,
         // The linker lists every global, also a length worked out in
         // assembly (NAME_size == . - NAME): read as an address it would
         // name the first bytes of memory.
         R"(.*_size)", nullptr, true},
        // Only the symbol lines of the map are read; the rest is its areas
        // and modules.
        {"SDCC linker map (.map)", R"(\f?ASxxxx Linker.*)",
         {{Entry::AddressName, R"(\s+([0-9A-Fa-f]{4,8})\s+(\S+)\s+\S+)"}}, R"(.*)", false, nullptr, nullptr, true},
        {"SDCC debug information (.cdb)", R"(M:\S+)",
         {{Entry::CdbLine, R"(L:C\$([^$]+)\$(\d+)\$[^:]*:([0-9A-Fa-f]+))"},
          {Entry::CdbSymbol, R"(L:(G|F[^$]*)\$([A-Za-z_][A-Za-z0-9_]*)\$[^:]*:([0-9A-Fa-f]+))"}},
         R"([A-Z]:.*|)", true, nullptr, R"(L:C\$.*)"},
        {"pasmo symbol table", R"(\S+\s+EQU\s+0[0-9A-Fa-f]*H)",
         {{Entry::NameAddress, R"((\S+)\s+EQU\s+0*([0-9A-Fa-f]+)H)"}}, R"()", true},
        {"z80asm label file", R"(\S+:\s+equ\s+\$[0-9A-Fa-f]+)",
         {{Entry::NameAddress, R"((\S+):\s+equ\s+\$([0-9A-Fa-f]+))"}}, R"()", true},
        {"NAME ADDR list", nullptr,
         {{Entry::PlainPair,
           R"(\s*([A-Za-z_.][A-Za-z0-9_.$?@]*)\s*(?:=\s*)?(\$[0-9A-Fa-f]+|0[xX][0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[hH]|[0-9A-Fa-f]+)\s*(?:;.*)?)"}},
         R"(\s*(?:;.*|#.*|//.*)?)", true},
    };
    return table;
}

// The compiled patterns, built on first use and kept.
struct Compiled {
    std::unique_ptr<RE2> detect;
    std::vector<std::unique_ptr<RE2>> entries;
    std::unique_ptr<RE2> ignore;
    std::unique_ptr<RE2> constants;
    std::unique_ptr<RE2> damaged;
};

const std::vector<Compiled>& compiled()
{
    static const std::vector<Compiled> all = [] {
        std::vector<Compiled> v;
        for (const SymbolFormat& f : formats()) {
            Compiled c;
            if (f.detect != nullptr) c.detect = std::make_unique<RE2>(f.detect);
            for (const Pattern& p : f.entries) c.entries.push_back(std::make_unique<RE2>(p.regex));
            c.ignore = std::make_unique<RE2>(f.ignore);
            if (f.constants != nullptr) c.constants = std::make_unique<RE2>(f.constants);
            if (f.damaged != nullptr) c.damaged = std::make_unique<RE2>(f.damaged);
            v.push_back(std::move(c));
        }
        return v;
    }();
    return all;
}

// ---- the table -------------------------------------------------------------------
struct SymbolTable {
    std::vector<Symbol> by_address; // sorted by address, then rank
    std::unordered_map<std::string, unsigned> by_name; // a later file's address wins
    std::vector<SourceLine> lines;  // sorted by address
    bool linker = false;            // a linker's list (.noi, .map) was loaded
};
SymbolTable table;
// The folder of the file being read: a .cdb names its sources relative to it.
std::filesystem::path reading_dir;
// The sources a .cdb names, each looked for once per load: the path found,
// or empty.
std::map<std::string, std::string> reading_sources;

// Where a source named in a .cdb is: beside it, in its parent folder (a
// build's output folder beside the sources) or in the working folder; made
// absolute, as lcov writes it. Not found: the name as written.
std::string source_path(const std::string& name)
{
    const auto known = reading_sources.find(name);
    if (known != reading_sources.end()) return known->second.empty() ? name : known->second;
    std::string& found = reading_sources[name];
    for (const std::filesystem::path& dir : {reading_dir, reading_dir.parent_path(), std::filesystem::path(".")}) {
        std::error_code ec;
        const std::filesystem::path candidate = dir / name;
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        found = std::filesystem::absolute(candidate, ec).lexically_normal().string();
        if (!ec) break;
        found.clear();
    }
    return found.empty() ? name : found;
}
unsigned reading_reach = 0xFFFF;

// Names a reader wants to see before others at one address: those the
// linker makes (__clock) come last.
int rank_of(const std::string& name)
{
    return name.starts_with("__") ? 1 : 0;
}

// Names that are no addresses (SDCC's area lengths l__), area starts that
// would name every 0 (s__), and the compiler's own records.
bool wanted(const std::string& name)
{
    return name.find('$') == std::string::npos && !name.starts_with("l__") && !name.starts_with("s__") &&
           name != ".__.ABS.";
}

// A name a terminal shows as written: no control character (C0, DEL, or
// C1 as UTF-8 writes it), which could clear a screen or retitle a window.
bool shown_as_written(std::string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) return false;
    }
    return true;
}

bool hex_value(std::string_view text, unsigned& v)
{
    if (text.empty() || text.size() > 8) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return ec == std::errc{} && end == text.data() + text.size();
}

// $1F, 0x1F, 1FH or 1F.
bool written_address(std::string text, unsigned& v)
{
    if (text.starts_with("$")) text.erase(0, 1);
    else if (text.starts_with("0x") || text.starts_with("0X")) text.erase(0, 2);
    else if (text.ends_with("h") || text.ends_with("H")) text.pop_back();
    return hex_value(text, v);
}

void add_symbol(const std::string& name, unsigned address, std::size_t& count)
{
    table.by_address.push_back(Symbol{name, address, rank_of(name), reading_reach});
    table.by_name[name] = address;
    ++count;
}

// One line of a file of format `f`; false with the reason when it cannot be read.
bool read_line(std::size_t f, const std::string& line, SymbolLoad& report, std::string& why)
{
    const SymbolFormat& format = formats()[f];
    const Compiled& c = compiled()[f];
    for (std::size_t p = 0; p < format.entries.size(); ++p) {
        std::string a, b, d;
        const RE2& re = *c.entries[p];
        const Entry kind = format.entries[p].kind;
        const bool three = kind == Entry::CdbLine || kind == Entry::CdbSymbol;
        const bool match = three ? RE2::FullMatch(line, re, &a, &b, &d) : RE2::FullMatch(line, re, &a, &b);
        if (!match) continue;
        unsigned address = 0;
        std::string name;
        switch (kind) {
        case Entry::NameAddress: name = a; if (!hex_value(b, address)) address = 0x10000; break;
        case Entry::AddressName: name = b; if (!hex_value(a, address)) address = 0x10000; break;
        case Entry::PlainPair: name = a; if (!written_address(b, address)) address = 0x10000; break;
        case Entry::CdbSymbol: name = "_" + b; if (!hex_value(d, address)) address = 0x10000; break;
        case Entry::CdbLine: {
            unsigned number = 0;
            const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), number);
            if (ec != std::errc{} || end != b.data() + b.size() || number == 0) {
                why = "line number " + b + " is not a line of a file";
                return false;
            }
            if (!hex_value(d, address) || address > 0xFFFF) {
                why = "address " + d + " is beyond FFFF";
                return false;
            }
            if (!shown_as_written(a)) {
                why = "a file name with a control character in it";
                return false;
            }
            table.lines.push_back(SourceLine{address, a, number, source_path(a)});
            ++report.lines;
            return true;
        }
        }
        if (!shown_as_written(name)) {
            why = "a name with a control character in it";
            return false;
        }
        if (!wanted(name) || (c.constants && RE2::FullMatch(name, *c.constants))) return true;
        if (address > 0xFFFF) {
            why = name + ": the address is beyond FFFF";
            return false;
        }
        add_symbol(name, address, report.symbols);
        return true;
    }
    if (c.damaged && RE2::FullMatch(line, *c.damaged)) {
        why = "not a source line (L:C$FILE$LINE$...:ADDRESS)";
        return false;
    }
    if (RE2::FullMatch(line, *c.ignore) || !format.report_unread) return true;
    why = "not a line of a " + std::string(format.name);
    return false;
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        std::string line(text.substr(i, e - i));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        i = e + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool same_file(std::string_view asked, const std::string& recorded)
{
    if (asked == recorded) return true;
    return std::filesystem::path(std::string(asked)).filename() == std::filesystem::path(recorded).filename();
}

} // namespace

bool symbols_load(std::string_view text, const std::string& path, SymbolLoad& report, std::string& why,
                  unsigned reach)
{
    reading_reach = reach;
    report = SymbolLoad{};
    const std::vector<std::string> lines = split_lines(text);
    // The format: the first line that one format's detect pattern, or failing
    // that the plain form, recognises.
    std::optional<std::size_t> format;
    for (const std::string& line : lines) {
        for (std::size_t f = 0; f < formats().size() && !format; ++f) {
            const Compiled& c = compiled()[f];
            if (c.detect != nullptr ? RE2::FullMatch(line, *c.detect) : RE2::FullMatch(line, *c.entries[0]))
                format = f;
        }
        if (format) break;
    }
    if (!format) {
        why = path + ": no symbols in a form vorn reads (SDCC .noi, .map or .cdb, pasmo, z80asm, NAME ADDR)";
        return false;
    }
    report.format = formats()[*format].name;
    if (formats()[*format].linker) table.linker = true;
    reading_dir = std::filesystem::path(path).parent_path();
    reading_sources.clear();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string reason;
        if (!read_line(*format, lines[n], report, reason))
            report.bad.push_back(path + ":" + std::to_string(n + 1) + ": " + reason);
    }
    for (const auto& [name, found] : reading_sources)
        if (found.empty())
            report.bad.push_back(path + ": " + name +
                                 ": no such source beside it, in the folder above or here; named as written");
    // In address order, the best ranked name of an address first, and of
    // equals the one loaded first.
    std::stable_sort(table.by_address.begin(), table.by_address.end(), [](const Symbol& a, const Symbol& b) {
        return a.address != b.address ? a.address < b.address : a.rank < b.rank;
    });
    std::stable_sort(table.lines.begin(), table.lines.end(),
                     [](const SourceLine& x, const SourceLine& y) { return x.address < y.address; });
    return true;
}

bool symbols_load_file(const std::string& path, SymbolLoad& report, std::string& why)
{
    const FileBytes file = read_file(path, 64 * MIB);
    if (!file.ok()) {
        why = path + ": " + file.why;
        return false;
    }
    return symbols_load(file.text(), path, report, why);
}

std::string symbols_load_summary(const std::string& path, const SymbolLoad& report)
{
    std::string out = "loaded " + std::to_string(report.symbols) + " symbols";
    if (report.lines > 0) out += " and " + std::to_string(report.lines) + " source lines";
    out += " from " + path + " (" + report.format + ")\n";
    for (const std::string& b : report.bad) out += b + "\n";
    return out;
}

void reset_symbols()
{
    table = SymbolTable{};
}

bool symbols_from_linker()
{
    return table.linker;
}

bool symbols_any()
{
    return !table.by_address.empty() || !table.lines.empty();
}

std::optional<unsigned> symbol_address(std::string_view name)
{
    const auto it = table.by_name.find(std::string(name));
    if (it == table.by_name.end()) return std::nullopt;
    return it->second;
}

const Symbol* symbol_exactly(unsigned address)
{
    const auto it = std::lower_bound(table.by_address.begin(), table.by_address.end(), address,
                                     [](const Symbol& s, unsigned a) { return s.address < a; });
    return it != table.by_address.end() && it->address == address ? &*it : nullptr;
}

const Symbol* symbol_at_or_below(unsigned address)
{
    auto it = std::upper_bound(table.by_address.begin(), table.by_address.end(), address,
                               [](unsigned a, const Symbol& s) { return a < s.address; });
    if (it == table.by_address.begin()) return nullptr;
    --it;
    if (address > it->reach) return nullptr;
    // The first, best ranked, name of that address.
    return symbol_exactly(it->address);
}

std::string symbol_describe(unsigned address)
{
    const Symbol* s = symbol_at_or_below(address);
    if (s == nullptr) return {};
    if (s->address == address) return s->name;
    char off[16];
    std::snprintf(off, sizeof off, "+%X", address - s->address);
    return s->name + off;
}

std::optional<unsigned> source_line_address(std::string_view file, unsigned line, unsigned& found)
{
    std::optional<unsigned> best;
    found = 0;
    for (const SourceLine& s : table.lines) {
        if (s.line < line || !same_file(file, s.file)) continue;
        if (!best || s.line < found || (s.line == found && s.address < *best)) {
            best = s.address;
            found = s.line;
        }
    }
    return best;
}

const SourceLine* source_line_at(unsigned address)
{
    auto it = std::upper_bound(table.lines.begin(), table.lines.end(), address,
                               [](unsigned a, const SourceLine& s) { return a < s.address; });
    if (it == table.lines.begin()) return nullptr;
    --it;
    // Another routine begins between the line and the address: the address
    // is not in that line's code.
    const Symbol* s = symbol_at_or_below(address);
    if (s != nullptr && s->address > it->address) return nullptr;
    return &*it;
}

std::vector<std::string> source_files()
{
    std::vector<std::string> files;
    for (const SourceLine& s : table.lines)
        if (std::find(files.begin(), files.end(), s.file) == files.end()) files.push_back(s.file);
    return files;
}

const std::vector<Symbol>& symbols_all()
{
    return table.by_address;
}

const std::vector<SourceLine>& source_lines()
{
    return table.lines;
}
