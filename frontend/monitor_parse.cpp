// The monitor's parser: one line into a command of the table, with its
// operands (numbers, registers, [ADDR], {ADDR}, symbols, FILE:LINE) and the
// numbers written in it range-checked, so that a script with a mistyped
// command stops before anything runs. Also the small parsers the command
// line shares: numbers, addresses, printable text, scripts.
#include "frontend/monitor.h"
#include "frontend/monitor_rows.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <re2/re2.h>

#include "debug/symbols.h"
#include "frontend/expr.h"
#include "frontend/media.h"

namespace monitor_rows {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t b = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > b) w.push_back(s.substr(b, i - b));
    }
    return w;
}

// ---- operands --------------------------------------------------------------------
// A symbol, symbol+OFFSET, symbol-OFFSET (hexadecimal) or FILE:LINE
// (decimal). A word of hexadecimal digits alone is a number, never a
// symbol (add+0 names the symbol add), so that a mistyped number stays an
// error.
bool parse_symbol(const std::string& text, MonitorOperand& op)
{
    static const re2::RE2 source_line(R"(([^\s:]+\.[A-Za-z]+):([0-9]{1,6}))");
    static const re2::RE2 symbol(R"(([A-Za-z_.][A-Za-z0-9_.$?@]{0,63})(?:([+-])([0-9A-Fa-f]{1,4}))?)");
    if (re2::RE2::FullMatch(text, source_line)) {
        op.symbol = text;
        op.number = 0;
        return true;
    }
    std::string name, sign, digits;
    if (!re2::RE2::FullMatch(text, symbol, &name, &sign, &digits)) return false;
    if (sign.empty() && name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) return false;
    op.symbol = name;
    op.number = 0;
    if (!sign.empty()) {
        unsigned offset = 0;
        monitor_parse_number(digits, offset);
        op.number = sign == "-" ? (0x10000 - offset) & 0xFFFF : offset;
    }
    return true;
}

// The address a symbol operand stands for; false with the reason.
bool symbol_value(const MonitorOperand& op, unsigned& v, std::string& error)
{
    const std::size_t colon = op.symbol.find(':');
    if (colon != std::string::npos) {
        const std::string file = op.symbol.substr(0, colon);
        unsigned line = 0;
        monitor_parse_number("#" + op.symbol.substr(colon + 1), line);
        unsigned found = 0;
        const std::optional<unsigned> a = source_line_address(file, line, found);
        if (!a) {
            error = "no code at " + monitor_printable(op.symbol) + " in the loaded source lines";
            return false;
        }
        v = *a;
        return true;
    }
    const std::optional<unsigned> a = symbol_address(op.symbol);
    if (!a) {
        error = "no symbol " + monitor_printable(op.symbol);
        if (!symbols_any()) error += " (no symbols loaded)";
        else if (!source_lines().empty() && !symbols_from_linker())
            error += " (a .cdb names the C program's symbols only: the start-up's are in the linker's .noi or .map)";
        return false;
    }
    v = (*a + op.number) & 0xFFFF;
    return true;
}

// A number written as such in the line, which can be range-checked before
// anything runs.
bool literal(const MonitorOperand& op)
{
    return op.kind == MonitorOperand::Kind::Number && op.symbol.empty();
}

// A register's name is the register: the number DE is written $DE or 0DE.
bool parse_operand(const std::string& text_in, MonitorOperand& op, std::string& error)
{
    const std::string text = trim(text_in);
    std::string t = lower(text);
    op = MonitorOperand{};
    if (t.size() >= 2 && ((t.front() == '[' && t.back() == ']') || (t.front() == '{' && t.back() == '}'))) {
        op.kind = t.front() == '[' ? MonitorOperand::Kind::Byte : MonitorOperand::Kind::Word;
        t = trim(t.substr(1, t.size() - 2));
        const int r = find_reg(t);
        if (r >= 0) {
            if (reg_bits(r) != 16) {
                error = "an address in " + monitor_printable(text) + " must be a number or a 16-bit register";
                return false;
            }
            op.reg = r;
            return true;
        }
        if (parse_symbol(trim(text.substr(1, text.size() - 2)), op)) return true;
        if (!monitor_parse_number(t, op.number) || op.number > 0xFFFF) {
            error = "bad address in " + monitor_printable(text);
            return false;
        }
        return true;
    }
    const int r = find_reg(t);
    if (r >= 0) {
        op.kind = MonitorOperand::Kind::Register;
        op.reg = r;
        return true;
    }
    if (!monitor_parse_number(t, op.number) && !parse_symbol(text, op)) {
        error = "bad number or register: " + monitor_printable(text);
        return false;
    }
    return true;
}

