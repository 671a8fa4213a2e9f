// The frame: builds the machine, hands the core its cycle budgets scanline by
// scanline, offers the frame interrupt and polls the console once a frame.
// Nothing paces it to real time; the speed setting scales the budgets.
#include "frame/frame.h"

#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <unistd.h>

#include "frame/config.h"
#include "frame/console.h"
#include "report/hooks.h"
#include "frame/hostwin.h"
#include "lynx/cassette.h"
#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "rom/rom.h"
#include "tape/rawtape.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"

namespace {

// The frame's settings as the program starts, written once: the names below
// start from them and reset_frame puts them back.
struct FrameSettings {
    int run_emu = 1;
    int ss_emu = 0;
    int finish_emu = 0;
    std::uint16_t scanline = 0;
    std::int32_t emu_cycles_lineblank = 88;
    std::int32_t emu_cycles_scanline = 256;
    int framecount = 0;
    int newtime = 0;
    double last_fps_time = 0;
    double time_per_fps_disp = 0;
};
constexpr FrameSettings FRAME_START{};

// The frame's own state, with its defaults.
struct FrameState {
    double eof_grace = 5.0;
    long eof_frames = 0; // running frames since the input ended
    // The echo the frame owes the key being typed, written when the key goes
    // up: by then the machine has seen it and printed what it prints for it.
    int echo_owed = -1;
    key_observer_fn key_observer = nullptr;
    key_feed_fn key_feed = nullptr;
    std::uint64_t frames_ended_count = 0;
};
FrameState state;
double& eof_grace = state.eof_grace;
long& eof_frames = state.eof_frames;
int& echo_owed = state.echo_owed;
key_observer_fn& key_observer = state.key_observer;
key_feed_fn& key_feed = state.key_feed;
std::uint64_t& frames_ended_count = state.frames_ended_count;

} // namespace

int run_emu = FRAME_START.run_emu;
int ss_emu = FRAME_START.ss_emu;
int finish_emu = FRAME_START.finish_emu;
std::uint16_t scanline = FRAME_START.scanline;
const float emuspeeds[SPEED_SETTINGS] = {25, 50, 100, 200, 400, 800, 1000, 2000, 5000, 32000};
std::int32_t emu_cycles_lineblank = FRAME_START.emu_cycles_lineblank;
std::int32_t emu_cycles_scanline = FRAME_START.emu_cycles_scanline;
int framecount = FRAME_START.framecount;
int newtime = FRAME_START.newtime;
double last_fps_time = FRAME_START.last_fps_time;
double time_per_fps_disp = FRAME_START.time_per_fps_disp;

namespace {

// After piped input ends, counts the grace down in frames and ends the run.
void count_end_of_input()
{
    if (eof_grace < 0 || !console_at_end()) return;
    ++eof_frames;
    if (static_cast<double>(eof_frames) >= eof_grace * FRAMES_PER_SECOND) request_run_end(RunEnd::EndOfInput);
}

} // namespace

void connect_machine()
{
    set_reinitialise_hook(initialise_Lynx);
    set_cassette_hooks({.save_trap = [] { save_lynx_tap(); },
                        .start_play = start_tape_play,
                        .start_record = start_tape_record,
                        .step = update_tape,
                        .stop = stop_tape});
}

namespace {
// The machine built afresh; false when its working ROM could not be loaded,
// which ends the run.
bool build_machine()
{
    connect_machine();
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4}) b->fill(0xFF);
    clearports();
    load_romset(mc_type);
    if (load_lynx_rom() == 0) {
        std::fputs("Couldn't open the working ROM", stdout);
        request_run_end(RunEnd::RomFailed);
        return false;
    }
    initmem();
    set_t_mode(static_cast<int>(tape_mode));
    init_tapestuff();
    z80_reset();
    return true;
}
} // namespace

