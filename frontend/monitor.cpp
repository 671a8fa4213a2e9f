// The monitor: carrying out the commands on the machine and the processor
// (the parser is monitor_parse.cpp). Every command is a row of one
// table (`core_rows` below, and the groups' rows of monitor_rows.h): its name,
// its operands with their ranges, how its words are parsed, what it runs and
// the fields a program fills in. Looking (r, d, m, bl, assert) reads through
// side-effect-free paths only: the rule-by-rule decode, the bank arrays,
// z80_get_reg.
#include "frontend/monitor.h"
#include "frontend/monitor_rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/console.h"
#include "frame/frame.h"

#include "debug/symbols.h"
#include "frontend/exit_status.h"
#include "frontend/media.h"
#include "frontend/run_control.h"
#include "lynx/memory.h"
#include "lynx/views.h"
#include "z80/dasm.h"

namespace monitor_rows {

// Memory as the processor sees it, without any effect a processor read has.
byte peek(unsigned a)
{
    // Masking the address wraps it, so a read one past FFFF gives the byte at 0000.
    return lynx_decode_read(a & 0xFFFF);
}

bool evaluate(const MonitorOperand& op, unsigned& v, std::string& error)
{
    unsigned number = op.number;
    // A symbol replaces the number written; when it cannot be resolved, symbol_value's error is
    // passed on.
    if (!op.symbol.empty() && !symbol_value(op, number, error)) return false;
    switch (op.kind) {
    case MonitorOperand::Kind::Number: v = number; return true;
    case MonitorOperand::Kind::Register: v = reg_get(op.reg); return true;
    case MonitorOperand::Kind::Byte:
    case MonitorOperand::Kind::Word: {
        // The address comes from the register when op.reg >= 0, otherwise from the number. A word
        // is little-endian, so bytes 34 12 give 0x1234, and reading a+1 from FFFF wraps to 0000.
        const unsigned a = op.reg >= 0 ? reg_get(op.reg) : number;
        v = op.kind == MonitorOperand::Kind::Byte ? peek(a) : peek(a) | peek(a + 1) << 8;
        return true;
    }
    }
    // Reached only for a kind outside the enumerated cases.
    return false;
}

// ---- text ------------------------------------------------------------------------
void appendf(std::string& out, const char* fmt, unsigned a, unsigned b)
{
    char buf[64];
    // snprintf cuts the text at 63 characters.
    std::snprintf(buf, sizeof buf, fmt, a, b);
    out += buf;
}

// The instruction's text with every 16-bit number that is a symbol's address
// written as the symbol: "call _putchar".
std::string named_operands(const char* text)
{
    std::string t = text;
    if (!symbols_any()) return t;
    // Only a '$' followed by exactly four hex digits (end - at == 5) is a 16-bit number, so "$05"
    // stays as it is. After a replacement, `at` moves to the name's last character so the next
    // search starts after it.
    for (std::size_t at = t.find('$'); at != std::string::npos; at = t.find('$', at + 1)) {
        std::size_t end = at + 1;
        while (end < t.size() && std::isxdigit(static_cast<unsigned char>(t[end]))) ++end;
        if (end - at != 5) continue;
        const Symbol* s = symbol_exactly(static_cast<unsigned>(std::strtoul(t.c_str() + at + 1, nullptr, 16)));
        if (s == nullptr) continue;
        t.replace(at, end - at, s->name);
        at += s->name.size() - 1;
    }
    return t;
}

// "0120  3E 05       ld     a,$05", after a line "_name:" when a symbol
// names the address; returns the instruction's length.
unsigned dasm_line(unsigned a, std::string& out)
{
    std::array<unsigned char, 4> bytes{};
    // Four bytes are fetched because that is the longest Z80 instruction.
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = peek(a + i);
    char text[Z80_DASM_TEXT_SIZE];
    // The length is forced to at least 1 so that a listing always moves forward.
    const auto len = static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, a & 0xFFFF)));
    if (const Symbol* s = symbols_any() ? symbol_exactly(a & 0xFFFF) : nullptr) out += s->name + ":\n";
    appendf(out, "%04X  ", a & 0xFFFF);
    std::string hex;
    // At most four bytes are shown, padded to 12 columns. "3E 05" gets seven spaces, and four
    // bytes take 11 characters, so at least one space always remains before the text.
    for (unsigned i = 0; i < len && i < 4; ++i) appendf(hex, i == 0 ? "%02X" : " %02X", bytes[i]);
    hex.resize(12, ' ');
    out += hex;
    out += named_operands(text);
    out += '\n';
    return len;
}

