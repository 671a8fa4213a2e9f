// Run control, below the monitor, the MCP server and the session: break- and
// watchpoints, the core's checked run that looks for them between
// instructions, single steps, temporary stops, the trace feed, the profile
// switch and the exit port's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/expr.h"
#include "lynx/memory.h"

// When a breakpoint stops: all of these must hold.
struct BreakCondition {
    Expr when;              // empty: always
    std::uint32_t after = 0; // from this pass on (0 and 1: every pass)
    int bank = -1;          // only while the address is read from this bank
    bool any() const { return !when.empty() || after > 1 || bank >= 0; }
};

struct ControlPoint {
    int id = 0;
    bool watch = false;     // false: a breakpoint at `start`
    bool port = false;      // a watchpoint on I/O ports: on_read IN, on_write OUT
    unsigned start = 0;     // address, or first address (port) watched
    unsigned end = 0;       // last address watched (inclusive)
    bool on_read = false;
    bool on_write = false;
    BreakCondition condition;
    std::uint32_t passes = 0; // a breakpoint's, counted while its other conditions hold
};

// Why the machine stopped inside a run or a step; empty reason: no stop.
struct ControlStop {
    bool stopped = false;
    std::string reason; // one line, without the line end
};

const std::vector<ControlPoint>& control_points();
// A breakpoint without a condition at an address that has one already is
// that one.
int control_add_break(unsigned address, const BreakCondition& condition = {});
int control_add_watch(unsigned start, unsigned end, bool on_read, bool on_write);
// Ports 00-FF match the port's low byte (as the Lynx decodes them), others
// the whole address.
int control_add_port_watch(unsigned start, unsigned end, bool on_in, bool on_out);
bool control_delete_point(int id);
void control_delete_all_points();

// The trace dump fed once per instruction while on.
void control_trace(bool on);
bool control_tracing();

// Every instruction counted into the profile (debug/profile.h) while on.
void control_profile(bool on);
bool control_profiling();

// Runs one instruction out of the frame (z80_step), charged to the budget the
// core holds pending. Stops (break, watch) are reported in `stop`;
// `check_break` looks at breakpoints at the new PC.
void control_step(ControlStop& stop, bool check_break);

// A temporary stop for `n` and `g ADDR`: at `address`, when SP is at least
// `min_sp` (so a recursive call through the same place runs on).
void control_set_temp_stop(unsigned address, unsigned min_sp);
void control_clear_temp_stop();

// Called from inside the core's checked run when it stops: opens the monitor
// there, and returns when the user resumes.
using control_stop_fn = void (*)(const std::string& reason);
// Returns the handler it replaces (a debugger attached takes the stops over
// from the monitor, and gives them back).
control_stop_fn control_set_stop_handler(control_stop_fn fn);

// What the last stop was, for a debugger's stop reply.
struct ControlHit {
    enum class Kind { None, Break, Watch, Temp } kind = Kind::None;
    int id = 0;           // the point's
    unsigned address = 0; // the breakpoint's, or the watched address touched
    bool write = false;   // a watchpoint: the access was a write (an OUT)
    bool port = false;    // a port watchpoint: `address` is the port
};
const ControlHit& control_last_hit();
// The last stop forgotten: the machine runs on from it.
void control_forget_hit();

// While set, the session is ending: a checked run stops where it is, even
// inside a stop, and a new one runs nothing.
void control_end_runs(bool end);

// While set, the machine runs unchecked (the monitor itself runs it, e.g. to
// type a LOAD command): no stop can open a second monitor.
void control_set_inside(bool inside);

// The instruction at PC is run without its breakpoint the next time: set
// whenever the user resumes, so that a stop is never met twice in a row.
void control_skip_break_once();

// A run that may have to end in the middle of a frame (the program's exit
// port): while on, the core runs its checked build, so that a request from
// a port hook can stop it at the end of the instruction under way.
void control_watch_for_end(bool on);
// From a port hook: the run ends at the end of the instruction under way,
// and every run after it runs nothing (the session is ending).
void control_end_after_instruction();

// The calls under way kept for a debugger's stack view (z80_calls): while
// on, the machine runs checked.
void control_keep_calls(bool on);

// Has the core run checked or plain, as the points, the temporary stop and
// the trace require, and tells it where to look.
void control_update_run_mode();
bool control_checked_run_active();

// Where an address is, when symbols are loaded: " (_main+3, count.c:13)",
// else empty.
std::string address_place(unsigned address);