// A new grace is counted from now: a run whose own end has passed gets all of it.
void set_eof_grace(double seconds)
{
    eof_grace = seconds;
    eof_frames = 0;
}
double get_eof_grace() { return eof_grace; }
bool ended_by_end_of_input() { return run_end() == RunEnd::EndOfInput; }

bool frame_ending() { return finish_emu != 0 || run_end() != RunEnd::None; }

void initialise_Lynx()
{
    build_machine();
}

// Out-of-range settings (an edited configuration file) are refused with a
// message; the machine and speed in force stay.
bool apply_machine(int x)
{
    if (x < 0 || x > 7) {
        report_note("mc_type must be a machine from 0 to 7: the setting was ignored");
        return false;
    }
    mc_type = x;
    if (!build_machine()) return false;
    apply_speed(emu_speed);
    return true;
}

bool apply_speed(int x)
{
    if (x < 0 || x > 9) {
        report_note("emu_speed must be a setting from 0 to 9: the setting was ignored");
        return false;
    }
    emu_speed = x;
    const float f = emuspeeds[x];
    const LynxModel& m = lynx_model();
    if (m.scanline_cycles == 0) return true; // no budgets of its own: keep those in force
    emu_cycles_scanline = static_cast<std::int32_t>(f * static_cast<float>(m.scanline_cycles)) / 100;
    emu_cycles_lineblank = static_cast<std::int32_t>(f * static_cast<float>(m.lineblank_cycles)) / 100;
    emu_cycles = static_cast<std::int32_t>(f * static_cast<float>(m.vblank_cycles)) / 100;
    return true;
}

void set_machine(int x)
{
    if (apply_machine(x)) saveconfigfile();
}

void set_speed(int x)
{
    if (apply_speed(x)) saveconfigfile();
}

void start_emu() { run_emu = 1; }
void stop_emu() { run_emu = 0; }
void single_step_emu() { ss_emu = 1; }
void quit_emu() { finish_emu = 1; }
void reset_emu() { initialise_Lynx(); }
void init_fps() { time_per_fps_disp = 500.0; }

void tick_fps()
{
    last_fps_time = static_cast<double>(newtime);
    newtime = static_cast<int>(std::clock());
    if (static_cast<double>(newtime) - last_fps_time > time_per_fps_disp) framecount = 0;
    else framecount += 1;
}

void reset_machine_layers()
{
    reset_lynx();
    reset_tape();
    reset_rom();
    reset_frame();
    reset_config();
    reset_console();
    clearports();
    connect_machine();
}

void reset_frame()
{
    run_emu = FRAME_START.run_emu;
    ss_emu = FRAME_START.ss_emu;
    finish_emu = FRAME_START.finish_emu;
    scanline = FRAME_START.scanline;
    emu_cycles_lineblank = FRAME_START.emu_cycles_lineblank;
    emu_cycles_scanline = FRAME_START.emu_cycles_scanline;
    framecount = FRAME_START.framecount;
    newtime = FRAME_START.newtime;
    last_fps_time = FRAME_START.last_fps_time;
    time_per_fps_disp = FRAME_START.time_per_fps_disp;
    state = FrameState{};
    reset_run_end();
}

int draw_scanline(int f)
{
    return f < 243 ? 1 : 0;
}

namespace {
// A character the Lynx keyboard cannot type is still "pressed" (nothing
// happens, the time passes), but the user hears of it, once per character.
std::bitset<128> untypable_reported;

void report_untypable(signed char ch)
{
    if (untypable_reported.test(static_cast<std::size_t>(ch))) return;
    untypable_reported.set(static_cast<std::size_t>(ch));
    std::fflush(stdout);
    if (ch > ' ' && ch < 0x7F)
        std::fprintf(stderr, "vorn: the Lynx keyboard has no key for '%c': not typed\n", ch);
    else
        std::fprintf(stderr, "vorn: the Lynx keyboard has no key for character 0x%02X: not typed\n",
                     static_cast<unsigned>(ch));
}
} // namespace

