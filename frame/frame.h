// The emulator frame: machine (re)initialisation, speed and machine
// selection, run control and the frame loop.
#pragma once

#include <cstdint>

#include "lynx/machine.h" // emu_speed, emu_cycles, debug live with the machine

extern int run_emu;
extern int ss_emu;
extern int finish_emu;
extern std::uint16_t scanline;
// The speed settings 0-9: percent of the Lynx's own speed (setting 2).
constexpr int SPEED_SETTINGS = 10;
extern const float emuspeeds[SPEED_SETTINGS];
extern std::int32_t emu_cycles_lineblank;
extern std::int32_t emu_cycles_scanline;
extern int framecount;
extern int newtime;
extern double last_fps_time;
extern double time_per_fps_disp;

constexpr int SCANLINES_PER_FRAME = 244;

// The hooks through which the machine reaches the layers above it: F9
// rebuilds the machine, and the port map reaches the tape deck (the save
// trap and the raw tape engine). initialise_Lynx installs them too.
void connect_machine();
void initialise_Lynx();
// The setters record the setting in "VORNCONF.CFG"; the apply_ forms only
// put it in force (a setting for one run), false when out of range.
void set_machine(int x);
void set_speed(int x);
bool apply_machine(int x);
bool apply_speed(int x);
void start_emu();
void stop_emu();
void single_step_emu();
void quit_emu();
void reset_emu();
void init_fps();
void tick_fps();
int draw_scanline(int f);

// One key from the host console at the end of a frame: 'O' ends the program
// (CONSOLE_TYPED_O is the letter),
// a CONSOLE_CURSOR_* key presses the Lynx's cursor key, other positive codes
// are typed on the Lynx (type_lynx_key) and echoed as the machine type
// expects when the key goes up. The frame takes the next console key only
// once the one before is done, the quit key also while the machine has not
// read the one before.
void frame_console_key(int c);

// Keys entering the machine: an observer sees each key that
// frame_console_key types (a recording; the quit key is not typed), and a
// feed, when installed, is the source of keys at each frame end in place of
// the console (a replay): it returns the key for this frame end, or -1;
// with quit_only (a typed key still waits for the machine) only the quit key.
using key_observer_fn = void (*)(int key);
void set_key_observer(key_observer_fn fn);
using key_feed_fn = int (*)(bool quit_only);
void set_key_feed(key_feed_fn fn);
// Frames ended since the program started (reset_frame): the frame a key
// arrives at, counted alike by a recording and its replay.
std::uint64_t frames_ended();

// An emulated second: the Lynx's frame interrupts come 50 times a second.
constexpr int FRAMES_PER_SECOND = 50;
// How long the machine runs on after piped input has ended, in emulated
// seconds (default 5); then the run ends with status 0. Negative = never.
void set_eof_grace(double seconds);
double get_eof_grace();
// The run ended because input ended and the grace passed.
bool ended_by_end_of_input();
// The frame loop stops at its next step: finish_emu is set, or the machine
// asked for the run to end (run_end(), lynx/machine.h).
bool frame_ending();

// One scanline step of the frame loop; the step after scanline 243 also ends
// the frame (console poll, keyboard, frame interrupt, vertical blanking).
// Returns 0, doing nothing, once frame_ending(). A key or host key that ends
// the run ends the frame where it was met.
int frame_step();

// The rest of the frame, from the current scanline step through the end of
// the frame: the same as frame_step until scanline is 0 again. Returns 0 if
// the frame was ending before a step, else 1.
int frame_run();

// Runs frames until frame_ending(); returns main's result (0).
int frame_loop();

// The processor's clock, in cycles: exact to the T-state inside a port hook
// (of the frame's joined runs only the one in force counts). Between runs it
// reads short by the budget the last run left to the next, and a processor
// reset may move it back by up to one budget: a reader keeps the latest
// reading it has seen.
std::int64_t frame_cycles_now();
// Processor cycles in one frame at the speed in force: a fiftieth of an
// emulated second.
std::int64_t frame_cycles_per_frame();

// The start-up sequence up to the frame loop; false when the machine could
// not be built (run_end() says why) and no frame may run.
bool start_up();

// Puts every setting and counter of the frame back as the program starts
// with them: running, no request pending, the default budgets, a grace of
// five seconds and nothing counted towards it.
void reset_frame();

// Every module from the frame down as the program starts with it, in order:
// the machine (memory, models, ports, settings, the run's end), the tape deck
// and the cassette, the ROM sets, the frame, the configuration and the
// console; then the port inputs read 0xFF and the machine's hooks are
// connected again. Touches no file. The front end's reset_program adds the
// layers above.
void reset_machine_layers();
