// Run control: the hold on the running machine. While a break- or watchpoint, a
// temporary stop or the trace is on, the core runs its checked build of the
// run loop and calls on_check where the monitor asked it to look: break
// addresses are marked in the core, watched memory reaches on_access through
// the decode. The run itself is the core's, so a machine with a point that
// is never met spends exactly what it would without. With nothing set, the
// core runs its plain build.
#include "frontend/run_control.h"

#include <cstdio>

#include "debug/profile.h"
#include "debug/symbols.h"
#include "lynx/ports.h"
#include "lynx/views.h"
#include "z80/z80.h"

namespace {

std::vector<ControlPoint> points;
int next_id = 1;
byte watched_pages = 0; // the memory watchpoints' pages, as the decode has them
bool tracing = false;
bool profiling = false;

bool temp_stop = false;
unsigned temp_address = 0;
unsigned temp_min_sp = 0;

control_stop_fn stop_handler = nullptr;
bool inside = false;
bool skip_once = false;
unsigned skip_pc = 0;
bool checked_run = false;
bool end_watch = false;
bool keep_calls = false;
bool end_pending = false;

// The first watched access of the current instruction.
struct WatchHit {
    bool pending = false;
    int id = 0;
    MemAccess kind = MemAccess::Read;
    unsigned address = 0;
    int pc = Z80_CHECK_BETWEEN; // the instruction that made the access
    bool port = false;          // an IN or OUT: `address` is the port
    byte value = 0;             // the byte it read or wrote
};
WatchHit hit;
ControlHit last_hit;

// HALT has no name among the z80_ registers; it is read from the register
// file as Z80_GetRegs would copy it.
bool halted()
{
    return R.HALT != 0;
}

void on_access(dword address, MemAccess kind)
{
    if (inside || hit.pending) return;
    for (const ControlPoint& p : points) {
        if (!p.watch || p.port || address < p.start || address > p.end) continue;
        if (kind == MemAccess::Read ? !p.on_read : !p.on_write) continue;
        hit = WatchHit{true, p.id, kind, address, z80_check_instruction()};
        // Shown once the instruction is over.
        z80_check_soon();
        return;
    }
}

void on_port(word port, byte value, bool out)
{
    if (inside || hit.pending) return;
    for (const ControlPoint& p : points) {
        if (!p.port || !(out ? p.on_write : p.on_read)) continue;
        const unsigned matched = p.end <= 0xFF ? port & 0xFFu : port;
        if (matched < p.start || matched > p.end) continue;
        hit = WatchHit{true, p.id, out ? MemAccess::Write : MemAccess::Read, matched, z80_check_instruction(), true, value};
        z80_check_soon();
        return;
    }
}

std::string take_hit_reason()
{
    char text[96];
    if (hit.port)
        std::snprintf(text, sizeof text, hit.address <= 0xFF ? "watchpoint %d: %s port %02X: %02X" : "watchpoint %d: %s port %04X: %02X", hit.id,
                      hit.kind == MemAccess::Read ? "IN from" : "OUT to", hit.address, hit.value);
    else
        std::snprintf(text, sizeof text, "watchpoint %d: %s %04X", hit.id,
                      hit.kind == MemAccess::Read ? "read of" : "write to", hit.address);
    std::string reason = text + (hit.port ? std::string() : address_place(hit.address));
    last_hit = ControlHit{ControlHit::Kind::Watch, hit.id, hit.address, hit.kind != MemAccess::Read, hit.port};
    if (hit.pc != Z80_CHECK_BETWEEN) {
        std::snprintf(text, sizeof text, " at %04X", static_cast<unsigned>(hit.pc));
        reason += text + address_place(static_cast<unsigned>(hit.pc));
    } else {
        reason += " by the frame interrupt";
    }
    hit.pending = false;
    return reason;
}

// The breakpoint at PC whose conditions hold now, each pass counted.
const ControlPoint* break_at(unsigned pc)
{
    const ControlPoint* found = nullptr;
    for (ControlPoint& p : points) {
        if (p.watch || p.start != pc) continue;
        const BreakCondition& c = p.condition;
        if (c.bank >= 0 && lynx_read_bank(pc) != c.bank) continue;
        if (!c.when.empty() && c.when.eval() == 0) continue;
        if (++p.passes < c.after) continue;
        if (found == nullptr) found = &p;
    }
    return found;
}

// A stop before the instruction at PC, or an empty reason.
bool break_here(std::string& reason)
{
    const unsigned pc = z80_get_reg(Z80_REG_PC);
    if (skip_once) {
        skip_once = false;
        if (pc == skip_pc) return false;
    }
    // A halted processor fetches its HALT again and again: it arrived once.
    if (halted()) return false;
    if (temp_stop && pc == temp_address && z80_get_reg(Z80_REG_SP) >= temp_min_sp) {
        temp_stop = false;
        control_update_run_mode();
        reason.clear();
        last_hit = ControlHit{ControlHit::Kind::Temp, 0, pc};
        return true;
    }
    if (const ControlPoint* p = break_at(pc)) {
        char text[48];
        std::snprintf(text, sizeof text, "breakpoint %d at %04X", p->id, pc);
        reason = text + address_place(pc);
        last_hit = ControlHit{ControlHit::Kind::Break, p->id, pc};
        return true;
    }
    return false;
}

void stop_inside(const std::string& reason)
{
    if (stop_handler != nullptr) stop_handler(reason);
}

// The core calls this from its checked run: before an instruction at a
// break address, before every instruction while tracing, and after an
// instruction (or at the end of a run) that touched watched memory.
// The trace's names: the symbol and source line of each traced address.
void name_for_trace(word pc, char* out, std::size_t size)
{
    const std::string place = address_place(pc);
    if (place.size() < 3) return;
    // " (_main+3, count.c:13)" without the blank and the brackets.
    std::snprintf(out, size, "%.*s", static_cast<int>(place.size() - 3), place.c_str() + 2);
}

void on_check(bool before_instruction)
{
    if (end_pending) {
        // Every later run stops before its first instruction too.
        z80_check_end_runs(true);
        z80_check_soon();
        return;
    }
    if (inside) return;
    std::string reason;
    if (hit.pending) {
        stop_inside(take_hit_reason());
    } else if (before_instruction && break_here(reason)) {
        stop_inside(reason);
        // The instruction it stopped before runs now, unchecked: the skip a
        // resume asked for is spent.
        skip_once = false;
    }
    if (before_instruction && tracing) tracedump(z80_get_reg(Z80_REG_PC));
}

} // namespace