unsigned operand_width(const MonitorOperand& op)
{
    switch (op.kind) {
    case MonitorOperand::Kind::Byte: return 8;
    case MonitorOperand::Kind::Word: return 16;
    case MonitorOperand::Kind::Register: return reg_bits(op.reg) == 16 ? 16 : 8;
    case MonitorOperand::Kind::Number: break;
    }
    return op.number > 0xFF || !op.symbol.empty() ? 16 : 8;
}

// ---- checks ----------------------------------------------------------------------
// The one range check: for numbers written in a command and for values read
// from registers and memory when it runs.
bool in_range(const MonitorArg& arg, unsigned v, std::string& error)
{
    if (v >= arg.min && v <= arg.max) return true;
    char buf[96];
    if (arg.min == 0) std::snprintf(buf, sizeof buf, "%s must be at most %X", arg.what, arg.max);
    else std::snprintf(buf, sizeof buf, "%s must be from %X to %X", arg.what, arg.min, arg.max);
    error = buf;
    return false;
}

// The argument operand `i` is checked against: the last one named repeats.
const MonitorArg& arg_for(const MonitorCommandDef& def, std::size_t i)
{
    std::size_t last = 0;
    while (last + 1 < def.args.size() && def.args[last + 1].name != nullptr) ++last;
    return def.args[std::min(i, last)];
}

// A watched range is written low to high; one that runs backwards over the
// end of memory is refused rather than turned round or wrapped.
bool range_in_order(unsigned start, unsigned end, std::string& error)
{
    if (start <= end) return true;
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "w: the range %04X-%04X runs backwards; to watch across the end of memory set two, %04X-FFFF and "
                  "0-%04X",
                  start, end, start, end);
    error = buf;
    return false;
}

std::string usage_of(const MonitorCommandDef& def)
{
    std::string u = def.name;
    if (def.usage[0] != '\0') u += std::string(" ") + def.usage;
    return u;
}

// ---- parsing the words after a name -------------------------------------------------
bool parse_operands_from(const MonitorLine& line, std::size_t from, MonitorCommand& cmd, std::string& error)
{
    const std::size_t n = line.words.size() - std::min(from, line.words.size());
    if (n < cmd.def->least || n > cmd.def->most) {
        error = std::string(cmd.def->name) + ": " + (n < cmd.def->least ? "too few" : "too many") +
                " arguments; write " + usage_of(*cmd.def);
        return false;
    }
    for (std::size_t i = from; i < line.words.size(); ++i) {
        MonitorOperand op;
        if (!parse_operand(line.words[i], op, error)) return false;
        cmd.args.push_back(op);
    }
    return true;
}

bool parse_operands(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    return parse_operands_from(line, 0, cmd, error);
}

bool parse_file(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    if (line.rest.empty()) {
        error = std::string(cmd.def->name) + " needs a FILE";
        return false;
    }
    cmd.text = line.rest;
    return true;
}

bool parse_keys(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    std::string why;
    if (line.rest.empty()) {
        error = "type: nothing to type";
        return false;
    }
    if (!decode_key_escapes(line.rest, cmd.text, why)) {
        error = "type: " + why;
        return false;
    }
    return true;
}

// The rest of the line as written, perhaps nothing (display EXPR).
bool parse_text(const MonitorLine& line, MonitorCommand& cmd, std::string&)
{
    cmd.text = line.rest;
    return true;
}

// r, or r REG=VALUE.
bool parse_regs(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    if (line.words.empty()) return true;
    const std::string assign = lower(line.rest);
    const std::size_t eq = assign.find('=');
    if (eq == std::string::npos) {
        error = "r: write r REG=VALUE";
        return false;
    }
    const std::string name = trim(assign.substr(0, eq));
    MonitorOperand target;
    target.kind = MonitorOperand::Kind::Register;
    target.reg = find_reg(name);
    if (target.reg < 0) {
        error = "r: no register '" + monitor_printable(name) + "'";
        return false;
    }
    MonitorOperand value;
    if (!parse_operand(line.rest.substr(eq + 1), value, error)) return false;
    if (literal(value) &&
        !in_range(MonitorArg{"VALUE", reg_name(target.reg), 0, reg_max(target.reg)}, value.number, error))
        return false;
    cmd.args = {target, value};
    return true;
}

