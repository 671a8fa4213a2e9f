/*
 * Holds the storage for the machine's settings, the first run-end reason recorded, and the hook
 * that rebuilds the machine. reset_lynx puts memory, models, ports, keyboard, settings and the
 * run-end reason back to their start state, while any installed reinitialise hook stays in place.
 */
#include "lynx/machine.h"

#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "z80/z80.h"

namespace {
// The machine's settings as the program starts, written once.
struct MachineSettings {
    int emu_speed = 2;
    std::int32_t emu_cycles = 13000;
    int debug = 0;
};
constexpr MachineSettings MACHINE_START{};
} // namespace

int emu_speed = MACHINE_START.emu_speed;
std::int32_t emu_cycles = MACHINE_START.emu_cycles;
int debug = MACHINE_START.debug;

namespace {
RunEnd run_end_reason = RunEnd::None;
}

void request_run_end(RunEnd why)
{
    // A later request never overwrites the first: a HostQuit after a QuitKey still leaves QuitKey
    // until reset_run_end.
    if (run_end_reason == RunEnd::None) run_end_reason = why;
}

RunEnd run_end() { return run_end_reason; }
void reset_run_end() { run_end_reason = RunEnd::None; }

void reset_machine_settings()
{
    emu_speed = MACHINE_START.emu_speed;
    emu_cycles = MACHINE_START.emu_cycles;
    debug = MACHINE_START.debug;
}

void reset_lynx()
{
    // The memory reset runs first, so the models and ports reset against zeroed banks and latches.
    reset_memory();
    reset_models();
    reset_ports();
    reset_keyboard();
    reset_machine_settings();
    reset_run_end();
}

static reinitialise_fn reinitialise_hook = nullptr;

void set_reinitialise_hook(reinitialise_fn fn)
{
    reinitialise_hook = fn;
}

void lynx_reinitialise()
{
    if (reinitialise_hook != nullptr) reinitialise_hook();
}
