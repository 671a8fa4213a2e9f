#include "frontend/session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include "frame/config.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/exit_outputs.h"
#include "frontend/develop.h"
#include "frontend/exit_status.h"
#include "frontend/gdb.h"
#include "frontend/line_log.h"
#include "frontend/media.h"
#include "frontend/keys_record.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "frontend/result.h"
#include "frontend/pacing.h"
#include "frontend/screen.h"
#include "frontend/window_keys.h"
#include "lynx/keyboard.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/views.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "picture/display.h"
#include "picture/window.h"
#include "report/file.h"
#include "report/hooks.h"
#include "rom/rom.h"
#include "sound/sound.h"
#include "tape/lsf.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"

namespace {

// The program's verdict: the first value written to --exit-port, and the
// clock when it was written. The run ends at the end of that instruction.
ExitPortEnd exit_port_end;

void on_exit_port(byte value)
{
    if (exit_port_end.status >= 0) return;
    exit_port_end.status = value;
    exit_port_end.tstates = frame_cycles_now();
    quit_emu();
    control_end_after_instruction();
}

// How the run ended: the status and its reason, decided together.
struct Ending {
    int status = -1;
    EndReason reason = EndReason::Error;
};

// The host keyboard CheckKeys reads: the window's keys and those held at a
// terminal that reports releases, together.
// Recorded keys see them, and played keys stand in for them.
std::array<std::uint8_t, WINDOW_KEY_SYMBOLS> both_keys{};
HostKeyState live_host_keys()
{
    HostKeyState window, terminal;
    window.held = window_frame_keys(window.count);
    terminal.held = console_held_keys(terminal.count);
    if (terminal.held == nullptr) return window;
    if (window.held == nullptr) return terminal;
    both_keys.fill(0);
    for (int k = 0; k < window.count && k < WINDOW_KEY_SYMBOLS; ++k) both_keys[k] = window.held[k];
    for (int k = 0; k < terminal.count && k < WINDOW_KEY_SYMBOLS; ++k) both_keys[k] |= terminal.held[k];
    return {both_keys.data(), WINDOW_KEY_SYMBOLS};
}

HostKeyState session_host_keys()
{
    HostKeyState keys = live_host_keys();
    keys.held = key_host_keys(keys.held, keys.count);
    return keys;
}

// The error banner at a terminal or in a --lines log: one readable line,
// without the form feeds, bell and colour digits a graphical front end reads,
// and with any control byte of the message written out.
bool lines_on = false;

void error_as_line(const char* lbl)
{
    std::string text;
    for (const char* c = lbl; *c != '\0'; ++c) {
        if (*c == '\n') text += ": ";
        else text += *c;
    }
    if (lines_on) line_log_break();
    const std::string shown = monitor_printable(text, 4000);
    std::printf("%sZumo Meditation ERROR: %s\n", lines_on ? "" : "\n", shown.c_str());
}

// One whole frame; false once the frame loop has been told to finish.
bool run_frame() { return frame_run() != 0; }

// Piped input that has ended ends a plain run after this grace.
constexpr double DEFAULT_EOF_GRACE = 5.0;

// `text` as one word of a shell command: quoted unless it is plain.
std::string shell_word(const std::string& text)
{
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || std::strchr("_./-+,:=@%", c) != nullptr;
    });
    if (plain) return text;
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A person at the keyboard loses nothing when the session ends, however it
// ends (O, Ctrl-C, a closed terminal): the machine is kept for --resume.
void write_resume_snapshot(const Options& o)
{
    const std::vector<std::uint8_t> bytes = session_snapshot();
    std::error_code ec;
    const std::string where = (std::filesystem::current_path(ec) / RESUME_FILE).string();
    const std::string why = write_file_atomic(RESUME_FILE, bytes);
    if (!why.empty()) {
        std::fprintf(stderr, "vorn: could not keep the machine in %s: %s\n", where.c_str(), why.c_str());
        return;
    }
    // The command as it was run: from the same folder, with the same -C.
    std::string again = o.command;
    if (!o.dir.empty()) again += " -C " + shell_word(o.dir);
    if (o.machine) again += " -m " + std::to_string(*o.machine);
    std::fprintf(stderr, "vorn: the machine is kept in %s; `%s --resume`%s continues from it\n", where.c_str(),
                 again.c_str(), o.dir.empty() ? " there" : "");
}

