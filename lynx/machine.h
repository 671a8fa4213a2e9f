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

using reinitialise_fn = void (*)();
void set_reinitialise_hook(reinitialise_fn fn);
void lynx_reinitialise(); // calls the registered hook; nothing when none is set