const std::vector<ControlPoint>& control_points()
{
    return points;
}

int control_add_break(unsigned address, const BreakCondition& condition)
{
    if (!condition.any())
        for (const ControlPoint& p : points)
            if (!p.watch && p.start == (address & 0xFFFF) && !p.condition.any()) return p.id;
    ControlPoint p;
    p.id = next_id++;
    p.start = p.end = address & 0xFFFF;
    p.condition = condition;
    points.push_back(p);
    control_update_run_mode();
    return p.id;
}

namespace {

int add_watch(unsigned start, unsigned end, bool on_read, bool on_write, bool port)
{
    ControlPoint p;
    p.id = next_id++;
    p.watch = true;
    p.port = port;
    p.start = start & 0xFFFF;
    p.end = end & 0xFFFF;
    p.on_read = on_read;
    p.on_write = on_write;
    points.push_back(p);
    control_update_run_mode();
    return p.id;
}

} // namespace

int control_add_watch(unsigned start, unsigned end, bool on_read, bool on_write)
{
    return add_watch(start, end, on_read, on_write, false);
}

int control_add_port_watch(unsigned start, unsigned end, bool on_in, bool on_out)
{
    return add_watch(start, end, on_in, on_out, true);
}

bool control_delete_point(int id)
{
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (it->id != id) continue;
        points.erase(it);
        control_update_run_mode();
        return true;
    }
    return false;
}