// How the last run ended, for --result.
RunResult last_result;
int last_result_status = -1; // the status the result's reason explains

// The run's goal, from the command line: its picture's reference is read
// once the machine is built.
RunGoal goal;
GoalRun goal_run;

// A run with an end of its own (a text, a screen, a limit, a script) ends by
// that end, never because its input ran out; it is a scripted run, not a
// person's session.
bool has_own_end(const Options& o)
{
    return goal.has_end() || !o.until_screen.empty() || !o.script.empty();
}

EndReason reason_for(RunEnd why, const Options& o)
{
    switch (why) {
    case RunEnd::QuitKey:
    case RunEnd::RomDumped:
    case RunEnd::HostQuit: return EndReason::QuitKey;
    case RunEnd::WindowClosed: return EndReason::WindowClosed;
    case RunEnd::RomFailed: return EndReason::Error;
    case RunEnd::EndOfInput: return o.script.empty() ? EndReason::EndOfInput : EndReason::ScriptEnd;
    case RunEnd::None: break;
    }
    return EndReason::EndOfInput;
}

EndReason reason_for(MonitorEnd why)
{
    switch (why) {
    case MonitorEnd::Exit: return EndReason::ScriptExit;
    case MonitorEnd::AssertFailed: return EndReason::AssertFailed;
    case MonitorEnd::EndOfInput: return EndReason::EndOfInput;
    case MonitorEnd::Error:
    case MonitorEnd::None: break;
    }
    return EndReason::Error;
}

// The status of a run whose machine asked for its end.
int status_for(RunEnd why)
{
    switch (why) {
    case RunEnd::QuitKey:
    case RunEnd::WindowClosed:
    case RunEnd::RomDumped: return EXIT_QUIT_KEY;
    case RunEnd::HostQuit:
    case RunEnd::RomFailed: return EXIT_FAILED;
    case RunEnd::EndOfInput:
    case RunEnd::None: break;
    }
    return EXIT_DONE;
}

// Standard output cannot be written any more (a reader that has gone): the
// status to end with, or -1. Looked at after what a frame printed has been
// flushed; a paced run, which may print nothing for a long time, also asks
// whether a pipe still has a reader.
int output_closed(bool poll_pipe)
{
    if (std::ferror(stdout)) {
        errno = 0;
        if (std::fflush(stdout) == 0 || errno == EPIPE) return EXIT_SIGNAL_BASE + SIGPIPE;
        const int err = errno;
        std::fprintf(stderr, "vorn: standard output: %s\n", std::strerror(err));
        return EXIT_FAILED;
    }
    if (!poll_pipe) return -1;
    pollfd p{STDOUT_FILENO, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) return EXIT_SIGNAL_BASE + SIGPIPE;
    return -1;
}

bool stdout_is_pipe()
{
    struct stat st{};
    return fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A machine that could not be built for want of its ROM part files: one line
// naming those missing here and the ways to the free firmware.
void hint_missing_roms()
{
    std::string missing;
    std::error_code ec;
    for (int k = 0; k < ROMSET_PARTS; ++k) {
        const char* name = romset_files[static_cast<std::size_t>(mc_type * ROMSET_PARTS + k)].data();
        if (name[0] == '\0' || std::strcmp(name, "none") == 0 || std::filesystem::exists(name, ec)) continue;
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (missing.empty()) return;
    // The message above ends without a line end: this one starts a line where
    // both meet, on a terminal or in one file.
    struct stat out{};
    struct stat err{};
    const bool shared = fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
                        out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    if (shared || isatty(STDOUT_FILENO) == 1) std::putchar('\n');
    std::fflush(stdout);
    std::fprintf(stderr,
                 "vorn: no ROM files for this machine in %s (%s missing): put the Lynx's own there, start vorn "
                 "with tools/run.sh, which uses the free firmware, or name the firmware's folder (build/firmware) "
                 "in VORN_DATA_DIR\n",
                 std::filesystem::current_path(ec).c_str(), missing.c_str());
}

// Opens live sound with standard error silenced meanwhile: the audio
// libraries below SDL write their own diagnostics there (a machine without a
// sound card gets eight lines of them); SDL's reason is what vorn reports.
bool open_sound_quietly(std::string& why)
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    const bool ok = sound_play(why);
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    return ok;
}

} // namespace

