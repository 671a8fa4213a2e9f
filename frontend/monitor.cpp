// The monitor's commands: parsing one line into a command, and carrying it
// out. Looking (r, d, m, bl, assert) reads through side-effect-free paths
// only: the rule-by-rule decode, the bank arrays, z80_get_reg.
#include "frontend/monitor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "frame/config.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/exit_status.h"
#include "frontend/media.h"
#include "frontend/monitor_run.h"
#include "lynx/memory.h"
#include "lynx/monitor.h"
#include "tape/lsf.h"
#include "tape/rawtape.h"
#include "tape/tap.h"
#include "z80/dasm.h"

namespace {

// ---- registers and flags ----------------------------------------------------------
// Pairs, their halves, and the odd ones; flags read as 0 or 1.
struct RegInfo {
    const char* name;
    z80_register reg;
    int shift;  // 8 for the high half, 0 for the low half or the whole
    int bits;   // 1 (flag), 8 or 16
    byte flag;  // the bit of F for flags
};

constexpr RegInfo regs[] = {
    {"af", Z80_REG_AF, 0, 16, 0},    {"bc", Z80_REG_BC, 0, 16, 0},    {"de", Z80_REG_DE, 0, 16, 0},
    {"hl", Z80_REG_HL, 0, 16, 0},    {"ix", Z80_REG_IX, 0, 16, 0},    {"iy", Z80_REG_IY, 0, 16, 0},
    {"pc", Z80_REG_PC, 0, 16, 0},    {"sp", Z80_REG_SP, 0, 16, 0},    {"af'", Z80_REG_AF2, 0, 16, 0},
    {"bc'", Z80_REG_BC2, 0, 16, 0},  {"de'", Z80_REG_DE2, 0, 16, 0},  {"hl'", Z80_REG_HL2, 0, 16, 0},
    {"a", Z80_REG_AF, 8, 8, 0},      {"f", Z80_REG_AF, 0, 8, 0},      {"b", Z80_REG_BC, 8, 8, 0},
    {"c", Z80_REG_BC, 0, 8, 0},      {"d", Z80_REG_DE, 8, 8, 0},      {"e", Z80_REG_DE, 0, 8, 0},
    {"h", Z80_REG_HL, 8, 8, 0},      {"l", Z80_REG_HL, 0, 8, 0},      {"ixh", Z80_REG_IX, 8, 8, 0},
    {"ixl", Z80_REG_IX, 0, 8, 0},    {"iyh", Z80_REG_IY, 8, 8, 0},    {"iyl", Z80_REG_IY, 0, 8, 0},
    {"i", Z80_REG_IR, 8, 8, 0},      {"r", Z80_REG_IR, 0, 8, 0},      {"im", Z80_REG_IM, 0, 8, 0},
    {"iff1", Z80_REG_IFF1, 0, 8, 0}, {"iff2", Z80_REG_IFF2, 0, 8, 0}, {"sf", Z80_REG_AF, 0, 1, 0x80},
    {"zf", Z80_REG_AF, 0, 1, 0x40},  {"hf", Z80_REG_AF, 0, 1, 0x10},  {"pf", Z80_REG_AF, 0, 1, 0x04},
    {"vf", Z80_REG_AF, 0, 1, 0x04},  {"nf", Z80_REG_AF, 0, 1, 0x02},  {"cf", Z80_REG_AF, 0, 1, 0x01},
};
constexpr int REG_COUNT = static_cast<int>(sizeof regs / sizeof regs[0]);

unsigned reg_get(int i)
{
    const RegInfo& r = regs[i];
    const unsigned v = z80_get_reg(r.reg);
    if (r.bits == 1) return (v & r.flag) != 0 ? 1 : 0;
    if (r.bits == 8) return (v >> r.shift) & 0xFF;
    return v & 0xFFFF;
}

unsigned reg_max(int i)
{
    const RegInfo& r = regs[i];
    if (r.reg == Z80_REG_IM) return 2;
    if (r.reg == Z80_REG_IFF1 || r.reg == Z80_REG_IFF2 || r.bits == 1) return 1;
    return r.bits == 8 ? 0xFF : 0xFFFF;
}

void reg_set(int i, unsigned v)
{
    const RegInfo& r = regs[i];
    unsigned whole = z80_get_reg(r.reg);
    if (r.bits == 1) whole = v != 0 ? (whole | r.flag) : (whole & ~unsigned{r.flag});
    else if (r.bits == 8 && r.reg != Z80_REG_IM && r.reg != Z80_REG_IFF1 && r.reg != Z80_REG_IFF2)
        whole = (whole & ~(0xFFu << r.shift)) | (v << r.shift);
    else whole = v;
    z80_set_reg(r.reg, static_cast<word>(whole));
}

int find_reg(const std::string& name)
{
    for (int i = 0; i < REG_COUNT; ++i)
        if (name == regs[i].name) return i;
    return -1;
}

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
            if (regs[r].bits != 16) {
                error = "an address in " + text + " must be a number or a 16-bit register";
                return false;
            }
            op.reg = r;
            return true;
        }
        if (!monitor_parse_number(t, op.number) || op.number > 0xFFFF) {
            error = "bad address in " + text;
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
    if (!monitor_parse_number(t, op.number)) {
        error = "bad number or register: " + text;
        return false;
    }
    return true;
}