void memory_lines(unsigned start, unsigned len, int bank, std::string& out)
{
    // For a bank, bytes come from a 256-byte window filled by get_memscan, which is read again
    // only when the address leaves it.
    std::array<char, 256> scan{};
    // The value 0x10000 can never be a 16-bit window start, so the first byte always loads a
    // window.
    unsigned scan_at = 0x10000; // no window read yet
    for (unsigned row = 0; row < len; row += 16) {
        const unsigned a = (start + row) & 0xFFFF;
        // The last row may be short: a length of 0x24 gives rows of 16, 16 and 4, and the missing
        // columns get three spaces each so the ASCII column lines up.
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
                // The distance is taken modulo 0x10000. A window at FFF0 and the address 0005 give
                // 0x15, which is inside the window, so no new read is made.
                if (scan_at > 0xFFFF || ((at - scan_at) & 0xFFFF) >= 256) {
                    get_memscan(bank, static_cast<int>(at), scan.data());
                    scan_at = at;
                }
                v = static_cast<byte>(scan[(at - scan_at) & 0xFFFF]);
            }
            appendf(out, " %02X", v);
            // Only printable ASCII, 20 to 7E, is shown as itself; every other byte shows as '.'.
            ascii += v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '.';
        }
        out += "  " + ascii + "\n";
    }
}

// ---- carrying out --------------------------------------------------------------------
MonitorResult stay()
{
    // A default result, so the monitor goes on taking commands.
    return {};
}

// The command did not do what it was asked: its reason shown (one line), and
// a script or piped commands end there with status 1.
MonitorResult failed(std::string& out, const std::string& reason)
{
    out += reason + "\n";
    // The reason becomes the output's last line, and EXIT_FAILED is the status a script ends with.
    return {MonitorAction::Failed, EXIT_FAILED};
}

// As failed, for an operation that has reported its reason itself.
MonitorResult stay_if(bool ok)
{
    return ok ? stay() : MonitorResult{MonitorAction::Failed, EXIT_FAILED};
}

// Instructions `n` runs whole: calls, restarts and the repeating block ones.
bool steps_over(unsigned pc)
{
    const byte op = peek(pc);
    // The tests follow the Z80 encoding: CD is CALL nn, (op & C7) == C4 is CALL cc,nn, and (op &
    // C7) == C7 is RST.
    if (op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7) return true;
    if (op == 0xED) {
        const byte op2 = peek(pc + 1);
        // The mask F4 accepts ED B0-B3 and B8-BB, which are LDIR, CPIR, INIR, OTIR, LDDR, CPDR,
        // INDR and OTDR. ED B4 fails the mask, for example.
        return (op2 & 0xF4) == 0xB0;
    }
    return false;
}

unsigned instruction_length(unsigned pc)
{
    std::array<unsigned char, 4> bytes{};
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = peek(pc + i);
    char text[Z80_DASM_TEXT_SIZE];
    // Only the length is used; the decoded text is thrown away.
    return static_cast<unsigned>(std::max(1, Z80_Dasm(bytes.data(), text, pc)));
}

unsigned value_or(const MonitorValues& v, std::size_t i, unsigned fallback)
{
    // An optional operand that was left out gets the fallback value.
    return i < v.size() ? v[i] : fallback;
}

std::string help_text();

MonitorResult run_help(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    out += help_text();
    return stay();
}

MonitorResult run_regs(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    // With an assignment, args[0] carries the register and v[1] its value. The value is checked
    // against 0..reg_max of that register before it is set.
    if (!cmd.args.empty()) {
        const int reg = cmd.args[0].reg;
        std::string error;
        if (!in_range(MonitorArg{"VALUE", reg_name(reg), 0, reg_max(reg)}, v[1], error))
            return failed(out, "error: " + error);
        reg_set(reg, v[1]);
        return stay();
    }
    char line[STATUSREGS_SIZE];
    get_statusregs(line);
    out += line;
    out += address_place(z80_get_reg(Z80_REG_PC)) + '\n';
    char alt[96];
    const unsigned f = reg_get(find_reg("f"));
    // The flags are written bit 7 first, and a clear bit shows as '-'. For example, F=0x41 gives
    // "-Z-----C".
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
    return stay();
}

