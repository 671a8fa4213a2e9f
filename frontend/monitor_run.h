// The monitor's hold on the running machine: break- and watchpoints, the
// core's checked run that looks for them between instructions, single steps,
// and the trace feed. Used by the monitor's commands only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lynx/memory.h"

struct MonitorPoint {
    int id = 0;
    bool watch = false;     // false: a breakpoint at `start`
    unsigned start = 0;     // address, or first address watched
    unsigned end = 0;       // last address watched (inclusive)
    bool on_read = false;
    bool on_write = false;
};

// Why the machine stopped inside a run or a step; empty reason: no stop.
struct MonitorStop {
    bool stopped = false;
    std::string reason; // one line, without the line end
};

const std::vector<MonitorPoint>& monitor_points();
int monitor_add_break(unsigned address);
int monitor_add_watch(unsigned start, unsigned end, bool on_read, bool on_write);
bool monitor_delete_point(int id);
void monitor_delete_all_points();

// The trace dump fed once per instruction while on.
void monitor_trace(bool on);
bool monitor_tracing();

// Every instruction counted into the profile (debug/profile.h) while on.
void monitor_profile(bool on);
bool monitor_profiling();

// Runs one instruction out of the frame (z80_step), charged to the budget the
// core holds pending. Stops (break, watch) are reported in `stop`;
// `check_break` looks at breakpoints at the new PC.
void monitor_step(MonitorStop& stop, bool check_break);

// A temporary stop for `n` and `g ADDR`: at `address`, when SP is at least
// `min_sp` (so a recursive call through the same place runs on).
void monitor_set_temp_stop(unsigned address, unsigned min_sp);
void monitor_clear_temp_stop();

// Called from inside the core's checked run when it stops: opens the monitor
// there, and returns when the user resumes.
using monitor_stop_fn = void (*)(const std::string& reason);
void monitor_set_stop_handler(monitor_stop_fn fn);

// While set, the session is ending: a checked run stops where it is, even
// inside a stop, and a new one runs nothing.
void monitor_end_runs(bool end);

// While set, the machine runs unchecked (the monitor itself runs it, e.g. to
// type a LOAD command): no stop can open a second monitor.
void monitor_set_inside(bool inside);

// The instruction at PC is run without its breakpoint the next time: set
// whenever the user resumes, so that a stop is never met twice in a row.
void monitor_skip_break_once();

// A run that may have to end in the middle of a frame (the program's exit
// port): while on, the core runs its checked build, so that a request from
// a port hook can stop it at the end of the instruction under way.
void monitor_watch_for_end(bool on);
// From a port hook: the run ends at the end of the instruction under way,
// and every run after it runs nothing (the session is ending).
void monitor_end_after_instruction();

// Has the core run checked or plain, as the points, the temporary stop and
// the trace require, and tells it where to look.
void monitor_update_run_mode();
bool monitor_checked_run_active();

// Where an address is, when symbols are loaded: " (_main+3, count.c:13)",
// else empty.
std::string monitor_place(unsigned address);