unsigned operand_width(const MonitorOperand& op)
{
    switch (op.kind) {
    case MonitorOperand::Kind::Byte: return 8;
    case MonitorOperand::Kind::Word: return 16;
    case MonitorOperand::Kind::Register: return regs[op.reg].bits == 16 ? 16 : 8;
    case MonitorOperand::Kind::Number: break;
    }
    return op.number > 0xFF ? 16 : 8;
}

// Memory as the processor sees it, without any effect a processor read has.
byte peek(unsigned a)
{
    return lynx_decode_read(a & 0xFFFF);
}

unsigned evaluate(const MonitorOperand& op)
{
    switch (op.kind) {
    case MonitorOperand::Kind::Number: return op.number;
    case MonitorOperand::Kind::Register: return reg_get(op.reg);
    case MonitorOperand::Kind::Byte:
    case MonitorOperand::Kind::Word: {
        const unsigned a = op.reg >= 0 ? reg_get(op.reg) : op.number;
        if (op.kind == MonitorOperand::Kind::Byte) return peek(a);
        return peek(a) | peek(a + 1) << 8;
    }
    }
    return 0;
}

// ---- text ------------------------------------------------------------------------
void appendf(std::string& out, const char* fmt, unsigned a, unsigned b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    out += buf;
}

// "0120  3E 05       ld     a,$05"; returns the instruction's length.
unsigned dasm_line(unsigned a, std::string& out)
{
    std::array<unsigned char, 4> bytes{};
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = peek(a + i);
    char text[Z80_DASM_TEXT_SIZE];
    const auto len = static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, a & 0xFFFF)));
    appendf(out, "%04X  ", a & 0xFFFF);
    std::string hex;
    for (unsigned i = 0; i < len && i < 4; ++i) appendf(hex, i == 0 ? "%02X" : " %02X", bytes[i]);
    hex.resize(12, ' ');
    out += hex;
    out += text;
    out += '\n';
    return len;
}

void memory_lines(unsigned start, unsigned len, int bank, std::string& out)
{
    std::array<char, 256> scan{};
    unsigned scan_at = 0x10000; // no window read yet
    for (unsigned row = 0; row < len; row += 16) {
        const unsigned a = (start + row) & 0xFFFF;
        const unsigned n = std::min(16u, len - row);
        appendf(out, "%04X ", a);
        std::string ascii;
        for (unsigned i = 0; i < 16; ++i) {
            if (i >= n) {
                out += "   ";
                continue;
            }
            byte v;
            if (bank < 0) {
                v = peek(a + i);
            } else {
                const unsigned at = (a + i) & 0xFFFF;
                if (scan_at > 0xFFFF || ((at - scan_at) & 0xFFFF) >= 256) {
                    get_memscan(bank, static_cast<int>(at), scan.data());
                    scan_at = at;
                }
                v = static_cast<byte>(scan[(at - scan_at) & 0xFFFF]);
            }
            appendf(out, " %02X", v);
            ascii += v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '.';
        }
        out += "  " + ascii + "\n";
    }
}