// m ADDR [LEN], or m bN ADDR [LEN]. A first word b and one digit followed by
// an address is a bank; the address B5 alone is still an address.
bool parse_mem(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    const std::string first = line.words.empty() ? std::string() : lower(line.words[0]);
    const bool bank_word = first.size() == 2 && first[0] == 'b' && std::isdigit(static_cast<unsigned char>(first[1]));
    if (bank_word && line.words.size() >= 2) {
        const unsigned bank = static_cast<unsigned>(first[1] - '0');
        if (bank > 4) {
            error = "m: there is no bank " + first + "; the banks are b0 to b4 (write $" + first + " for the address)";
            return false;
        }
        cmd.bank = bank;
        return parse_operands_from(line, 1, cmd, error);
    }
    return parse_operands(line, cmd, error);
}

// w [r|w|rw] ADDR[-END]
// b ADDR [bank N] [after N] [if EXPR]: the expression is the rest of the
// line, read when the breakpoint is set (symbols loaded later count).
bool parse_break(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    if (line.words.empty()) {
        error = "b: write " + usage_of(*cmd.def);
        return false;
    }
    MonitorOperand a;
    if (!parse_operand(line.words[0], a, error)) return false;
    cmd.args = {a};
    for (std::size_t i = 1; i < line.words.size(); i += 2) {
        const std::string word = lower(line.words[i]);
        if (word == "if") {
            cmd.when = rest_after_words(line.rest, i + 1);
            if (cmd.when.empty()) {
                error = "b: if needs a condition (b ADDR if a==5)";
                return false;
            }
            return true;
        }
        unsigned n = 0;
        const bool number = i + 1 < line.words.size() && monitor_parse_number(line.words[i + 1], n);
        if (word == "after" && number && n >= 1) cmd.after = n;
        else if (word == "bank" && number && n <= 4) cmd.bank = n;
        else {
            error = "b: write " + usage_of(*cmd.def) + " (after N from 1, bank N from 0 to 4)";
            return false;
        }
    }
    return true;
}

bool parse_watch(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    std::size_t from = 0;
    cmd.on_read = cmd.on_write = true;
    const std::string kind = line.words.empty() ? std::string() : lower(line.words[0]);
    if (kind == "r" || kind == "w" || kind == "rw") {
        cmd.on_read = kind != "w";
        cmd.on_write = kind != "r";
        from = 1;
    } else if (kind == "in" || kind == "out" || kind == "io") {
        cmd.port = true;
        cmd.on_read = kind != "out";
        cmd.on_write = kind != "in";
        from = 1;
    }
    if (line.words.size() != from + 1) {
        error = "w: write " + usage_of(*cmd.def);
        return false;
    }
    const std::string& text = line.words[from];
    const std::size_t dash = text.find('-');
    MonitorOperand a;
    MonitorOperand b;
    if (!parse_operand(text.substr(0, dash), a, error)) return false;
    b = a;
    if (dash != std::string::npos && !parse_operand(text.substr(dash + 1), b, error)) return false;
    cmd.args = {a, b};
    if (literal(a) && literal(b) && a.number <= 0xFFFF &&
        b.number <= 0xFFFF)
        return range_in_order(a.number, b.number, error);
    return true;
}

bool parse_trace(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    const std::string state = line.words.size() == 1 ? lower(line.words[0]) : std::string();
    if (state != "on" && state != "off") {
        error = "trace: write trace on or trace off";
        return false;
    }
    cmd.trace_on = state == "on";
    return true;
}

bool parse_z80(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    Z80Processor p{};
    if (line.words.size() > 1 || (line.words.size() == 1 && !z80_processor_from_name(lower(line.words[0]), p))) {
        error = "z80: write z80, z80 lynx or z80 exact";
        return false;
    }
    cmd.text = line.words.empty() ? std::string() : lower(line.words[0]);
    return true;
}

bool parse_machine(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    const std::optional<int> set = line.words.size() == 1 ? parse_machine_name(line.words[0]) : std::nullopt;
    if (!set) {
        error = "machine: write machine 48, 96, 128 or a ROM set 0-7";
        return false;
    }
    cmd.machine = *set;
    return true;
}

