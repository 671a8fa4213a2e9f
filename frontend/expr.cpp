/*
 * Compiles monitor expressions into a flat postfix program of Expr::Step values, using recursive
 * descent over eight precedence levels, and evaluates that program on a fixed stack of Expr::DEPTH
 * values. While emitting, the parser tracks how many values the program will hold at once, so
 * parse can refuse anything deeper than the stack, and it separately bounds bracket and prefix
 * nesting to limit its own recursion. && and || become skip steps whose jump targets are patched
 * once the right operand is compiled, which makes them short-circuit. The same register table
 * backs find_reg, reg_get and reg_set, which are used outside expressions as well, and
 * monitor_parse_number supplies the number syntax.
 */
#include "frontend/expr.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cctype>
#include <charconv>
#include <optional>

#include "debug/symbols.h"
#include "frontend/parsers.h"
#include "lynx/memory.h"
#include "z80/z80.h"

namespace {

// Pairs, their halves, and the odd ones; flags read as 0 or 1.
struct RegInfo {
    const char* name;
    z80_register reg;
    int shift;  // 8 for the high half, 0 for the low half or the whole
    int bits;   // 1 (flag), 8 or 16
    byte flag;  // the bit of F for flags
};

// A row's index is what find_reg returns and what a Register step stores, so the order of rows
// matters; flags read F as the low byte of AF, and pf and vf share bit 0x04.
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

// Register names are matched after lowering, so "HL" and "hl" are the same.
std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- parsing ---------------------------------------------------------------------
bool word_char(char c)
{
    // '$', '#', '\'', ':' and '.' are word characters, so "$1F", "#31", "af'" and "file.asm:120"
    // each scan as one word; '-' and '+' are not, so "a-1" splits into three tokens.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '$' || c == '#' ||
           c == '\'' || c == '?' || c == '@' || c == ':';
}

// code and why belong to the caller; depth counts the values the compiled program will hold at
// this point of its run, and deepest records the maximum.
struct Parser {
    std::string_view text;
    std::size_t at = 0;
    std::vector<Expr::Step>& code;
    std::string& why;
    std::size_t depth = 0, deepest = 0;
    std::size_t nesting = 0; // brackets open: bounds the parser's own recursion

    void skip_blanks()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    }
    bool take(std::string_view token)
    {
        skip_blanks();
        if (text.substr(at, token.size()) != token) return false;
        at += token.size();
        return true;
    }
    // Only the first reason is kept, and the return is false so callers can write `return
    // fail(...)`.
    bool fail(const std::string& reason)
    {
        if (why.empty()) why = reason;
        return false;
    }
    // By the enum's order, steps up to Word push, except Byte and Word, which replace the top
    // value; steps from Add on take two values and leave one; any others leave the depth
    // unchanged.
    void emit(Expr::Op op, std::uint32_t value = 0)
    {
        code.push_back({op, value});
        // Operands push, binary operators pop two and push one.
        if (op <= Expr::Op::Word && op != Expr::Op::Byte && op != Expr::Op::Word) ++depth;
        else if (op >= Expr::Op::Add) --depth;
        deepest = std::max(deepest, depth);
    }

    bool word(std::string_view w)
    {
        // Registers are tried first, so "c" is register C and not hex 0C; write "0c" or "$c" for
        // twelve.
        const std::string low = lowered(w);
        if (const int r = find_reg(low); r >= 0) {
            emit(Expr::Op::Register, static_cast<std::uint32_t>(r));
            return true;
        }
        // Then a number, hexadecimal by default, so "ff" is 255.
        if (unsigned v = 0; monitor_parse_number(std::string(w), v)) {
            emit(Expr::Op::Number, v);
            return true;
        }
        if (const std::size_t colon = w.find(':'); colon != std::string_view::npos) {
            unsigned line = 0, found = 0;
            if (monitor_parse_number("#" + std::string(w.substr(colon + 1)), line))
                if (const std::optional<unsigned> a = source_line_address(w.substr(0, colon), line, found)) {
                    emit(Expr::Op::Number, *a);
                    return true;
                }
            return fail("no code at " + monitor_printable(w) + " in the loaded source lines");
        }
        if (const std::optional<unsigned> a = symbol_address(w)) {
            emit(Expr::Op::Number, *a);
            return true;
        }
        return fail("'" + monitor_printable(w) + "' is no number, register or symbol");
    }