const char* const help_text =
    "Numbers are hexadecimal ($1F and 0x1F too); #31 is decimal. A register's name\n"
    "stands for its value; [ADDR] is the byte and {ADDR} the word at ADDR.\n"
    "  r                     registers and stack       r REG=VALUE   set a register\n"
    "  d [ADDR] [COUNT]      disassemble (no ADDR: the window around PC)\n"
    "  m ADDR [LEN]          memory as the processor sees it\n"
    "  m bN ADDR [LEN]       bank N (0-4) itself\n"
    "  > ADDR BYTE...        write memory through the decode\n"
    "  s [N]                 step N instructions   n   step over CALL, RST, LDIR...\n"
    "  g [ADDR]              go (until ADDR)       run N   run N frames, then stop\n"
    "  b ADDR                breakpoint            w [r|w|rw] ADDR[-END]  watchpoint\n"
    "  bl                    list points           del [N]  delete point N (all)\n"
    "  trace on|off          register trace into TRACEDUMP.TXT (from PC E000 on)\n"
    "  dump                  banks 0-3 into mem0.dmp ... mem3.dmp\n"
    "  snap save|load FILE   LSF snapshot\n"
    "  tape load FILE        TAP (typed MLOAD), or RAW/WAV into the tape buffer\n"
    "  tape play|record|stop|rewind   tape save FILE   tape   the raw tape engine\n"
    "  type TEXT             type keys once running (\\r \\n \\t \\e \\\\ \\xNN)\n"
    "  speed N   machine N (48, 96, 128 or 0-7)   reset\n"
    "  assert X OP Y         OP: == != < > <= >=; on failure vorn ends with status 4\n"
    "  exit [CODE]           end vorn (status CODE, default 0)\n"
    "Flags for assert: sf zf hf pf (vf) nf cf. Ctrl-] stops the running machine.\n";

struct VerbName {
    const char* name;
    MonitorVerb verb;
};
constexpr VerbName verb_names[] = {
    {"help", MonitorVerb::Help}, {"?", MonitorVerb::Help},       {"r", MonitorVerb::Regs},
    {"d", MonitorVerb::Dasm},    {"m", MonitorVerb::Mem},         {">", MonitorVerb::Write},
    {"s", MonitorVerb::Step},    {"z", MonitorVerb::Step},        {"n", MonitorVerb::Next},
    {"g", MonitorVerb::Go},      {"x", MonitorVerb::Go},          {"run", MonitorVerb::Run},
    {"b", MonitorVerb::Break},   {"w", MonitorVerb::Watch},       {"bl", MonitorVerb::List},
    {"del", MonitorVerb::Delete}, {"trace", MonitorVerb::Trace},  {"dump", MonitorVerb::Dump},
    {"snap", MonitorVerb::SnapSave}, {"tape", MonitorVerb::TapeStatus}, {"type", MonitorVerb::Type},
    {"speed", MonitorVerb::Speed}, {"machine", MonitorVerb::Machine}, {"reset", MonitorVerb::Reset},
    {"assert", MonitorVerb::Assert}, {"exit", MonitorVerb::Exit}, {"quit", MonitorVerb::Exit},
};

// The rest of the line after the first word.
std::string rest_after_word(const std::string& line)
{
    const std::string t = trim(line);
    std::size_t i = 0;
    while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    return trim(t.substr(i));
}

bool parse_args(const std::vector<std::string>& w, std::size_t from, std::size_t min, std::size_t max,
                MonitorCommand& cmd, std::string& error)
{
    const std::size_t n = w.size() - from;
    if (n < min || n > max) {
        error = w[0] + ": " + (n < min ? "too few" : "too many") + " arguments (help lists them)";
        return false;
    }
    for (std::size_t i = from; i < w.size(); ++i) {
        MonitorOperand op;
        if (!parse_operand(w[i], op, error)) return false;
        cmd.args.push_back(op);
    }
    return true;
}

constexpr const char* comparisons[] = {"==", "!=", "<=", ">=", "<", ">"};

bool parse_assert(const std::string& expr, MonitorCommand& cmd, std::string& error)
{
    const std::size_t at = expr.find_first_of("=!<>");
    if (at == std::string::npos) {
        error = "assert needs a comparison: X == Y, X != Y, X < Y, X > Y, X <= Y or X >= Y";
        return false;
    }
    int op = -1;
    for (int i = 0; i < 6 && op < 0; ++i)
        if (expr.compare(at, std::strlen(comparisons[i]), comparisons[i]) == 0) op = i;
    if (op < 0) {
        error = "assert: bad comparison in " + expr;
        return false;
    }
    MonitorOperand lhs;
    MonitorOperand rhs;
    if (!parse_operand(expr.substr(0, at), lhs, error)) return false;
    if (!parse_operand(expr.substr(at + std::strlen(comparisons[op])), rhs, error)) return false;
    cmd.args = {lhs, rhs};
    cmd.op = op;
    cmd.text = expr;
    return true;
}