struct CompareName {
    const char* text;
    MonitorCompare compare;
};
// Two-character comparisons first, so that "<=" is not read as "<".
constexpr CompareName compare_names[] = {
    {"==", MonitorCompare::Equal},      {"!=", MonitorCompare::NotEqual}, {"<=", MonitorCompare::LessOrEqual},
    {">=", MonitorCompare::GreaterOrEqual}, {"<", MonitorCompare::Less},  {">", MonitorCompare::Greater},
};

const char* compare_text(MonitorCompare c)
{
    for (const CompareName& n : compare_names)
        if (n.compare == c) return n.text;
    return "?";
}

bool parse_assert(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    const std::string& expr = line.rest;
    const std::size_t at = expr.find_first_of("=!<>");
    if (at == std::string::npos) {
        error = "assert needs a comparison: X == Y, X != Y, X < Y, X > Y, X <= Y or X >= Y";
        return false;
    }
    const CompareName* found = nullptr;
    for (const CompareName& n : compare_names)
        if (found == nullptr && expr.compare(at, std::strlen(n.text), n.text) == 0) found = &n;
    if (found == nullptr) {
        error = "assert: bad comparison in " + monitor_printable(expr);
        return false;
    }
    MonitorOperand lhs;
    MonitorOperand rhs;
    if (!parse_operand(expr.substr(0, at), lhs, error)) return false;
    if (!parse_operand(expr.substr(at + std::strlen(found->text)), rhs, error)) return false;
    cmd.args = {lhs, rhs};
    cmd.compare = found->compare;
    cmd.text = expr;
    return true;
}

bool parse_profile(const MonitorLine& line, MonitorCommand& cmd, std::string& error)
{
    const std::string state = line.words.size() == 1 ? lower(line.words[0]) : std::string();
    if (state != "on" && state != "off") {
        error = "profile: write profile on, profile off or profile save FILE";
        return false;
    }
    cmd.trace_on = state == "on";
    return true;
}


// The rows a line names: the longest name whose words begin the line.
const MonitorCommandDef* find_command(const std::vector<std::string>& w, std::size_t& used)
{
    const MonitorCommandDef* best = nullptr;
    used = 0;
    for (const MonitorCommandDef& c : all_rows()) {
        const std::vector<std::string> name = words(c.name);
        if (name.size() > w.size() || name.size() <= used) continue;
        bool match = true;
        for (std::size_t i = 0; i < name.size() && match; ++i)
            match = lower(w[i]) == name[i] || (i == 0 && c.alias != nullptr && lower(w[i]) == c.alias);
        if (match) {
            best = &c;
            used = name.size();
        }
    }
    return best;
}

// A first word that only begins longer names: "snap" alone.
std::string what_follows(const std::string& first)
{
    std::string list;
    for (const MonitorCommandDef& c : all_rows()) {
        const std::vector<std::string> name = words(c.name);
        if (name.size() < 2 || name[0] != first) continue;
        list += (list.empty() ? "" : ", ") + usage_of(c);
    }
    return list;
}

// The text after the first `n` words, as written.
std::string rest_after_words(const std::string& line, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    }
    return trim(line.substr(i));
}

} // namespace monitor_rows

using namespace monitor_rows;


bool monitor_address(const std::string& text, unsigned& value, std::string& why)
{
    MonitorOperand op;
    std::string error;
    // As in the monitor, a register's name is the register, whose value
    // names no address here: refused, not read as a number or a symbol.
    if (const std::string name = trim(text); find_reg(lower(name)) >= 0) {
        why = "'" + monitor_printable(name) + "' is a register's name, not an address (the number is $" +
              monitor_printable(name) + ", a symbol of that name " + monitor_printable(name) + "+0)";
        return false;
    }
    if (monitor_parse_number(text, value)) {
        if (value <= 0xFFFF) return true;
    } else if (parse_symbol(trim(text), op)) {
        if (symbol_value(op, value, error)) return true;
        why = error;
        return false;
    }
    why = "must be an address 0-FFFF or a symbol, not '" + monitor_printable(text) + "'";
    return false;
}