    bool primary()
    {
        skip_blanks();
        if (at >= text.size()) return fail("the expression ends where a value should be");
        struct Bracket {
            char open, close;
            Expr::Op op; // Number: only grouping
        };
        // Brackets: () only groups, [] reads a byte and {} reads a word at the address inside,
        // with the read emitted after the address has been compiled.
        static constexpr Bracket brackets[] = {{'(', ')', Expr::Op::Number}, {'[', ']', Expr::Op::Byte},
                                               {'{', '}', Expr::Op::Word}};
        for (const auto& [open, close, op] : brackets) {
            if (text[at] != open) continue;
            ++at;
            // Counts open brackets and prefixes so that deep input such as thousands of '(' fails
            // instead of recursing without limit.
            if (++nesting > Expr::DEPTH) return fail("the expression is nested too deeply");
            if (!lowest()) return false;
            --nesting;
            // The closing bracket must match the one opened, so "(1]" is refused.
            if (!take(std::string_view(&close, 1))) return fail(std::string("a '") + open + "' without its '" + close + "'");
            if (op != Expr::Op::Number) emit(op);
            return true;
        }
        const std::size_t start = at;
        while (at < text.size() && word_char(text[at])) ++at;
        // Nothing that can start a word, such as ')' or '*', stands where a value is expected.
        if (at == start) return fail("'" + monitor_printable(text.substr(at, 1)) + "' where a value should be");
        return word(text.substr(start, at - start));
    }

    bool unary()
    {
        // Prefixes recurse, so "-!x" compiles to x, Not, Negate; each pass skips blanks again
        // before looking.
        for (const auto& [token, op] : {std::pair{"!", Expr::Op::Not}, std::pair{"-", Expr::Op::Negate},
                                        std::pair{"~", Expr::Op::Complement}}) {
            skip_blanks();
            // "!=" is no negation.
            if (text.substr(at, 2) == "!=") break;
            if (!take(token)) continue;
            if (++nesting > Expr::DEPTH) return fail("the expression is nested too deeply");
            if (!unary()) return false;
            --nesting;
            emit(op);
            return true;
        }
        return primary();
    }

    // The binary operators by precedence, loosest first.
    struct Level {
        std::array<std::pair<const char*, Expr::Op>, 4> ops;
    };
    // Each level holds up to four operators, with unused slots null; "<=" and ">=" are listed
    // before "<" and ">" so the longer token matches first.
    static constexpr std::array<Level, 8> LEVELS = {{
        {{{{"||", Expr::Op::SkipIfTrue}}}},
        {{{{"&&", Expr::Op::SkipIfFalse}}}},
        {{{{"|", Expr::Op::Or}}}},
        {{{{"^", Expr::Op::Xor}}}},
        {{{{"&", Expr::Op::And}}}},
        {{{{"==", Expr::Op::Equal}, {"!=", Expr::Op::NotEqual}}}},
        {{{{"<=", Expr::Op::LessOrEqual}, {">=", Expr::Op::GreaterOrEqual}, {"<", Expr::Op::Less},
           {">", Expr::Op::Greater}}}},
        {{{{"+", Expr::Op::Add}, {"-", Expr::Op::Subtract}}}},
    }};

    // A level compiles its left operand at the next tighter level, then loops, so chains associate
    // to the left: "1-2-3" becomes 1 2 Subtract 3 Subtract, which is (1-2)-3.
    bool level(std::size_t n)
    {
        if (n == LEVELS.size()) return unary();
        if (!level(n + 1)) return false;
        for (;;) {
            skip_blanks();
            const Expr::Op* found = nullptr;
            for (const auto& [token, op] : LEVELS[n].ops) {
                if (token == nullptr) break;
                const std::string_view t(token);
                // "|" is not the start of "||", nor "&" of "&&".
                if (text.substr(at, t.size()) != t) continue;
                if (t.size() == 1 && at + 1 < text.size() && text[at + 1] == t[0] && (t[0] == '|' || t[0] == '&')) continue;
                at += t.size();
                found = &op;
                break;
            }
            if (found == nullptr) return true;
            const bool skips = *found == Expr::Op::SkipIfFalse || *found == Expr::Op::SkipIfTrue;
            // For "x && y" the code is x, SkipIfFalse, y, Truth, and the skip step's value is
            // patched to the index just after Truth, where evaluation resumes when x alone decides
            // the result.
            const std::size_t skip = code.size();
            if (skips) emit(*found);
            if (!level(n + 1)) return false;
            if (skips) {
                emit(Expr::Op::Truth);
                code[skip].value = static_cast<std::uint32_t>(code.size());
            } else {
                emit(*found);
            }
        }
    }