// Where the listing around PC starts: four instructions before it, found by
// the system's own walk from PC-20 in the bank the processor fetches PC from.
unsigned window_start(unsigned pc)
{
    int bank = -1;
    // Takes the first bank 0-3 whose 0x60 bytes from PC-0x20 match what the processor sees. For
    // PC=0100, that compares 00E0 to 013F.
    for (int b = 0; b <= 3 && bank < 0; ++b) {
        const Bank& m = *bank_by_number(b);
        bool same = true;
        for (unsigned i = 0; i < 0x60 && same; ++i) same = m[(pc - 0x20 + i) & 0xFFFF] == peek(pc - 0x20 + i);
        if (same) bank = b;
    }
    static char window[DISASSEMBLE_SIZE];
    // When no bank matches or disassemble fails, the listing starts at PC itself. The buffer is
    // static, so it is not placed on the stack.
    if (bank < 0 || disassemble(window, 0, bank) != 1) return pc;
    // The window's first line holds the address the listing starts at.
    return static_cast<unsigned>(std::strtoul(window, nullptr, 16)) & 0xFFFF;
}

MonitorResult run_dasm(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    // Without ADDR the listing starts at the window before PC, and the count defaults to 0x10
    // instructions.
    unsigned a = cmd.args.empty() ? window_start(z80_get_reg(Z80_REG_PC)) : v[0];
    const unsigned count = value_or(v, 1, 0x10);
    // The address wraps past FFFF to 0000.
    for (unsigned i = 0; i < count; ++i) a = (a + dasm_line(a, out)) & 0xFFFF;
    return stay();
}

MonitorResult run_mem(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    // No bank operand gives -1, the processor's view. The length defaults to 0x80 bytes.
    memory_lines(v[0], value_or(v, 1, 0x80), cmd.bank ? static_cast<int>(*cmd.bank) : -1, out);
    return stay();
}

MonitorResult run_write(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    // v[0] is the first address and each later value goes one address further, wrapping at FFFF.
    // Writing through the decode lands the bytes where the processor would write them.
    for (std::size_t i = 1; i < v.size(); ++i) lynx_decode_write((v[0] + i - 1) & 0xFFFF, static_cast<byte>(v[i]));
    return stay();
}

MonitorResult run_step(const MonitorCommand&, const MonitorValues& v, std::string& out)
{
    const unsigned n = value_or(v, 0, 1);
    ControlStop stop;
    for (unsigned i = 0; i < n; ++i) {
        // true is passed for every step except the last one. A stop (breakpoint, watchpoint) ends
        // the loop early.
        control_step(stop, i + 1 < n);
        if (stop.stopped) break;
    }
    if (stop.stopped) out += stop.reason + "\n";
    out += monitor_here();
    return stay();
}

MonitorResult run_next(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    const unsigned pc = z80_get_reg(Z80_REG_PC);
    // Any other instruction is stepped once; `n` takes no operands, so the count defaults to 1.
    if (!steps_over(pc)) return run_step(cmd, v, out);
    // The temporary stop is set at the instruction that follows, together with the current SP, and
    // then the machine resumes.
    control_set_temp_stop(pc + instruction_length(pc), z80_get_reg(Z80_REG_SP));
    return MonitorResult{MonitorAction::Resume};
}

MonitorResult run_go(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    // Without ADDR, the machine resumes with no temporary stop.
    if (!v.empty()) control_set_temp_stop(v[0], 0);
    return MonitorResult{MonitorAction::Resume};
}

MonitorResult run_frames(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    // The third field carries the number of frames to run.
    return MonitorResult{MonitorAction::Resume, 0, v[0]};
}

// " if a==5 after 3 bank 1": a breakpoint's conditions as b takes them.
std::string condition_text(const BreakCondition& c)
{
    std::string out;
    if (c.bank >= 0) out += " bank " + std::to_string(c.bank);
    // A count of 1 is the default and is left out. '#' marks the number as decimal, as the help
    // text says.
    if (c.after > 1) out += " after #" + std::to_string(c.after);
    if (!c.when.empty()) out += " if " + c.when.text();
    return out;
}