namespace {

// The length of the well-formed UTF-8 character at `at` that a terminal shows
// as a character (no C1 control), or 0.
std::size_t shown_utf8(std::string_view text, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned lead = b(0);
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return 0;
    unsigned code = lead & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (b(i) & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0) return 0;
    return n;
}

} // namespace

std::string monitor_printable(std::string_view text, std::size_t limit, std::size_t whole)
{
    std::string out;
    std::size_t shown = 0;
    while (shown < text.size() && out.size() < limit) {
        const auto c = static_cast<unsigned char>(text[shown]);
        if ((c >= 0x20 && c < 0x7F) || c == '\t') {
            out += static_cast<char>(c);
            ++shown;
            continue;
        }
        if (const std::size_t n = c >= 0x80 ? shown_utf8(text, shown) : 0; n > 0) {
            out.append(text.substr(shown, n));
            shown += n;
            continue;
        }
        char esc[8];
        if (c == 0x1B) std::snprintf(esc, sizeof esc, "\\e");
        else if (c == '\r') std::snprintf(esc, sizeof esc, "\\r");
        else std::snprintf(esc, sizeof esc, "\\x%02X", c);
        out += esc;
        ++shown;
    }
    whole = std::max(whole, text.size());
    if (shown < whole) out += "... (" + std::to_string(whole) + " bytes)";
    return out;
}

std::string monitor_strip_comment(const std::string& line)
{
    // A '#' glued to what follows is a decimal number, well formed or not:
    // "exit #-1" is refused, never read as "exit".
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#' || (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t')) continue;
        const char next = i + 1 < line.size() ? line[i + 1] : ' ';
        if (next == ' ' || next == '\t' || next == '\r' || next == '\n') return line.substr(0, i);
    }
    return line;
}

bool monitor_read_script(const std::string& path, std::vector<std::string>& lines, std::string& why)
{
    // Read once (the command line checks the script before the run uses it,
    // and a pipe gives its bytes only once).
    const FileBytes& file = peek_input(path, TEXT_INPUT_LIMIT);
    if (!file.ok()) {
        why = path + ": " + file.why;
        return false;
    }
    lines.clear();
    std::istringstream f{std::string(file.text())};
    for (std::string line; std::getline(f, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        const std::string command = monitor_strip_comment(line);
        MonitorCommand cmd;
        std::string error;
        if (!monitor_is_blank(command) && !monitor_parse(command, cmd, error)) {
            why = path + ":" + std::to_string(lines.size()) + ": " + error;
            return false;
        }
    }
    return true;
}

bool monitor_is_blank(const std::string& line)
{
    const std::string t = trim(line);
    return t.empty() || t[0] == '#';
}

bool monitor_parse(const std::string& line_in, MonitorCommand& cmd, std::string& error)
{
    cmd = MonitorCommand{};
    std::string line = trim(line_in);
    // "> 6000 41" and ">6000 41" alike.
    if (line.size() > 1 && line[0] == '>' && !std::isspace(static_cast<unsigned char>(line[1])))
        line.insert(1, " ");
    const std::vector<std::string> w = words(line);
    if (w.empty()) {
        error = "no command";
        return false;
    }
    std::size_t used = 0;
    cmd.def = find_command(w, used);
    // "snap" alone, or "tape spin": a first word that begins longer names.
    const std::string follows = what_follows(lower(w[0]));
    if (cmd.def == nullptr || (used < w.size() && used == 1 && cmd.def->most == 0 && !follows.empty())) {
        if (!follows.empty())
            error = lower(w[0]) + ": write " + (cmd.def != nullptr ? usage_of(*cmd.def) + ", " : "") + follows;
        else error = "unknown command '" + monitor_printable(w[0]) + "' (help lists them)";
        return false;
    }
    MonitorLine rest;
    rest.words.assign(w.begin() + static_cast<std::ptrdiff_t>(used), w.end());
    rest.rest = rest_after_words(line, used);
    if (!cmd.def->parse(rest, cmd, error)) return false;
    // Numbers written in the line are checked now, so that a script with one
    // out of range stops before anything runs; the rest when it runs.
    for (std::size_t i = 0; i < cmd.args.size(); ++i) {
        const MonitorOperand& op = cmd.args[i];
        if (literal(op) && cmd.def->args[0].name != nullptr &&
            !in_range(arg_for(*cmd.def, i), op.number, error))
            return false;
    }
    return true;
}

