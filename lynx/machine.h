// Settings of the running machine that the frame owns but the hardware reads:
// the speed setting (key rate), the vertical-blanking budget (keystrokes) and
// the diagnostic switch. They live here, below the frame, so that the hardware
// never has to call up into it.
//
// The one upward step, F9 on the host keyboard rebuilding the whole machine,
// goes through a registered callback: the frame registers its
// initialise_Lynx at start-up, and the keyboard calls lynx_reinitialise().
#pragma once

#include <cstdint>

extern int emu_speed;          // speed setting 0..9
extern std::int32_t emu_cycles; // cycles run after the frame interrupt
extern int debug;              // 1: the models print their diagnostics

// Why the machine asked for the run to end. Nothing below the front end ends
// the program: the layer that meets the reason records it and returns, the
// frame loop stops at its next step, and the front end chooses the status.
enum class RunEnd : std::uint8_t {
    None,
    QuitKey,    // upper-case O typed on the console
    HostQuit,   // F12 held on the host keyboard
    WindowClosed, // the machine's window was closed
    RomFailed,  // the working ROM could not be loaded
    RomDumped,  // the ROM source was written out
    EndOfInput, // piped input ended and its grace has passed
};
// Records the reason; the first one stays until reset_run_end.
void request_run_end(RunEnd why);
RunEnd run_end();
void reset_run_end();

// The settings above at their start values, every budget run by the core
// itself.
void reset_machine_settings();

// The whole Lynx hardware as the program starts with it: memory and latches,
// the models' flags, the port map and the settings above (the hooks that a
// higher layer installed stay in place).
void reset_lynx();

using reinitialise_fn = void (*)();
void set_reinitialise_hook(reinitialise_fn fn);
void lynx_reinitialise(); // calls the registered hook; nothing when none is set