MonitorResult run_break(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    BreakCondition c;
    c.after = cmd.after;
    c.bank = cmd.bank ? static_cast<int>(*cmd.bank) : -1;
    // The condition is parsed before the point is added, so a bad expression leaves no breakpoint
    // behind.
    if (std::string why; !cmd.when.empty() && !c.when.parse(cmd.when, why))
        return failed(out, "error: if: " + why);
    appendf(out, "breakpoint %u at %04X", static_cast<unsigned>(control_add_break(v[0], c)), v[0]);
    out += address_place(v[0]) + condition_text(c) + "\n";
    return stay();
}

const char* watch_kind(bool on_read, bool on_write, bool short_form)
{
    if (on_read && on_write) return short_form ? "rw" : "reads and writes";
    return on_read ? (short_form ? "r" : "reads") : (short_form ? "w" : "writes");
}

MonitorResult run_watch(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    std::string error;
    if (!range_in_order(v[0], v[1], error)) return failed(out, "error: " + error);
    char buf[96];
    if (cmd.port) {
        const int id = control_add_port_watch(v[0], v[1], cmd.on_read, cmd.on_write);
        std::snprintf(buf, sizeof buf, "watchpoint %d on %s ports %04X-%04X\n", id,
                      cmd.on_read && cmd.on_write ? "IN and OUT at" : cmd.on_read ? "IN from" : "OUT to", v[0], v[1]);
        out += buf;
        return stay();
    }
    const int id = control_add_watch(v[0], v[1], cmd.on_read, cmd.on_write);
    std::snprintf(buf, sizeof buf, "watchpoint %d on %s of %04X-%04X\n", id,
                  watch_kind(cmd.on_read, cmd.on_write, false), v[0], v[1]);
    out += buf;
    return stay();
}

// The expressions shown at every stop, numbered from 1 as they were added.
struct Displays {
    // Numbers are never reused while the list lives: next keeps counting after an undisplay, and
    // only clearing every display brings it back to 1.
    std::vector<std::pair<int, Expr>> list;
    int next = 1;
};
Displays displays;

std::string display_lines()
{
    std::string out;
    for (const auto& [n, e] : displays.list) {
        const std::uint32_t v = e.eval();
        char value[48];
        // Each value is shown in hex and in decimal, so 0x1F gives " = 1F (#31)".
        std::snprintf(value, sizeof value, " = %X (#%u)\n", v, v);
        out += std::to_string(n) + ": " + e.text() + value;
    }
    return out;
}

MonitorResult run_display(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    if (cmd.text.empty()) {
        out += displays.list.empty() ? std::string("no expressions displayed\n") : display_lines();
        return stay();
    }
    Expr e;
    if (std::string why; !e.parse(cmd.text, why)) return failed(out, "error: display: " + why);
    displays.list.emplace_back(displays.next++, std::move(e));
    out += display_lines();
    return stay();
}

MonitorResult run_undisplay(const MonitorCommand&, const MonitorValues& v, std::string& out)
{
    if (v.empty()) {
        // Without N, all displays are removed and the numbering starts again at 1.
        displays = Displays{};
        return stay();
    }
    for (auto it = displays.list.begin(); it != displays.list.end(); ++it)
        if (it->first == static_cast<int>(v[0])) {
            displays.list.erase(it);
            return stay();
        }
    return failed(out, "error: no display " + std::to_string(v[0]));
}

MonitorResult run_list(const MonitorCommand&, const MonitorValues&, std::string& out)
{
    if (control_points().empty()) out += "no break- or watchpoints\n";
    for (const ControlPoint& p : control_points()) {
        char buf[96];
        if (p.port)
            std::snprintf(buf, sizeof buf, "%d  watch %-3s %04X-%04X\n", p.id,
                          p.on_read && p.on_write ? "io" : p.on_read ? "in" : "out", p.start, p.end);
        else if (p.watch)
            std::snprintf(buf, sizeof buf, "%d  watch %-2s %04X-%04X\n", p.id, watch_kind(p.on_read, p.on_write, true),
                          p.start, p.end);
        else std::snprintf(buf, sizeof buf, "%d  break    %04X", p.id, p.start);
        out += buf;
        // A breakpoint's line is finished here with its place and conditions; a watchpoint's line
        // already ended with its newline.
        if (!p.watch) out += address_place(p.start) + condition_text(p.condition) + '\n';
    }
    if (control_tracing()) out += "trace on\n";
    return stay();
}