    bool lowest() { return level(0); }
};

} // namespace

int find_reg(std::string_view name)
{
    // The match is exact and case-sensitive; callers pass lowered names, and -1 means no register.
    for (int i = 0; i < REG_COUNT; ++i)
        if (name == regs[i].name) return i;
    return -1;
}

const char* reg_name(int i)
{
    return regs[i].name;
}

unsigned reg_bits(int i)
{
    return static_cast<unsigned>(regs[i].bits);
}

// IM goes up to 2, while IFF1, IFF2 and the flags are 0 or 1; other registers are bounded by their
// width.
unsigned reg_max(int i)
{
    const RegInfo& r = regs[i];
    if (r.reg == Z80_REG_IM) return 2;
    if (r.reg == Z80_REG_IFF1 || r.reg == Z80_REG_IFF2 || r.bits == 1) return 1;
    return r.bits == 8 ? 0xFF : 0xFFFF;
}

unsigned reg_get(int i)
{
    const RegInfo& r = regs[i];
    const unsigned v = z80_get_reg(r.reg);
    if (r.bits == 1) return (v & r.flag) != 0 ? 1 : 0;
    if (r.bits == 8) return (v >> r.shift) & 0xFF;
    return v & 0xFFFF;
}

void reg_set(int i, unsigned v)
{
    const RegInfo& r = regs[i];
    unsigned whole = z80_get_reg(r.reg);
    // A flag sets or clears its bit of F; an 8-bit half replaces only its byte: setting "h" to
    // 0x12 when HL is 0xABCD gives 0x12CD.
    if (r.bits == 1) whole = v != 0 ? (whole | r.flag) : (whole & ~unsigned{r.flag});
    else if (r.bits == 8 && r.reg != Z80_REG_IM && r.reg != Z80_REG_IFF1 && r.reg != Z80_REG_IFF2)
        whole = (whole & ~(0xFFu << r.shift)) | (v << r.shift);
    else whole = v;
    z80_set_reg(r.reg, static_cast<word>(whole));
}

bool monitor_parse_number(const std::string& text, unsigned& value)
{
    // Leading and trailing whitespace is dropped, and the base is 16 unless '#' selects decimal;
    // "$" and "0x" are just hexadecimal prefixes, so "#31", "$1F", "0x1F" and "1f" all give 31.
    std::string t = lowered(text);
    const std::size_t first = t.find_first_not_of(" \t\r\n");
    const std::size_t last = t.find_last_not_of(" \t\r\n");
    t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    int base = 16;
    if (!t.empty() && t[0] == '#') {
        base = 10;
        t.erase(0, 1);
    } else if (!t.empty() && t[0] == '$') {
        t.erase(0, 1);
    } else if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
        t.erase(0, 2);
    }
    // Ten characters fit the largest decimal value, 4294967295, and reading into 64 bits means the
    // range check below sees overflow rather than a wrapped value.
    if (t.empty() || t.size() > 10) return false;
    std::uint64_t v = 0;
    const char* end = t.data() + t.size();
    const auto [stop, error] = std::from_chars(t.data(), end, v, base);
    if (error != std::errc{} || stop != end || v > 0xFFFFFFFFu) return false;
    value = static_cast<unsigned>(v);
    return true;
}

bool Expr::parse(std::string_view text, std::string& why)
{
    // The program is built in a local vector and stored only on success, so a failed parse leaves
    // the previous expression and text in place.
    std::vector<Step> code;
    why.clear();
    Parser p{text, 0, code, why};
    if (!p.lowest()) return false;
    p.skip_blanks();
    if (p.at < text.size()) return p.fail("'" + monitor_printable(text.substr(p.at)) + "' after the expression");
    // Checked after a complete parse, because depth is known only once every operand has been
    // emitted.
    if (p.deepest > DEPTH) return p.fail("the expression is nested too deeply");
    code_ = std::move(code);
    text_ = std::string(text);
    return true;
}

