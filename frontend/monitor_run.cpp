// The checked run: while a break- or watchpoint, a temporary stop or the
// trace is on, the machine's budgets run one instruction at a time so that
// each can be looked at. It spends exactly the cycles the core's own run
// loop would (overshoot, HALT and the end of long runs of free instructions
// included), so a machine with a point that is never met runs as it would
// without. With nothing set, the budgets go straight to z80_emulate.
#include "frontend/monitor_run.h"

#include <cstdio>

#include "lynx/machine.h"
#include "lynx/monitor.h"
#include "z80/z80_ops.h"

namespace {

std::vector<MonitorPoint> points;
int next_id = 1;
bool watching = false;
bool tracing = false;

bool temp_stop = false;
unsigned temp_address = 0;
unsigned temp_min_sp = 0;

monitor_stop_fn stop_handler = nullptr;
bool runs_ended = false;
bool inside = false;
bool skip_once = false;
unsigned skip_pc = 0;

// The first watched access of the current instruction.
struct WatchHit {
    bool pending = false;
    int id = 0;
    MemAccess kind = MemAccess::Read;
    unsigned address = 0;
    bool by_instruction = false; // false: the frame interrupt's push
    unsigned pc = 0;             // the instruction that made the access
};
WatchHit hit;
unsigned instruction_pc = 0;
bool in_instruction = false;

// The core ends a run after FREE_STEP_LIMIT free instructions in a row (a
// sweep of memory holding nothing else); the checked run does the same.
int free_in_row = 0;

// HALT has no name among the z80_ registers; it is read from the register
// file as Z80_GetRegs would copy it.
bool halted()
{
    return R.HALT != 0;
}

void on_access(dword address, MemAccess kind)
{
    if (inside || hit.pending) return;
    for (const MonitorPoint& p : points) {
        if (!p.watch || address < p.start || address > p.end) continue;
        if (kind == MemAccess::Read ? !p.on_read : !p.on_write) continue;
        hit = WatchHit{true, p.id, kind, address, in_instruction, instruction_pc};
        return;
    }
}

std::string take_hit_reason()
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, "watchpoint %d: %s %04X", hit.id,
                                hit.kind == MemAccess::Read ? "read of" : "write to", hit.address);
    if (hit.by_instruction) std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " at %04X", hit.pc);
    else std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " by the frame interrupt");
    hit.pending = false;
    return text;
}

const MonitorPoint* break_at(unsigned pc)
{
    for (const MonitorPoint& p : points)
        if (!p.watch && p.start == pc) return &p;
    return nullptr;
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
        monitor_update_run_mode();
        reason.clear();
        return true;
    }
    if (const MonitorPoint* p = break_at(pc)) {
        char text[48];
        std::snprintf(text, sizeof text, "breakpoint %d at %04X", p->id, pc);
        reason = text;
        return true;
    }
    return false;
}

// One instruction, charged to the count the core holds in Z80_ICount. The
// core runs exactly one pass of its loop when entered with nothing left to
// spend; its own budget, Z80_IPeriod, stays in place so that everything
// reading the run's budget (the raw tape engine) sees what it would see.
void run_one()
{
    instruction_pc = z80_get_reg(Z80_REG_PC);
    if (tracing) tracedump(static_cast<word>(instruction_pc));
    const int count = Z80_ICount;
    Z80_ICount = 0;
    in_instruction = true;
    Z80_Execute();
    in_instruction = false;
    const int cost = Z80_IPeriod - Z80_ICount;
    Z80_ICount = count - cost;
    if (cost != 0) {
        free_in_row = 0;
    } else if (++free_in_row >= FREE_STEP_LIMIT) {
        free_in_row = 0;
        if (Z80_ICount > 0) Z80_ICount = 0;
    }
}

void stop_inside(const std::string& reason)
{
    if (stop_handler != nullptr) stop_handler(reason);
}

int checked_emulate(int cycles)
{
    if (runs_ended) return 1;
    z80_cycles_handed += static_cast<std::uint64_t>(cycles);
    Z80_IPeriod = cycles;
    do {
        std::string reason;
        if (!inside && hit.pending) {
            stop_inside(take_hit_reason());
            Z80_IPeriod = cycles;
        } else if (!inside && break_here(reason)) {
            stop_inside(reason);
            Z80_IPeriod = cycles;
        }
        // The stop ended the session: not one more instruction.
        if (runs_ended) return 1;
        run_one();
        // HALT ends the run it is met in.
        if (halted() && Z80_ICount > 0) Z80_ICount = 0;
        if (!inside && hit.pending) {
            stop_inside(take_hit_reason());
            Z80_IPeriod = cycles;
            if (runs_ended) return 1;
        }
    } while (Z80_ICount > 0);
    Z80_ICount += cycles;
    return 1;
}

} // namespace

const std::vector<MonitorPoint>& monitor_points()
{
    return points;
}

int monitor_add_break(unsigned address)
{
    for (const MonitorPoint& p : points)
        if (!p.watch && p.start == address) return p.id;
    MonitorPoint p;
    p.id = next_id++;
    p.start = p.end = address & 0xFFFF;
    points.push_back(p);
    monitor_update_run_mode();
    return p.id;
}

int monitor_add_watch(unsigned start, unsigned end, bool on_read, bool on_write)
{
    MonitorPoint p;
    p.id = next_id++;
    p.watch = true;
    p.start = start & 0xFFFF;
    p.end = end & 0xFFFF;
    p.on_read = on_read;
    p.on_write = on_write;
    points.push_back(p);
    monitor_update_run_mode();
    return p.id;
}

bool monitor_delete_point(int id)
{
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (it->id != id) continue;
        points.erase(it);
        monitor_update_run_mode();
        return true;
    }
    return false;
}

void monitor_delete_all_points()
{
    points.clear();
    next_id = 1; // an empty list numbers afresh
    monitor_update_run_mode();
}

void monitor_trace(bool on)
{
    if (on && !tracing) start_tracedump();
    if (!on && tracing) stop_tracedump();
    tracing = on;
    monitor_update_run_mode();
}

bool monitor_tracing()
{
    return tracing;
}

void monitor_step(MonitorStop& stop, bool check_break)
{
    stop = MonitorStop{};
    hit.pending = false;
    run_one();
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

void monitor_set_temp_stop(unsigned address, unsigned min_sp)
{
    temp_stop = true;
    temp_address = address & 0xFFFF;
    temp_min_sp = min_sp & 0xFFFF;
    monitor_update_run_mode();
}

void monitor_clear_temp_stop()
{
    temp_stop = false;
    monitor_update_run_mode();
}

void monitor_set_stop_handler(monitor_stop_fn fn)
{
    stop_handler = fn;
}

void monitor_end_runs(bool end)
{
    runs_ended = end;
}

void monitor_set_inside(bool in)
{
    inside = in;
}

void monitor_skip_break_once()
{
    skip_once = true;
    skip_pc = z80_get_reg(Z80_REG_PC);
    hit.pending = false;
}

void monitor_update_run_mode()
{
    bool any_watch = false;
    bool any_break = false;
    for (const MonitorPoint& p : points) (p.watch ? any_watch : any_break) = true;
    if (any_watch != watching) {
        watching = any_watch;
        lynx_decode_watch(watching ? on_access : nullptr);
    }
    const bool checked = any_watch || any_break || temp_stop || tracing;
    machine_emulate = checked ? checked_emulate : z80_emulate;
}

bool monitor_checked_run_active()
{
    return machine_emulate != z80_emulate;
}