MonitorResult run_delete(const MonitorCommand&, const MonitorValues& v, std::string& out)
{
    if (v.empty()) control_delete_all_points();
    else if (!control_delete_point(static_cast<int>(v[0]))) {
        char line[32];
        // The missing point's number is shown in hex.
        std::snprintf(line, sizeof line, "no point %X", v[0]);
        return failed(out, line);
    }
    return stay();
}

MonitorResult run_trace(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    control_trace(cmd.trace_on);
    // The trace writes nothing until the program first reaches E000.
    if (cmd.trace_on && !tracedump_armed())
        out += "trace on: TRACEDUMP.TXT gets a line per instruction once PC reaches E000\n";
    return stay();
}

MonitorResult run_type(const MonitorCommand& cmd, const MonitorValues&, std::string&)
{
    console_type(cmd.text.data(), cmd.text.size());
    return stay();
}

MonitorResult run_speed(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    apply_speed(static_cast<int>(v[0])); // for this run only
    return stay();
}

MonitorResult run_machine(const MonitorCommand& cmd, const MonitorValues&, std::string&)
{
    // Pending standard output is written out before the machine is rebuilt.
    std::fflush(stdout);
    return stay_if(apply_machine(cmd.machine)); // for this run only
}

MonitorResult run_z80(const MonitorCommand& cmd, const MonitorValues&, std::string& out)
{
    // An unknown or empty name leaves the processor as it was. In every case the one in force is
    // shown.
    if (Z80Processor p{}; z80_processor_from_name(cmd.text, p)) z80_select_processor(p);
    out += std::string("processor: ") + z80_processor_name() + "\n";
    return stay();
}

MonitorResult run_reset(const MonitorCommand&, const MonitorValues&, std::string&)
{
    std::fflush(stdout);
    reset_emu();
    return stay();
}

MonitorResult run_assert(const MonitorCommand& cmd, const MonitorValues& v, std::string& out)
{
    const unsigned l = v[0];
    const unsigned r = v[1];
    bool holds = false;
    switch (cmd.compare) {
    case MonitorCompare::Equal: holds = l == r; break;
    case MonitorCompare::NotEqual: holds = l != r; break;
    case MonitorCompare::LessOrEqual: holds = l <= r; break;
    case MonitorCompare::GreaterOrEqual: holds = l >= r; break;
    case MonitorCompare::Less: holds = l < r; break;
    case MonitorCompare::Greater: holds = l > r; break;
    }
    if (holds) return stay();
    // Four hex digits are used when either operand is 16 bits wide or either value is over 0xFF.
    // For example, l=0x1234 and r=5 with == give "1234 == 0005".
    const bool wide = std::max(operand_width(cmd.args[0]), operand_width(cmd.args[1])) == 16 || l > 0xFF || r > 0xFF;
    char buf[64];
    std::snprintf(buf, sizeof buf, wide ? "%04X %s %04X" : "%02X %s %02X", l, compare_text(cmd.compare), r);
    out += "assertion failed: " + monitor_printable(cmd.text) + " (" + buf + ")\n";
    // EXIT_ASSERT lets a script tell a failed assertion apart from a command that failed
    // (EXIT_FAILED).
    return MonitorResult{MonitorAction::Failed, EXIT_ASSERT};
}

MonitorResult run_exit(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    // Without CODE, the exit status is 0.
    return MonitorResult{MonitorAction::Exit, static_cast<int>(value_or(v, 0, 0))};
}

MonitorResult run_pc(const MonitorCommand&, const MonitorValues& v, std::string&)
{
    // The value is cut to 16 bits, although the row's range already limits it to FFFF.
    z80_set_reg(Z80_REG_PC, static_cast<word>(v[0]));
    return stay();
}

MonitorResult run_profile(const MonitorCommand& cmd, const MonitorValues&, std::string&)
{
    control_profile(cmd.trace_on);
    return stay();
}

// ---- the table -------------------------------------------------------------------------
constexpr MonitorArg ADDR{"ADDR", "an address", 0, 0xFFFF};
// A full 32-bit range, so assert can compare register values and word or byte reads alike.
constexpr MonitorArg ANY{"X", "a value", 0, 0xFFFFFFFF};
// One address plus up to 256 bytes makes 257 operands.
constexpr std::uint16_t MANY = 257; // > ADDR and up to 256 bytes