namespace {
void write_echo(int ch)
{
    // The 48K/96K ROMs echo a typed key twice more than a terminal would;
    // the others only need the erase after a backspace.
    if (lynx_machine_for(mc_type).echo == ConsoleEcho::TwoBackspaces) {
        console_put(8);
        console_put(8);
    } else if (ch == 8) {
        console_put(8);
        console_put(' ');
    }
}
} // namespace
void set_key_observer(key_observer_fn fn) { key_observer = fn; }
void set_key_feed(key_feed_fn fn) { key_feed = fn; }
std::uint64_t frames_ended() { return frames_ended_count; }

void frame_console_key(int c)
{
    if (key_observer != nullptr) key_observer(c);
    if (c >= CONSOLE_CURSOR_UP && c <= CONSOLE_CURSOR_RIGHT) {
        // The frame writes no echo: the ROM decides what a cursor key shows.
        echo_owed = -1;
        pump_cursor(static_cast<LynxCursor>(LYNX_CURSOR_UP + (c - CONSOLE_CURSOR_UP)));
        return;
    }
    // Typed for the user, O is a letter: only the console's own O quits.
    if (c == CONSOLE_TYPED_O) c = 'O';
    else if (c == 'O') {
        // The shell's prompt goes on a line of its own, not behind the Lynx's.
        if (isatty(STDOUT_FILENO) == 1) std::putchar('\n');
        std::fflush(stdout);
        request_run_end(RunEnd::QuitKey);
        return;
    }
    const auto ch = static_cast<signed char>(c);
    if (ch <= 0) return;
    if (!lynx_has_key(ch)) report_untypable(ch);
    echo_owed = ch == 13 ? -1 : ch;
    pump_key(ch);
}

namespace {
// The end of a frame, after its last scanline step: the console and keyboard,
// the frame interrupt, vertical blanking.
void end_frame()
{
    // A run ended inside the frame (the program's exit port) stays where it ended.
    if (frame_ending()) return;
    ++frames_ended_count;
    if (run_emu == 1) {
        update_keyrate();
        if (keyboard_frame_end() && echo_owed >= 0) {
            write_echo(echo_owed);
            echo_owed = -1;
        }
        // A key waits until the one before it is done; the quit key does not
        // wait for a machine that reads no keys.
        if (!typing_key()) {
            if (key_feed != nullptr) {
                if (const int key = key_feed(false); key >= 0) frame_console_key(key);
            } else if (console_kbhit()) {
                frame_console_key(console_getch());
            }
        } else if (typed_key_unread()) {
            if (key_feed != nullptr) {
                if (const int key = key_feed(true); key >= 0) frame_console_key(key);
            } else if (console_peek() == 'O') {
                frame_console_key(console_getch());
            }
        }
        // A key that ends the run ends it here: nothing more runs.
        if (frame_ending()) return;
        CheckKeys();
        if (frame_ending()) return;
        tape_deck_service();
    }
    scanline = 0;
    z80_raise_IRQ(0xFF);
    z80_lower_IRQ();
    if (run_emu == 1) {
        z80_emulate(emu_cycles);
        count_end_of_input();
    }
    // What the Lynx printed this frame reaches the terminal now.
    std::fflush(stdout);
}

// A running frame's scanline runs, three a line, handed to the core at once.
constexpr int RUNS_PER_LINE = 3;
std::array<int, RUNS_PER_LINE * SCANLINES_PER_FRAME> frame_budgets{};
std::array<int, RUNS_PER_LINE> frame_budgets_line{}; // what frame_budgets holds
// For each run of frame_budgets, the cycles of the runs after it.
std::array<std::int64_t, RUNS_PER_LINE * SCANLINES_PER_FRAME> frame_budgets_after{};

// The budgets of a joined call that the core has counted in
// z80_cycles_handed but not yet begun: zero outside such a call.
std::int64_t runs_ahead = 0;
std::array<std::int64_t, RUNS_PER_LINE> line_budgets_after{};

void enter_line_run(int run)
{
    runs_ahead = line_budgets_after[static_cast<std::size_t>(run)];
}

// The core says when a run of the frame is in force, before any port sees
// it: a new line clears the line-blanking request as its step would have.
void enter_frame_run(int run)
{
    runs_ahead = frame_budgets_after[static_cast<std::size_t>(run)];
    const auto line = static_cast<std::uint16_t>(run / RUNS_PER_LINE);
    if (line != scanline) {
        scanline = line;
        Line_Blank = 0;
    }
}

void run_frame_lines()
{
    const std::array<int, RUNS_PER_LINE> line{emu_cycles_lineblank, emu_cycles_scanline / 2,
                                              emu_cycles_scanline / 2};
    if (line != frame_budgets_line) {
        for (std::size_t k = 0; k < frame_budgets.size(); ++k) frame_budgets[k] = line[k % RUNS_PER_LINE];
        std::int64_t after = 0;
        for (std::size_t k = frame_budgets.size(); k-- > 0;) {
            frame_budgets_after[k] = after;
            after += frame_budgets[k];
        }
        frame_budgets_line = line;
    }
    scanline = 0;
    Line_Blank = 0;
    runs_ahead = frame_budgets_after[0];
    z80_emulate_runs(frame_budgets.data(), static_cast<int>(frame_budgets.size()), enter_frame_run);
    runs_ahead = 0;
}
} // namespace