namespace {

// Where each register of the table lives while the machine stands, for
// conditions read between instructions; null: read through the core.
const std::array<const pair*, REG_COUNT> cells = [] {
    std::array<const pair*, REG_COUNT> c{};
    for (int i = 0; i < REG_COUNT; ++i) c[static_cast<std::size_t>(i)] = z80_reg_pair(regs[i].reg);
    return c;
}();

unsigned read_reg(std::uint32_t i)
{
    const pair* p = cells[i];
    if (p == nullptr) return reg_get(static_cast<int>(i));
    const RegInfo& r = regs[i];
    // The cell's whole 16-bit word; flags and halves are then picked out as in reg_get.
    const unsigned v = p->W.l;
    if (r.bits == 1) return (v & r.flag) != 0 ? 1 : 0;
    return r.bits == 8 ? (v >> r.shift) & 0xFF : v;
}

} // namespace

std::uint32_t Expr::eval() const
{
    std::array<std::uint32_t, DEPTH> stack; // filled before it is read
    std::size_t n = 0;
    for (std::size_t at = 0; at < code_.size(); ++at) {
        const Step& s = code_[at];
        switch (s.op) {
        // Parse has already limited the program's depth to DEPTH, so pushes stay inside the stack.
        case Op::Number: stack[n++] = s.value; continue;
        case Op::Register: stack[n++] = read_reg(s.value); continue;
        case Op::Truth: stack[n - 1] = stack[n - 1] != 0 ? 1 : 0; continue;
        // If the left value already decides the result (false for &&, true for ||), it becomes 0
        // or 1 and control jumps to the patched index, since at = value - 1 and then ++at;
        // otherwise it is popped and the right operand's value takes its place.
        case Op::SkipIfFalse:
        case Op::SkipIfTrue:
            if ((stack[n - 1] != 0) == (s.op == Op::SkipIfTrue)) {
                stack[n - 1] = s.op == Op::SkipIfTrue ? 1 : 0;
                at = s.value - 1;
            } else {
                --n;
            }
            continue;
        // Addresses wrap to 16 bits, so [$10000] reads address 0.
        case Op::Byte: stack[n - 1] = lynx_decode_read(stack[n - 1] & 0xFFFF); continue;
        case Op::Word: {
            const std::uint32_t a = stack[n - 1];
            // Little-endian, with the second byte's address wrapping: {$FFFF} reads FFFF as the
            // low byte and 0000 as the high byte.
            stack[n - 1] = lynx_decode_read(a & 0xFFFF) | lynx_decode_read((a + 1) & 0xFFFF) << 8;
            continue;
        }
        // Arithmetic is modulo 2^32: -1 gives 0xFFFFFFFF, and comparisons are unsigned.
        case Op::Negate: stack[n - 1] = 0u - stack[n - 1]; continue;
        case Op::Not: stack[n - 1] = stack[n - 1] == 0 ? 1 : 0; continue;
        case Op::Complement: stack[n - 1] = ~stack[n - 1]; continue;
        default: break;
        }
        // Binary steps pop the right operand and store the result over the left one, so the depth
        // drops by one.
        const std::uint32_t b = stack[--n];
        std::uint32_t& a = stack[n - 1];
        switch (s.op) {
        case Op::Add: a += b; break;
        case Op::Subtract: a -= b; break;
        case Op::And: a &= b; break;
        case Op::Or: a |= b; break;
        case Op::Xor: a ^= b; break;
        case Op::Equal: a = a == b; break;
        case Op::NotEqual: a = a != b; break;
        case Op::Less: a = a < b; break;
        case Op::Greater: a = a > b; break;
        case Op::LessOrEqual: a = a <= b; break;
        case Op::GreaterOrEqual: a = a >= b; break;
        default: break;
        }
    }
    // An empty program yields 0; parse never stores one, so this covers an Expr that was never
    // parsed.
    return n == 0 ? 0 : stack[0];
}