// The machine and the processor; the commands on files and media are
// monitor_media.cpp's rows.
const MonitorCommandDef core_rows[] = {
    // Each row: its name (one or two words) and another, the arguments as help shows them, what it does,
    // what it may change, the operands and their ranges, how many, parse and run, and the fields a
    // program fills in (MCP's tools are made from them).
    {.name = "help", .alias = "?", .usage = "", .help = "these lines", .reach = MonitorReach::Looks, .least = 0,
     .most = 0, .parse = parse_operands, .run = run_help},
    {.name = "r", .usage = "[REG=VALUE]", .help = "registers and stack, or set a register",
     .reach = MonitorReach::Machine,
     .args = {MonitorArg{"REG", "a register", 0, 0xFFFF}, MonitorArg{"VALUE", "a value", 0, 0xFFFFFFFF}}, .least = 0,
     .most = 2, .parse = parse_regs, .run = run_regs,
     .params = {field("assignment", TEXT, "REG=VALUE: a register and its new value; none: show them all", OPTIONAL)}},
    {.name = "d", .usage = "[ADDR] [COUNT]", .help = "disassemble (no ADDR: from 4 before PC)",
     .reach = MonitorReach::Looks, .args = {ADDR, MonitorArg{"COUNT", "the count", 1, 0x1000}}, .least = 0, .most = 2,
     .parse = parse_operands, .run = run_dasm,
     .params = {
         field("addr", NUMBER, "where to start", OPTIONAL),
         field("count", NUMBER, "how many instructions", OPTIONAL)
     }},
    {.name = "m", .usage = "[bN] ADDR [LEN]", .help = "memory as the processor sees it, or bank N (0-4) itself",
     .reach = MonitorReach::Looks, .args = {ADDR, MonitorArg{"LEN", "the length", 1, 0x10000}}, .least = 1, .most = 2,
     .parse = parse_mem, .run = run_mem,
     .params = {
         field("bank", WORD, "bN: bank N (b0-b4) itself, not the processor's view", OPTIONAL),
         field("addr", NUMBER, "the first address"),
         field("len", NUMBER, "how many bytes", OPTIONAL)
     }},
    {.name = ">", .usage = "ADDR BYTE...", .help = "write memory through the decode", .reach = MonitorReach::Machine,
     .args = {ADDR, MonitorArg{"BYTE", "a byte", 0, 0xFF}}, .least = 2, .most = MANY, .parse = parse_operands,
     .run = run_write,
     .params = {
         field("addr", NUMBER, "the first address"),
         MonitorParam{.name = "byte", .kind = MonitorField::Number, .what = "the bytes, in order", .repeats = true}
     }},
    {.name = "s", .alias = "z", .usage = "[N]", .help = "step N instructions", .reach = MonitorReach::Machine,
     .args = {MonitorArg{"N", "the count", 1, 0x1000000}}, .least = 0, .most = 1, .parse = parse_operands,
     .run = run_step, .params = {field("n", NUMBER, "how many instructions", OPTIONAL)}},
    {.name = "n", .usage = "", .help = "step over CALL, RST, LDIR...", .reach = MonitorReach::Machine, .least = 0,
     .most = 0, .parse = parse_operands, .run = run_next},
    {.name = "g", .alias = "x", .usage = "[ADDR]", .help = "go (until PC reaches ADDR)",
     .reach = MonitorReach::Machine, .args = {ADDR}, .least = 0, .most = 1, .parse = parse_operands, .run = run_go,
     .params = {field("addr", NUMBER, "stop when PC reaches it", OPTIONAL)}},
    {.name = "run", .usage = "N", .help = "run N frames, then stop", .reach = MonitorReach::Outside,
     .args = {MonitorArg{"N", "the number of frames", 1, 0xFFFFFFFF}}, .least = 1, .most = 1, .parse = parse_operands,
     .run = run_frames, .params = {field("n", NUMBER, "how many frames")}},
    {.name = "b", .usage = "ADDR [bank N] [after N] [if EXPR]",
     .help = "breakpoint; stops only in bank N, from the Nth pass, while EXPR holds", .reach = MonitorReach::Machine,
     .args = {ADDR}, .least = 1, .most = 1, .parse = parse_break, .run = run_break,
     .params = {field("addr", NUMBER, "the address"),
                MonitorParam{.name = "bank", .kind = NUMBER, .what = "stop only while ADDR is read from this bank (0-4)",
                             .optional = true, .before = "bank"},
                MonitorParam{.name = "after", .kind = NUMBER, .what = "stop from this pass on", .optional = true,
                             .before = "after"},
                MonitorParam{.name = "condition", .kind = TEXT, .what = "stop only while this expression holds",
                             .optional = true, .before = "if"}}},
    {.name = "w", .usage = "[r|w|rw|in|out|io] ADDR[-END]", .help = "watchpoint on reads, writes or both; on IN, OUT or both",
     .reach = MonitorReach::Machine, .args = {ADDR, MonitorArg{"END", "an address", 0, 0xFFFF}}, .least = 2,
     .most = 2, .parse = parse_watch, .run = run_watch,
     .params = {
         field("access", WORD, "r, w or rw (default rw) for memory; in, out or io for I/O ports", OPTIONAL),
         field("range", TEXT, "ADDR or ADDR-END, inclusive")
     }},
    {.name = "display", .usage = "[EXPR]", .help = "show EXPR at every stop (none: list them)",
     .reach = MonitorReach::Machine, .parse = parse_text, .run = run_display,
     .params = {field("expression", TEXT, "registers, [byte], {word}, symbols, + - & | ^ == != < > && || !",
                      OPTIONAL)}},
    {.name = "undisplay", .usage = "[N]", .help = "stop showing display N (no N: all)",
     .reach = MonitorReach::Machine, .args = {MonitorArg{"N", "a display's number", 1, 0x7FFFFFFF}}, .least = 0,
     .most = 1, .parse = parse_operands, .run = run_undisplay,
     .params = {field("n", NUMBER, "the display's number; none: all", OPTIONAL)}},
    {.name = "bl", .usage = "", .help = "list break- and watchpoints", .reach = MonitorReach::Looks, .least = 0,
     .most = 0, .parse = parse_operands, .run = run_list},
    {.name = "del", .usage = "[N]", .help = "delete point N (no N: all)", .reach = MonitorReach::Machine,
     .args = {MonitorArg{"N", "a point number", 1, 0x7FFFFFFF}}, .least = 0, .most = 1, .parse = parse_operands,
     .run = run_delete, .params = {field("n", NUMBER, "the point's number; none: all", OPTIONAL)}},
    {.name = "trace", .usage = "on|off", .help = "register trace into TRACEDUMP.TXT (from PC E000 on)",
     .reach = MonitorReach::Machine, .least = 0, .most = 0, .parse = parse_trace, .run = run_trace,
     .params = {field("state", WORD, "on or off")}},
    {.name = "type", .usage = "TEXT", .help = "type keys once running (\\r \\n \\t \\e \\\\ \\xNN)",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_keys, .run = run_type,
     .params = {field("text", TEXT, "the keys (\\r Return, \\n, \\t, \\e, \\\\, \\xNN)")}},
    {.name = "speed", .usage = "N", .help = "speed setting 0-9 for this run", .reach = MonitorReach::Outside,
     .args = {MonitorArg{"N", "the speed", 0, SPEED_SETTINGS - 1}}, .least = 1, .most = 1, .parse = parse_operands,
     .run = run_speed,
     .params = {field("n", NUMBER, "the speed setting 0-9")}},
    {.name = "machine", .usage = "48|96|128|0-7", .help = "rebuild as another machine for this run",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_machine, .run = run_machine,
     .params = {field("machine", WORD, "48, 96, 128 or a ROM set 0-7")}},
    {.name = "reset", .usage = "", .help = "rebuild the machine", .reach = MonitorReach::Outside, .least = 0,
     .most = 0, .parse = parse_operands, .run = run_reset},
    {.name = "assert", .usage = "X OP Y", .help = "OP: == != < > <= >=; fails: a script ends with status 4",
     .reach = MonitorReach::Looks, .args = {ANY, ANY}, .least = 2, .most = 2, .parse = parse_assert,
     .run = run_assert, .params = {field("assertion", TEXT, "X OP Y, OP one of == != < > <= >=")}},
    {.name = "exit", .alias = "quit", .usage = "[CODE]", .help = "end vorn (status CODE, default 0)",
     .reach = MonitorReach::Outside, .args = {MonitorArg{"CODE", "the exit status", 0, 0xFF}}, .least = 0, .most = 1,
     .parse = parse_operands, .run = run_exit,
     .params = {field("code", NUMBER, "the exit status (default 0)", OPTIONAL)}},
    {.name = "pc", .usage = "ADDR", .help = "continue at ADDR", .reach = MonitorReach::Machine, .args = {ADDR},
     .least = 1, .most = 1, .parse = parse_operands, .run = run_pc, .params = {field("addr", NUMBER, "the new PC")}},
    {.name = "z80", .usage = "[lynx|exact]", .help = "the processor in force, or select one",
     .reach = MonitorReach::Outside, .least = 0, .most = 0, .parse = parse_z80, .run = run_z80,
     .params = {field("processor", WORD, "lynx or exact; none: show the one in force", OPTIONAL)}},
    // One word, so that "profile on" is not taken for the start of "profile save".
    {.name = "profile", .usage = "on|off", .help = "count each instruction's runs and T-states",
     .reach = MonitorReach::Machine, .args = {MonitorArg{"STATE", "on or off", 0, 1}}, .least = 1, .most = 1,
     .parse = parse_profile, .run = run_profile, .params = {field("state", WORD, "on or off")}},
};