// A watched range: ADDR or ADDR-END.
bool parse_range(const std::string& text, MonitorCommand& cmd, std::string& error)
{
    const std::size_t dash = text.find('-');
    MonitorOperand a;
    MonitorOperand b;
    if (!parse_operand(text.substr(0, dash), a, error)) return false;
    b = a;
    if (dash != std::string::npos && !parse_operand(text.substr(dash + 1), b, error)) return false;
    cmd.args = {a, b};
    return true;
}

bool check_max(const MonitorCommand& cmd, std::size_t i, unsigned max, const char* what, std::string& error)
{
    if (i >= cmd.args.size()) return true;
    const MonitorOperand& op = cmd.args[i];
    if (op.kind == MonitorOperand::Kind::Number && op.number > max) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s must be at most %X", what, max);
        error = buf;
        return false;
    }
    return true;
}

// Instructions `n` runs whole: calls, restarts and the repeating block ones.
bool steps_over(unsigned pc)
{
    const byte op = peek(pc);
    if (op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7) return true;
    if (op == 0xED) {
        const byte op2 = peek(pc + 1);
        return (op2 & 0xF4) == 0xB0;
    }
    return false;
}

unsigned instruction_length(unsigned pc)
{
    std::array<unsigned char, 4> bytes{};
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = peek(pc + i);
    char text[Z80_DASM_TEXT_SIZE];
    return static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, pc)));
}

MonitorResult exit_with(int code)
{
    return MonitorResult{MonitorAction::Exit, code};
}

} // namespace

bool monitor_parse_number(const std::string& text, unsigned& value)
{
    std::string t = lower(trim(text));
    int base = 16;
    if (!t.empty() && t[0] == '#') {
        base = 10;
        t.erase(0, 1);
    } else if (!t.empty() && t[0] == '$') {
        t.erase(0, 1);
    } else if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
        t.erase(0, 2);
    }
    if (t.empty() || t.size() > 10) return false;
    std::uint64_t v = 0;
    const char* end = t.data() + t.size();
    const auto [stop, error] = std::from_chars(t.data(), end, v, base);
    if (error != std::errc{} || stop != end || v > 0xFFFFFFFFu) return false;
    value = static_cast<unsigned>(v);
    return true;
}

std::string monitor_strip_comment(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#' || (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t')) continue;
        const char next = i + 1 < line.size() ? line[i + 1] : ' ';
        if (next < '0' || next > '9') return line.substr(0, i);
    }
    return line;
}