int session_prepare(const Options& o)
{
    if (Z80Processor p{}; z80_processor_from_name(o.z80, p)) z80_select_processor(p);
    // A first start here: the machine's code says it found no settings; a
    // person at a terminal is told that is all right.
    std::error_code ec;
    const bool first_start = isatty(STDERR_FILENO) == 1 && !std::filesystem::exists("VORNCONF.CFG", ec) &&
                             !std::filesystem::exists("VORNROM.CFG", ec);
    const bool started = start_up();
    if (first_start && started && run_end() == RunEnd::None && std::filesystem::exists("VORNCONF.CFG", ec) &&
        std::filesystem::exists("VORNROM.CFG", ec)) {
        std::fflush(stdout);
        std::fprintf(stderr, "vorn: a first start here: VORNCONF.CFG and VORNROM.CFG were written with their defaults\n");
    }
    // For this run only: VORNCONF.CFG is left as it is.
    if (started && o.machine) apply_machine(*o.machine);
    if (started && o.speed) apply_speed(*o.speed);
    if (run_end() == RunEnd::RomFailed) hint_missing_roms();
    if (!started || run_end() != RunEnd::None) return status_for(run_end());
    firmware_symbols_load();
    // Without an audio device the run goes on, paced by the clock instead.
    if (std::string why; o.sound && !open_sound_quietly(why))
        std::fprintf(stderr, "vorn: --sound: no audio device (%s); running on without sound\n", why.c_str());
    sound_begin();
    SnapshotLoad snapshot{o.machine};
    if (!o.snapshot.empty() && !load_snapshot_file(o.snapshot, &snapshot))
        return snapshot.contradicts ? EXIT_USAGE : EXIT_FAILED;
    if (o.resume) {
        std::error_code ec;
        std::fflush(stdout);
        std::fprintf(stderr, "vorn: resumed from %s, the machine as it was%s\n",
                     (std::filesystem::current_path(ec) / RESUME_FILE).c_str(),
                     snapshot.line.empty() ? " (Return shows its prompt)" : "");
        // The line the session ended on (the prompt and what was typed after
        // it); read from a file, so only its printable characters.
        for (const char c : snapshot.line)
            if (c >= ' ' && c <= '~') console_put(c);
        std::fflush(stdout);
    }
    if (!o.realtape.empty() && !load_sample_file(o.realtape)) return EXIT_FAILED;
    // Programs for memory: checked against the machine as built, so that one
    // that would fall on ROM is refused before anything runs.
    if (std::string why; !loads_check(why)) {
        std::fprintf(stderr, "vorn: --load: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    // The reference screen is read and its size checked against the machine
    // now built, before anything runs.
    if (!o.until_screen.empty()) {
        std::string why;
        if (!goal_set_screen(goal, o.until_screen, why)) {
            std::fprintf(stderr, "vorn: --until-screen: %s\n", why.c_str());
            return EXIT_USAGE;
        }
    }
    // The port is checked against the machine now built.
    if (o.exit_port) {
        if (lynx_out_port_used(static_cast<byte>(*o.exit_port))) {
            std::fprintf(stderr, "vorn: --exit-port: port 0x%02X is one this machine uses; choose another\n",
                         static_cast<unsigned>(*o.exit_port));
            return EXIT_USAGE;
        }
        set_port_watch(*o.exit_port, on_exit_port);
        control_watch_for_end(true);
    }
    if (!o.play_keys.empty()) {
        std::string why;
        if (!key_playing_start(o.play_keys, why)) {
            std::fprintf(stderr, "vorn: --play-keys: %s\n", why.c_str());
            return EXIT_USAGE;
        }
    }
    if (!o.record_keys.empty()) key_recording_start();
    return -1;
}

int session_load_media(const Options& o)
{
    // Only TAP files are left here; the other kinds went to their options.
    if (!o.file.empty() && !load_tape_file(o.file, classify_file(o.file))) return EXIT_FAILED;
    if (!o.level9.empty() && !load_level9_file(o.level9)) return EXIT_FAILED;
    if (!loads_apply(o.pc)) return EXIT_USAGE;
    return -1;
}

void reset_session()
{
    exit_port_end = ExitPortEnd{};
    lines_on = false;
    both_keys.fill(0);
    goal_run.stop();
    goal = RunGoal{};
    last_result = RunResult{};
    last_result_status = -1;
}

namespace {

// The frames of the run, from the first to its end; the run's exit status
// and why it ended.
Ending run_frames(const Options& o)
{
    // TAP files queued for the machine's own LOAD.
    for (const std::string& t : o.tapes) tape_deck_queue(t, take_input(t, TAP_FILE_LIMIT));
    tracedump_limit = o.trace_limit_mib * MIB;
    TerminalMode display_mode = TerminalMode::Auto;
    terminal_mode_from_text(o.display_mode, display_mode);
    screen_set_terminal_mode(display_mode);
    // A run with an end of its own (a text, a limit, a script) ends by that
    // end, never because its input ran out: its status then says whether
    // its goal was met. The grace serves plain piped sessions, and a script
    // that has run its last command.
    const bool own_end = has_own_end(o);
    bool script_holds_end = !o.script.empty() && !goal.has_end();
    // A window is a person's session: its input running out (a launcher's
    // empty standard input) does not end it.
    set_eof_grace(o.eof_grace ? *o.eof_grace : own_end || o.window || o.gdb ? -1.0 : DEFAULT_EOF_GRACE);
    // Played keys replace standard input, whose end then ends nothing.
    if (!o.play_keys.empty()) set_eof_grace(-1.0);
    const bool interactive = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    pacing_set(choose_pacing(o.realtime || o.sound || o.display || o.gdb, o.flat_out, interactive, own_end));

    goal_run.start(goal);
    if (!o.result.empty()) result_watch_printed();

    // Coverage is read from the profile's counts.
    if (!o.profile.empty() || !o.coverage.empty()) control_profile(true);
    // [monitor] breakpoints, the script and -d, before the first instruction.
    monitor_begin(o);
    gdb_begin(); // a debugger is waited for before the first instruction
    if (o.display) display_open(display_mode);

    // A paced run may print nothing for a long time: it asks whether a pipe
    // on its output still has a reader.
    const bool poll_pipe = pacing_get() == Pacing::RealTime && stdout_is_pipe();
    // Keys to type are queued after the boot: until then nothing printed
    // can be the answer to them.
    bool keys_queued = o.type_keys.empty();
    EndReason reason = EndReason::Error;
    // The end of each frame: the run's limits, in order of precedence.
    auto frame_end = [&]() -> int {
        if (const int sig = console_end_signal()) return EXIT_SIGNAL_BASE + sig;
        if (const int closed = output_closed(poll_pipe); closed >= 0) return closed;
        if (std::string why; sound_record_failed(why))
            std::fprintf(stderr, "vorn: audio: recording stopped: could not write %s: %s\n",
                         sound_record_path().c_str(), why.c_str());
        monitor_frame_end(); // [monitor] Ctrl-] and `run N` stop here
        gdb_frame_end();     // a debugger's interrupt, or a debugger that connects
        const std::optional<EndReason> goal_end = goal_run.frame_end(keys_queued);
        // A condition met ends the run before the window's close is looked
        // at; a limit after it.
        const bool met = goal_end == EndReason::TextMatched || goal_end == EndReason::ScreenMatched;
        if (goal_end && met) {
            reason = *goal_end;
            return goal_status(reason);
        }
        display_tick();
        // Closing the window ends the session as the quit key does.
        if (!window_tick() || !window_keys_frame_end()) {
            request_run_end(RunEnd::WindowClosed);
            reason = EndReason::WindowClosed;
            return EXIT_QUIT_KEY;
        }
        if (goal_end) {
            reason = *goal_end;
            return goal_status(reason);
        }
        // Played keys that reach their end line end a run without an end of its own.
        if (key_playing_at_end() && !own_end) {
            reason = EndReason::EndOfInput;
            return EXIT_DONE;
        }
        if (script_holds_end && !monitor_script_pending()) {
            script_holds_end = false;
            if (!o.eof_grace && o.play_keys.empty() && !o.window) set_eof_grace(DEFAULT_EOF_GRACE);
        }
        // Live sound paces the frames by the audio device's clock; warp
        // neither.
        warp_frame_end(o);
        if (!sound_frame_end()) pacing_frame_end();
        return -1;
    };
    // One frame and its end: -1 to go on, or the run's exit status.
    auto next_frame = [&]() { return run_frame() ? frame_end() : EXIT_DONE; };

    const bool boot_first =
        !o.file.empty() || !o.level9.empty() || !o.type_keys.empty() || !o.loads.empty() || o.pc.has_value();
    int status = -1;
    if (boot_first) {
        console_hold(true);
        for (int f = 0; f < BOOT_FRAMES && status < 0; ++f) status = next_frame();
        console_hold(false);
        if (status < 0) status = session_load_media(o);
        if (status == EXIT_FAILED || status == EXIT_USAGE) reason = EndReason::Error;
        if (status < 0 && !o.type_keys.empty()) {
            console_type(o.type_keys.data(), o.type_keys.size());
            keys_queued = true;
        }
    }
    while (status < 0) status = next_frame();
    display_close();
    result_unwatch_printed();
    goal_run.stop();
    // What ended the run, in order of precedence: a signal or a closed
    // output, the program's exit port, the monitor, the machine, the run's
    // own limits.
    std::fflush(stdout);
    if (const int sig = console_end_signal()) return {EXIT_SIGNAL_BASE + sig, EndReason::Signal};
    if (const int closed = output_closed(false); closed >= 0)
        return {closed, closed == EXIT_FAILED ? EndReason::Error : EndReason::Signal};
    if (exit_port_end.status >= 0) return {exit_port_end.status, EndReason::ExitPort};
    if (const int m = monitor_end_status(); m >= 0) return {m, reason_for(monitor_end_reason())};
    // An explicit grace may end a run that has an end of its own before
    // that end was met: the grace was its limit, and status 0 is not earned.
    const bool goal_open = goal.has_end() || script_holds_end;
    if (run_end() == RunEnd::EndOfInput && goal_open) return {EXIT_LIMIT, EndReason::EndOfInput};
    if (run_end() != RunEnd::None) return {status_for(run_end()), reason_for(run_end(), o)};
    return {status, reason};
}

void close_window()
{
    set_host_key_source(nullptr);
    window_close();
}

} // namespace

namespace {
int run_session_body(const Options& o);
} // namespace

int run_session(const Options& o)
{
    // With the result on standard output, everything else goes to standard error.
    if (o.result == "-") {
        std::string why;
        if (!result_take_stdout(why)) {
            std::fprintf(stderr, "vorn: --result: cannot keep standard output: %s\n", why.c_str());
            return EXIT_USAGE;
        }
    }
    // Nothing runs before every output file is known to be writable, and
    // none of them replaces a file the run reads.
    if (!check_outputs_spare_inputs(o) || !check_exit_outputs(o)) return EXIT_USAGE;
    if (std::string why; o.gdb && !gdb_listen(*o.gdb, why)) {
        std::fprintf(stderr, "vorn: --gdb: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    const int status = run_session_body(o);
    if (o.result.empty()) return status;
    // Anything that changed the status since the run ended (a file that
    // could not be written) was an error.
    last_result.status = status;
    if (status != last_result_status) last_result.reason = EndReason::Error;
    std::string why;
    if (!result_write(o.result, last_result, why)) {
        std::fprintf(stderr, "vorn: --result: could not write %s: %s\n", o.result.c_str(), why.c_str());
        return status == EXIT_DONE ? EXIT_FAILED : status;
    }
    return status;
}

namespace {

int run_session_body(const Options& o)
{
    // The goal as the command line names it (its pattern was checked with
    // the options).
    goal = RunGoal{};
    std::string why;
    if (o.limit_frames) goal_set_frames(goal, *o.limit_frames, why);
    if (o.limit_cycles) goal_set_cycles(goal, *o.limit_cycles, why);
    if (!o.until_text.empty()) goal_set_text(goal, o.until_text, why);
    goal.screen_hash = o.until_screen_hash;
    // The raw tape engine runs only with the ROM's tape routines unpatched.
    if (!o.realtape.empty() || !o.tape_out.empty()) tape_mode = 3;

    console_keys_by_symbol(o.keymap != "positional");
    // The window is opened before anything else is done: without a display
    // the run is refused and nothing has been written.
    if (o.window) {
        window_set_keymap(o.keymap == "positional" ? Keymap::Positional : Keymap::Symbolic);
        if (std::string why; !window_open(o.scale, why)) {
            std::fprintf(stderr, "vorn: --window: %s\n", why.c_str());
            return EXIT_USAGE;
        }
    }
    set_host_key_source(session_host_keys);

    // The recording is created before anything runs, so a path that cannot
    // be written stops vorn before the machine does any work.
    // The path is checked first, so that the reason is the system's, in
    // vorn's words, rather than the WAV library's.
    if (std::string why; !o.audio_out.empty() &&
                         (!(why = check_writable(o.audio_out)).empty() || !sound_record(o.audio_out, why))) {
        std::fprintf(stderr, "vorn: --audio-out: cannot write %s: %s\n", o.audio_out.c_str(), why.c_str());
        close_window();
        return EXIT_USAGE;
    }

    // A person at the keyboard (or at the window) loses nothing when the
    // session ends. Asked now: a terminal that has been closed is no
    // terminal any more. A scripted run started at a terminal is no
    // session: it leaves the session's resume file alone.
    const bool keep_for_resume = (isatty(STDIN_FILENO) == 1 || o.window) && !has_own_end(o);
    const bool at_terminal = isatty(STDOUT_FILENO) == 1;
    if (o.lines) line_log_start();
    lines_on = o.lines;
    // Piped without --lines, a reader gets the banner's own bytes.
    if (o.lines || at_terminal) set_error_writer(error_as_line);
    console_open();
    int status = session_prepare(o);
    last_result = RunResult{};
    // A start that failed ran nothing and writes nothing.
    if (status < 0) {
        const Ending ending = run_frames(o);
        status = last_result_status = ending.status;
        last_result.reason = ending.reason;
        last_result.signal = console_end_signal() != 0 ? console_end_signal() : SIGPIPE;
        last_result.machine_ran = true;
        if (exit_port_end.status >= 0 && ending.reason == EndReason::ExitPort)
            last_result.exit_tstates = exit_port_end.tstates;
        // As after the quit key: what vorn says next starts a line of its own.
        if (console_end_signal() != 0 && at_terminal) std::putchar('\n');
        line_log_finish();
        // A run whose machine could not be rebuilt has lost its memory:
        // nothing of it is worth a file.
        const bool intact = run_end() != RunEnd::RomFailed;
        if (intact && keep_for_resume) write_resume_snapshot(o);
        // A signal's status says more than a lost file: that one stays.
        const int sig = console_end_signal();
        const bool signalled = (sig != 0 && status == EXIT_SIGNAL_BASE + sig) || status == EXIT_SIGNAL_BASE + SIGPIPE;
        if (intact && !write_exit_outputs(o, last_result.outputs) && !signalled) status = EXIT_FAILED;
    } else {
        line_log_finish();
    }
    if (!last_result.machine_ran) last_result_status = status;
    // The recording is closed however the run ended; one that failed fails
    // the run as any other output does, unless a signal's status says more.
    if (std::string why; !sound_end(why)) {
        std::fprintf(stderr, "vorn: audio: could not write %s\n", why.c_str());
        const int sig = console_end_signal();
        if (!(sig != 0 && status == EXIT_SIGNAL_BASE + sig) && status != EXIT_SIGNAL_BASE + SIGPIPE)
            status = EXIT_FAILED;
    }
    std::fflush(stdout);
    close_window();
    console_restore();
    return status;
}

} // namespace

int session_exit_port_status()
{
    return exit_port_end.status;
}