// Every row: the machine's and the processor's, then the groups'. Made once;
// rows are never moved, so a pointer to one stays good.
const std::vector<MonitorCommandDef>& all_rows()
{
    // The table is built on the first call only: the core rows and then the media rows, copied
    // into one static vector.
    static const std::vector<MonitorCommandDef> all = [] {
        std::vector<MonitorCommandDef> v(std::begin(core_rows), std::end(core_rows));
        for (const MonitorCommandDef& row : media_rows()) v.push_back(row);
        return v;
    }();
    return all;
}

std::string help_text()
{
    std::string out = "Numbers are hexadecimal ($1F and 0x1F too); #31 is decimal. A register's name\n"
                      "stands for its value; [ADDR] is the byte and {ADDR} the word at ADDR. With symbols\n"
                      "loaded, _name, _name+OFFSET and FILE.c:LINE stand for their addresses.\n";
    for (const MonitorCommandDef& c : all_rows()) {
        std::string left = "  " + usage_of(c);
        if (c.alias != nullptr) left += " (" + std::string(c.alias) + ")";
        // The left column is padded to 28 characters, and always gets at least one space before
        // the help text.
        left.resize(std::max<std::size_t>(left.size() + 1, 28), ' ');
        out += left + c.help + "\n";
    }
    out += "Flags for assert: sf zf hf pf (vf) nf cf. Ctrl-] stops the running machine.\n";
    return out;
}

} // namespace monitor_rows