int frame_step()
{
    if (frame_ending()) return 0;
    if (run_emu == 1) {
        Line_Blank = 0;
        // Line blanking, then the two halves of the visible line, in one
        // call so that the core does not return between them.
        const int budgets[] = {emu_cycles_lineblank, emu_cycles_scanline / 2, emu_cycles_scanline / 2};
        line_budgets_after = {budgets[1] + budgets[2], budgets[2], 0};
        runs_ahead = line_budgets_after[0];
        z80_emulate_runs(budgets, RUNS_PER_LINE, enter_line_run);
        runs_ahead = 0;
    } else if (ss_emu == 1) {
        z80_emulate(1);
        ss_emu = 0;
    }
    if (frame_ending()) return 1;
    if (draw_scanline(scanline)) {
        scanline += 1;
        return 1;
    }
    end_frame();
    return 1;
}

std::int64_t frame_cycles_now()
{
    // A run's budget joins z80_cycles_handed when the run is handed over,
    // and the core counts Z80_ICount down from what the run before it left.
    return static_cast<std::int64_t>(z80_cycles_handed) - runs_ahead - Z80_IPeriod - Z80_ICount;
}

std::int64_t frame_cycles_per_frame()
{
    return std::int64_t{SCANLINES_PER_FRAME} * (emu_cycles_lineblank + 2 * (emu_cycles_scanline / 2)) + emu_cycles;
}

int frame_run()
{
    if (frame_ending()) return 0;
    // A whole running frame from its start: every scanline run in one call
    // to the core, which then returns twice a frame instead of 245 times.
    // Nothing but the frame itself ends a run early or sets finish_emu
    // within a frame, so this is the same frame as its steps make.
    if (scanline == 0 && run_emu == 1) {
        run_frame_lines();
        end_frame();
        return 1;
    }
    do {
        if (frame_step() == 0) return 0;
    } while (scanline != 0);
    return 1;
}

int frame_loop()
{
    scanline = 0;
    while (frame_run() != 0) {
    }
    return 0;
}

bool start_up()
{
    std::printf("vorn %.2f - Lynx emulator, console edition\n", static_cast<double>(get_vorn_rev()));
    connect_machine();
    init_ROMsets();
    if (loadROMconfigfile() == 0) {
        saveROMconfigfile();
        loadROMconfigfile();
    }
    init_win32_window(nullptr, 512, 512);
    if (loadconfigfile() == 0) {
        saveconfigfile();
        loadconfigfile();
    }
    if (run_end() != RunEnd::None) return false;
    init_sound();
    return build_machine();
}