bool monitor_read_script(const std::string& path, std::vector<std::string>& lines, std::string& why)
{
    std::ifstream f(path);
    if (!f) {
        why = "cannot read " + path;
        return false;
    }
    lines.clear();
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

bool monitor_parse(const std::string& line, MonitorCommand& cmd, std::string& error)
{
    cmd = MonitorCommand{};
    std::vector<std::string> w = words(line);
    if (w.empty()) {
        error = "no command";
        return false;
    }
    // "> 6000 41" and ">6000 41" alike.
    if (w[0].size() > 1 && w[0][0] == '>') {
        w.insert(w.begin() + 1, w[0].substr(1));
        w[0].resize(1); // the '>' itself
    }
    const std::string verb = lower(w[0]);
    bool known = false;
    for (const VerbName& v : verb_names)
        if (verb == v.name) {
            cmd.verb = v.verb;
            known = true;
        }
    if (!known) {
        error = "unknown command '" + w[0] + "' (help lists them)";
        return false;
    }
    const std::string sub = w.size() > 1 ? lower(w[1]) : std::string();
    switch (cmd.verb) {
    case MonitorVerb::Help:
    case MonitorVerb::List:
    case MonitorVerb::Dump:
    case MonitorVerb::Reset:
        return parse_args(w, 1, 0, 0, cmd, error);
    case MonitorVerb::Regs: {
        if (w.size() == 1) return true;
        const std::string assign = lower(rest_after_word(line));
        const std::size_t eq = assign.find('=');
        if (eq == std::string::npos) {
            error = "r: write r REG=VALUE";
            return false;
        }
        const int r = find_reg(trim(assign.substr(0, eq)));
        if (r < 0) {
            error = "r: no register '" + trim(assign.substr(0, eq)) + "'";
            return false;
        }
        MonitorOperand value;
        if (!parse_operand(assign.substr(eq + 1), value, error)) return false;
        cmd.verb = MonitorVerb::SetReg;
        MonitorOperand target;
        target.kind = MonitorOperand::Kind::Register;
        target.reg = r;
        cmd.args = {target, value};
        return true;
    }
    case MonitorVerb::Dasm:
        return parse_args(w, 1, 0, 2, cmd, error) && check_max(cmd, 0, 0xFFFF, "an address", error) &&
               check_max(cmd, 1, 0x1000, "the count", error);
    case MonitorVerb::Mem: {
        std::size_t from = 1;
        if (w.size() > 1 && sub.size() == 2 && sub[0] == 'b' && sub[1] >= '0' && sub[1] <= '4') {
            cmd.verb = MonitorVerb::MemBank;
            cmd.op = sub[1] - '0';
            from = 2;
        }
        if (!parse_args(w, from, 1, 2, cmd, error) || !check_max(cmd, 0, 0xFFFF, "an address", error) ||
            !check_max(cmd, 1, 0x10000, "the length", error))
            return false;
        if (cmd.args.size() == 2 && cmd.args[1].kind == MonitorOperand::Kind::Number && cmd.args[1].number == 0) {
            error = "the length must be at least 1";
            return false;
        }
        return true;
    }
    case MonitorVerb::Write:
        if (!parse_args(w, 1, 2, 257, cmd, error) || !check_max(cmd, 0, 0xFFFF, "an address", error)) return false;
        for (std::size_t i = 1; i < cmd.args.size(); ++i)
            if (!check_max(cmd, i, 0xFF, "a byte", error)) return false;
        return true;
    case MonitorVerb::Step:
        return parse_args(w, 1, 0, 1, cmd, error) && check_max(cmd, 0, 0x1000000, "the count", error);
    case MonitorVerb::Next:
        return parse_args(w, 1, 0, 0, cmd, error);
    case MonitorVerb::Go:
    case MonitorVerb::Break:
        return parse_args(w, 1, cmd.verb == MonitorVerb::Break ? 1 : 0, 1, cmd, error) &&
               check_max(cmd, 0, 0xFFFF, "an address", error);
    case MonitorVerb::Run:
        return parse_args(w, 1, 1, 1, cmd, error);
    case MonitorVerb::Delete:
        return parse_args(w, 1, 0, 1, cmd, error);
    case MonitorVerb::Watch: {
        std::size_t from = 1;
        cmd.on_read = cmd.on_write = true;
        if (sub == "r" || sub == "w" || sub == "rw") {
            cmd.on_read = sub != "w";
            cmd.on_write = sub != "r";
            from = 2;
        }
        if (w.size() != from + 1) {
            error = "w: write w [r|w|rw] ADDR[-END]";
            return false;
        }
        return parse_range(w[from], cmd, error) && check_max(cmd, 0, 0xFFFF, "an address", error) &&
               check_max(cmd, 1, 0xFFFF, "an address", error);
    }
    case MonitorVerb::Trace:
        if (w.size() != 2 || (sub != "on" && sub != "off")) {
            error = "trace: write trace on or trace off";
            return false;
        }
        cmd.op = sub == "on" ? 1 : 0;
        return true;
    case MonitorVerb::SnapSave:
        if (w.size() < 3 || (sub != "save" && sub != "load")) {
            error = "snap: write snap save FILE or snap load FILE";
            return false;
        }
        cmd.verb = sub == "save" ? MonitorVerb::SnapSave : MonitorVerb::SnapLoad;
        cmd.text = rest_after_word(rest_after_word(line));
        return true;
    case MonitorVerb::TapeStatus: {
        if (w.size() == 1) return true;
        const struct {
            const char* name;
            MonitorVerb verb;
            bool file;
        } subs[] = {{"load", MonitorVerb::TapeLoad, true},     {"save", MonitorVerb::TapeSave, true},
                    {"play", MonitorVerb::TapePlay, false},     {"record", MonitorVerb::TapeRecord, false},
                    {"stop", MonitorVerb::TapeStop, false},     {"rewind", MonitorVerb::TapeRewind, false}};
        for (const auto& s : subs) {
            if (sub != s.name) continue;
            cmd.verb = s.verb;
            if (s.file != (w.size() >= 3)) {
                error = std::string("tape ") + s.name + (s.file ? " needs a FILE" : " takes nothing more");
                return false;
            }
            if (s.file) cmd.text = rest_after_word(rest_after_word(line));
            return true;
        }
        error = "tape: load FILE, save FILE, play, record, stop or rewind";
        return false;
    }
    case MonitorVerb::Type: {
        std::string keys;
        std::string why;
        if (w.size() < 2) {
            error = "type: nothing to type";
            return false;
        }
        if (!decode_key_escapes(rest_after_word(line), keys, why)) {
            error = "type: " + why;
            return false;
        }
        cmd.text = keys;
        return true;
    }
    case MonitorVerb::Speed:
        return parse_args(w, 1, 1, 1, cmd, error) && check_max(cmd, 0, 9, "the speed", error);
    case MonitorVerb::Machine: {
        if (w.size() != 2) {
            error = "machine: write machine 48, 96, 128 or a ROM set 0-7";
            return false;
        }
        const int n = sub == "48" ? 0 : sub == "96" ? 1 : sub == "128" ? 2
                    : (sub.size() == 1 && sub[0] >= '0' && sub[0] <= '7') ? sub[0] - '0' : -1;
        if (n < 0) {
            error = "machine: write machine 48, 96, 128 or a ROM set 0-7";
            return false;
        }
        cmd.op = n;
        return true;
    }
    case MonitorVerb::Assert:
        return parse_assert(rest_after_word(line), cmd, error);
    case MonitorVerb::Exit:
        return parse_args(w, 1, 0, 1, cmd, error) && check_max(cmd, 0, 0xFF, "the exit status", error);
    default: break;
    }
    error = "unknown command";
    return false;
}

std::string monitor_here()
{
    char line[STATUSREGS_SIZE];
    get_statusregs(line);
    std::string out = line;
    out += '\n';
    dasm_line(z80_get_reg(Z80_REG_PC), out);
    return out;
}

MonitorResult monitor_run_command(const MonitorCommand& cmd, std::string& out)
{
    const auto arg = [&](std::size_t i, unsigned fallback) {
        return i < cmd.args.size() ? evaluate(cmd.args[i]) : fallback;
    };
    const auto too_big = [&](unsigned v, unsigned max, const char* what) {
        if (v <= max) return false;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s must be at most %X\n", what, max);
        out += buf;
        return true;
    };
    switch (cmd.verb) {
    case MonitorVerb::Help: out += help_text; break;
    case MonitorVerb::Regs: {
        char line[STATUSREGS_SIZE];
        get_statusregs(line);
        out += line;
        out += '\n';
        char alt[96];
        const unsigned f = reg_get(find_reg("f"));
        char flags[9] = "SZ5H3PNC";
        for (int b = 0; b < 8; ++b)
            if ((f & (0x80u >> b)) == 0) flags[b] = '-';
        std::snprintf(alt, sizeof alt, "AF'%04X HL'%04X DE'%04X BC'%04X IM:%u IFF1:%u IFF2:%u F:%s\n",
                      unsigned{z80_get_reg(Z80_REG_AF2)}, unsigned{z80_get_reg(Z80_REG_HL2)},
                      unsigned{z80_get_reg(Z80_REG_DE2)}, unsigned{z80_get_reg(Z80_REG_BC2)},
                      unsigned{z80_get_reg(Z80_REG_IM)}, unsigned{z80_get_reg(Z80_REG_IFF1)},
                      unsigned{z80_get_reg(Z80_REG_IFF2)}, flags);
        out += alt;
        char stack[STATUSSTACK_SIZE];
        get_statusstack(stack);
        out += "STACK";
        out += stack;
        out += '\n';
        break;
    }
    case MonitorVerb::SetReg: {
        const unsigned v = evaluate(cmd.args[1]);
        if (too_big(v, reg_max(cmd.args[0].reg), regs[cmd.args[0].reg].name)) break;
        reg_set(cmd.args[0].reg, v);
        break;
    }
    case MonitorVerb::Dasm: {
        if (cmd.args.empty()) {
            // The window of the system's own listing, read from the bank the
            // processor fetches PC from.
            static char window[DISASSEMBLE_SIZE];
            const unsigned pc = z80_get_reg(Z80_REG_PC);
            int bank = -1;
            for (int b = 0; b <= 3 && bank < 0; ++b) {
                const Bank& m = *bank_by_number(b);
                bool same = true;
                for (unsigned i = 0; i < 0x60 && same; ++i)
                    same = m[(pc - 0x20 + i) & 0xFFFF] == peek(pc - 0x20 + i);
                if (same) bank = b;
            }
            if (bank >= 0 && disassemble(window, 0, bank) == 1) {
                // Four lines before PC, PC's own, and eleven after.
                const char* end = window;
                for (int line = 0; line < 16 && *end != '\0'; ++line) {
                    const char* nl = std::strchr(end, '\n');
                    end = nl != nullptr ? nl + 1 : end + std::strlen(end);
                }
                out.append(window, static_cast<std::size_t>(end - window));
                break;
            }
        }
        unsigned a = arg(0, z80_get_reg(Z80_REG_PC));
        if (too_big(a, 0xFFFF, "an address")) break;
        const unsigned count = arg(1, 0x10);
        if (too_big(count, 0x1000, "the count")) break;
        for (unsigned i = 0; i < count; ++i) a = (a + dasm_line(a, out)) & 0xFFFF;
        break;
    }
    case MonitorVerb::Mem:
    case MonitorVerb::MemBank: {
        const unsigned a = arg(0, 0);
        const unsigned len = arg(1, 0x80);
        if (too_big(a, 0xFFFF, "an address") || too_big(len, 0x10000, "the length")) break;
        memory_lines(a, len, cmd.verb == MonitorVerb::MemBank ? cmd.op : -1, out);
        break;
    }
    case MonitorVerb::Write: {
        const unsigned a = arg(0, 0);
        if (too_big(a, 0xFFFF, "an address")) break;
        std::vector<byte> bytes;
        for (std::size_t i = 1; i < cmd.args.size(); ++i) {
            const unsigned v = evaluate(cmd.args[i]);
            if (too_big(v, 0xFF, "a byte")) return {};
            bytes.push_back(static_cast<byte>(v));
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) lynx_decode_write((a + i) & 0xFFFF, bytes[i]);
        break;
    }
    case MonitorVerb::Step: {
        const unsigned n = arg(0, 1);
        if (too_big(n, 0x1000000, "the count")) break;
        MonitorStop stop;
        for (unsigned i = 0; i < n; ++i) {
            monitor_step(stop, i + 1 < n);
            if (stop.stopped) break;
        }
        if (stop.stopped) out += stop.reason + "\n";
        out += monitor_here();
        break;
    }
    case MonitorVerb::Next: {
        const unsigned pc = z80_get_reg(Z80_REG_PC);
        if (!steps_over(pc)) {
            MonitorStop stop;
            monitor_step(stop, false);
            if (stop.stopped) out += stop.reason + "\n";
            out += monitor_here();
            break;
        }
        monitor_set_temp_stop(pc + instruction_length(pc), z80_get_reg(Z80_REG_SP));
        return MonitorResult{MonitorAction::Resume, 0};
    }
    case MonitorVerb::Go:
        if (!cmd.args.empty()) {
            const unsigned a = evaluate(cmd.args[0]);
            if (too_big(a, 0xFFFF, "an address")) break;
            monitor_set_temp_stop(a, 0);
        }
        return MonitorResult{MonitorAction::Resume, 0};
    case MonitorVerb::Run: break; // the prompt counts the frames
    case MonitorVerb::Break: {
        const unsigned a = evaluate(cmd.args[0]);
        if (too_big(a, 0xFFFF, "an address")) break;
        appendf(out, "breakpoint %u at %04X\n", static_cast<unsigned>(monitor_add_break(a)), a);
        break;
    }
    case MonitorVerb::Watch: {
        unsigned a = evaluate(cmd.args[0]);
        unsigned e = evaluate(cmd.args[1]);
        if (too_big(a, 0xFFFF, "an address") || too_big(e, 0xFFFF, "an address")) break;
        if (e < a) std::swap(a, e);
        const int id = monitor_add_watch(a, e, cmd.on_read, cmd.on_write);
        char buf[96];
        std::snprintf(buf, sizeof buf, "watchpoint %d on %s of %04X-%04X\n", id,
                      cmd.on_read && cmd.on_write ? "reads and writes" : cmd.on_read ? "reads" : "writes", a, e);
        out += buf;
        break;
    }
    case MonitorVerb::List: {
        if (monitor_points().empty()) out += "no break- or watchpoints\n";
        for (const MonitorPoint& p : monitor_points()) {
            char buf[96];
            if (p.watch)
                std::snprintf(buf, sizeof buf, "%d  watch %-2s %04X-%04X\n", p.id,
                              p.on_read && p.on_write ? "rw" : p.on_read ? "r" : "w", p.start, p.end);
            else std::snprintf(buf, sizeof buf, "%d  break    %04X\n", p.id, p.start);
            out += buf;
        }
        if (monitor_tracing()) out += "trace on\n";
        break;
    }
    case MonitorVerb::Delete:
        if (cmd.args.empty()) {
            monitor_delete_all_points();
        } else {
            const unsigned id = evaluate(cmd.args[0]);
            if (id > 0x7FFFFFFF || !monitor_delete_point(static_cast<int>(id))) appendf(out, "no point %X\n", id);
        }
        break;
    case MonitorVerb::Trace: monitor_trace(cmd.op == 1); break;
    case MonitorVerb::Dump:
        save_memdump();
        out += "banks 0-3 written to mem0.dmp, mem1.dmp, mem2.dmp and mem3.dmp\n";
        break;
    case MonitorVerb::SnapSave:
    case MonitorVerb::SnapLoad: {
        std::vector<char> fn(cmd.text.begin(), cmd.text.end());
        fn.push_back('\0');
        std::fflush(stdout);
        const int ok = cmd.verb == MonitorVerb::SnapSave ? save_LSF(fn.data()) : load_LSF(fn.data());
        if (ok == 1) out += std::string(cmd.verb == MonitorVerb::SnapSave ? "saved " : "loaded ") + cmd.text + "\n";
        break;
    }
    case MonitorVerb::TapeLoad: {
        std::fflush(stdout);
        const MediumKind kind = classify_file(cmd.text);
        if (kind == MediumKind::Wav || kind == MediumKind::Raw) {
            if (load_sample_file(cmd.text)) appendf(out, "tape buffer: %u samples\n", raw_samples);
        } else if (kind == MediumKind::TapNamed || kind == MediumKind::TapBare) {
            char description[TAP_DESC_SIZE] = {};
            // Typing MLOAD runs the machine; no stop may open a monitor inside this one.
            monitor_set_inside(true);
            const int ok = load_lynx_tap(cmd.text.c_str(), description, kind == MediumKind::TapNamed ? 0 : 1);
            monitor_set_inside(false);
            if (ok == 1) out += std::string(description) + "\n";
        } else {
            out += cmd.text + ": not a TAP, WAV or RAW file\n";
        }
        break;
    }
    case MonitorVerb::TapeSave:
        std::fflush(stdout);
        if (save_sample_file(cmd.text)) out += "tape written to " + cmd.text + "\n";
        break;
    case MonitorVerb::TapePlay:
    case MonitorVerb::TapeRecord:
        // The raw tape engine runs only with the ROM's own tape routines.
        if (tape_mode <= 2) set_t_mode(3);
        if (cmd.verb == MonitorVerb::TapePlay) force_raw_play();
        else force_raw_rec();
        break;
    case MonitorVerb::TapeStop:
        force_raw_auto();
        stop_tape();
        break;
    case MonitorVerb::TapeRewind: rewind_raw(); break;
    case MonitorVerb::TapeStatus: {
        const char* what[] = {"stopped", "playing", "recording"};
        const unsigned op = tape_override == 2 ? 1 : tape_override == 3 ? 2 : tape_operation < 3 ? tape_operation : 0;
        char buf[160];
        std::snprintf(buf, sizeof buf, "tape %s, head at sample %u of %u, %u Hz, ROM tape routines %s\n", what[op],
                      raw_position, raw_buflen, raw_sample_rate, tape_mode == 0 ? "trapped (TAP)" : "real (raw)");
        out += buf;
        break;
    }
    case MonitorVerb::Type: console_type(cmd.text.data(), cmd.text.size()); break;
    case MonitorVerb::Speed: {
        const unsigned v = evaluate(cmd.args[0]);
        if (too_big(v, 9, "the speed")) break;
        config_keep_file(true);
        set_speed(static_cast<int>(v));
        break;
    }
    case MonitorVerb::Machine:
        config_keep_file(true);
        std::fflush(stdout);
        set_machine(cmd.op);
        break;
    case MonitorVerb::Reset:
        std::fflush(stdout);
        reset_emu();
        break;
    case MonitorVerb::Assert: {
        const unsigned l = evaluate(cmd.args[0]);
        const unsigned r = evaluate(cmd.args[1]);
        const bool holds = cmd.op == 0 ? l == r : cmd.op == 1 ? l != r : cmd.op == 2 ? l <= r
                         : cmd.op == 3 ? l >= r : cmd.op == 4 ? l < r : l > r;
        if (holds) break;
        const bool wide = std::max(operand_width(cmd.args[0]), operand_width(cmd.args[1])) == 16 || l > 0xFF || r > 0xFF;
        char buf[64];
        std::snprintf(buf, sizeof buf, wide ? "%04X %s %04X" : "%02X %s %02X", l, comparisons[cmd.op], r);
        out += "assertion failed: " + cmd.text + " (" + buf + ")\n";
        return exit_with(EXIT_ASSERT);
    }
    case MonitorVerb::Exit: {
        const unsigned code = arg(0, 0);
        if (too_big(code, 0xFF, "the exit status")) break;
        return exit_with(static_cast<int>(code));
    }
    }
    return {};
}