using namespace monitor_rows;

std::span<const MonitorCommandDef> monitor_commands()
{
    // The span points into the static vector, so it stays valid for the whole run.
    return all_rows();
}

std::string monitor_usage(const MonitorCommandDef& def)
{
    return usage_of(def);
}

std::string monitor_here()
{
    char line[STATUSREGS_SIZE];
    get_statusregs(line);
    std::string out = line;
    out += address_place(z80_get_reg(Z80_REG_PC)) + '\n';
    // The status line is followed by the instruction at PC and then by every display.
    dasm_line(z80_get_reg(Z80_REG_PC), out);
    return out + display_lines();
}

void reset_displays()
{
    displays = Displays{};
}

MonitorResult monitor_run_command(const MonitorCommand& cmd, std::string& out)
{
    // Each operand is evaluated and then checked against its row's argument range; a row whose
    // first argument has no name skips the check. The first error ends the command before run is
    // called, so run only ever sees checked values, one for each operand.
    MonitorValues values;
    for (std::size_t i = 0; i < cmd.args.size(); ++i) {
        const MonitorOperand& op = cmd.args[i];
        unsigned v = 0;
        std::string error;
        if (!evaluate(op, v, error) || (cmd.def->args[0].name != nullptr && !in_range(arg_for(*cmd.def, i), v, error)))
            return failed(out, "error: " + error);
        values.push_back(v);
    }
    return cmd.def->run(cmd, values, out);
}