void control_delete_all_points()
{
    points.clear();
    next_id = 1; // an empty list numbers afresh
    control_update_run_mode();
}

void control_trace(bool on)
{
    set_tracedump_namer(on ? name_for_trace : nullptr);
    if (on && !tracing) start_tracedump();
    if (!on && tracing) stop_tracedump();
    tracing = on;
    control_update_run_mode();
}

bool control_tracing()
{
    return tracing;
}

void control_profile(bool on)
{
    profiling = on;
    z80_check_profile(on ? &profile_counts() : nullptr);
    control_update_run_mode();
}

bool control_profiling()
{
    return profiling;
}

void control_step(ControlStop& stop, bool check_break)
{
    stop = ControlStop{};
    hit.pending = false;
    if (tracing) tracedump(z80_get_reg(Z80_REG_PC));
    z80_step();
    if (hit.pending) {
        stop.stopped = true;
        stop.reason = take_hit_reason();
        return;
    }
    std::string reason;
    if (check_break && break_here(reason) && !reason.empty()) {
        stop.stopped = true;
        stop.reason = reason;
    }
}

void control_set_temp_stop(unsigned address, unsigned min_sp)
{
    temp_stop = true;
    temp_address = address & 0xFFFF;
    temp_min_sp = min_sp & 0xFFFF;
    control_update_run_mode();
}

void control_clear_temp_stop()
{
    temp_stop = false;
    control_update_run_mode();
}

control_stop_fn control_set_stop_handler(control_stop_fn fn)
{
    const control_stop_fn before = stop_handler;
    stop_handler = fn;
    return before;
}

const ControlHit& control_last_hit()
{
    return last_hit;
}

void control_forget_hit()
{
    last_hit = ControlHit{};
}

void control_end_runs(bool end)
{
    z80_check_end_runs(end);
}

void control_set_inside(bool in)
{
    inside = in;
    control_update_run_mode();
}

void control_skip_break_once()
{
    skip_once = true;
    skip_pc = z80_get_reg(Z80_REG_PC);
    hit.pending = false;
}

void control_update_run_mode()
{
    // The 8 KiB pages memory watchpoints cover: only their accesses leave
    // the fast decode.
    byte pages = 0;
    bool any_port = false;
    for (const ControlPoint& p : points) {
        if (p.watch && !p.port)
            for (unsigned page = p.start >> 13; page <= (p.end >> 13); ++page) pages = static_cast<byte>(pages | 1u << page);
        any_port = any_port || p.port;
    }
    if (pages != watched_pages) {
        watched_pages = pages;
        lynx_decode_watch(pages != 0 ? on_access : nullptr, pages);
    }
    set_port_access_hook(any_port ? on_port : nullptr);
    z80_check_no_addresses();
    for (const ControlPoint& p : points)
        if (!p.watch) z80_check_address(static_cast<word>(p.start), true);
    if (temp_stop) z80_check_address(static_cast<word>(temp_address), true);
    z80_check_every(tracing);
    checked_run = !points.empty() || temp_stop || tracing || end_watch || profiling || keep_calls;
    z80_set_check(checked_run && (!inside || end_watch) ? on_check : nullptr);
}

void control_keep_calls(bool on)
{
    keep_calls = on;
    z80_calls_keep(on);
    control_update_run_mode();
}

void control_watch_for_end(bool on)
{
    end_watch = on;
    end_pending = false;
    control_update_run_mode();
}

void control_end_after_instruction()
{
    end_pending = true;
    z80_check_soon();
}

bool control_checked_run_active()
{
    return checked_run;
}

std::string address_place(unsigned address)
{
    if (!symbols_any()) return {};
    const std::string name = symbol_describe(address & 0xFFFF);
    const SourceLine* line = source_line_at(address & 0xFFFF);
    if (name.empty() && line == nullptr) return {};
    std::string place = " (" + name;
    if (line != nullptr) place += (name.empty() ? "" : ", ") + line->file + ":" + std::to_string(line->line);
    return place + ")";
}
