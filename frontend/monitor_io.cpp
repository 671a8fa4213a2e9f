// Where the monitor meets the user: the prompt (libedit on a terminal, plain
// lines from a pipe), the script of -x, and the places a session opens it:
// before the first instruction, at the end of a frame (Ctrl-], `run N`) and
// inside a budget (a break- or watchpoint). While the prompt is open the
// terminal is in its normal line mode; leaving puts back the key mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <editline/readline.h>
#include <unistd.h>

#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/exit_status.h"
#include "frontend/monitor.h"
#include "frontend/goal.h"
#include "frontend/run_control.h"
#include "lynx/ports.h"

namespace {

std::vector<std::string> script;
std::size_t script_next = 0;
bool script_loaded = false;
bool debug_prompt = false; // -d: after the script, the prompt

// Whether the machine's output ended its line, so that a stop starts on a
// line of its own.
bool at_line_start = true;

void watch_printed(int c)
{
    at_line_start = c == '\n';
}

// `run N`: the frames it runs before the monitor opens again.
RunGoal frames_goal;
GoalRun frames_run;

std::string prompt_text()
{
    char p[24];
    std::snprintf(p, sizeof p, "(mon %04X) ", unsigned{z80_get_reg(Z80_REG_PC)});
    return p;
}

// A line from a pipe, taken from the console's own bytes: what follows the
// line stays there for the Lynx's keyboard. A line longer than any command
// is read to its end and refused whole.
constexpr std::size_t PIPED_LINE_MAX = 64 * 1024;

bool read_piped_line(std::string& line, std::size_t& length)
{
    line.clear();
    length = 0;
    for (;;) {
        const int c = console_wait_raw_byte();
        if (c < 0) return length > 0;
        if (c == '\n') return true;
        if (c == '\r') continue;
        if (++length <= PIPED_LINE_MAX) line += static_cast<char>(c);
    }
}

// A line as it is echoed after the prompt: control bytes written out, and a
// runaway line cut.
std::string echoed(const std::string& line, std::size_t length = 0)
{
    return monitor_printable(line, 400, length);
}

// Where a command came from: a person at a terminal keeps the prompt after
// a failed assertion; a script or a pipe ends there.
enum class Source { Script, ScriptEnded, Terminal, Pipe, TooLong, EndOfInput };

Source next_line(std::string& line)
{
    if (script_loaded && script_next < script.size()) {
        line = script[script_next++];
        // Echoed as if typed, comments too, so that a transcript reads as a session.
        if (!monitor_is_blank(line) || line.find('#') != std::string::npos)
            std::printf("%s%s\n", prompt_text().c_str(), echoed(line).c_str());
        return Source::Script;
    }
    if (script_loaded && !debug_prompt) {
        script_loaded = false; // later stops come to the prompt
        return Source::ScriptEnded;
    }
    script_loaded = false;
    std::fflush(stdout);
    if (isatty(STDIN_FILENO) == 1) {
        char* s = readline(prompt_text().c_str());
        if (s == nullptr) {
            std::putchar('\n'); // Ctrl-D leaves the cursor behind the prompt
            return Source::EndOfInput;
        }
        line = s;
        std::free(s);
        if (!monitor_is_blank(line)) add_history(line.c_str());
        return Source::Terminal;
    }
    // Every line a pipe or file sends from now on is a monitor command: a
    // command after `run` or `g` waits for the next stop, never becomes keys.
    console_input_to_monitor();
    const std::string prompt = prompt_text();
    std::size_t length = 0;
    if (!read_piped_line(line, length)) return Source::EndOfInput;
    std::printf("%s%s\n", prompt.c_str(), echoed(line, length).c_str());
    return length > PIPED_LINE_MAX ? Source::TooLong : Source::Pipe;
}

// The status the monitor ends vorn with; -1 while it has not.
int end_status = -1;
// A piped command was refused.
bool piped_error = false;
MonitorEnd end_reason = MonitorEnd::None;

// Ends the run where it is: the frame loop and any checked run stop, and the
// session writes the outputs and ends with `status`.
void end_vorn(int status, MonitorEnd why)
{
    std::fflush(stdout);
    if (end_status < 0) {
        end_status = status;
        end_reason = why;
    }
    control_end_runs(true);
    quit_emu();
}

// Anything that ends the run (exit, the end of input, a machine that could
// not be built, a signal) also closes the prompt.
bool ending()
{
    return end_status >= 0 || frame_ending() || console_end_signal() != 0;
}

// Runs commands until one resumes the machine.
void monitor_enter(const std::string& reason, bool show)
{
    stop_emu(); // the run state says what the user sees; the prompt itself holds the machine
    control_clear_temp_stop();
    std::fflush(stdout);
    console_restore();
    if (!at_line_start) std::putchar('\n');
    at_line_start = true;
    if (show) {
        std::string head = reason.empty() ? std::string() : reason + "\n";
        std::fputs((head + monitor_here()).c_str(), stdout);
    }
    while (!ending()) {
        std::string line;
        const Source from = next_line(line);
        if (from == Source::ScriptEnded) break;
        if (console_end_signal() != 0) break;
        if (from == Source::EndOfInput) {
            std::puts(piped_error ? "monitor: end of input, after a bad command" : "monitor: end of input");
            end_vorn(piped_error ? EXIT_USAGE : 0, piped_error ? MonitorEnd::Error : MonitorEnd::EndOfInput);
            break;
        }
        // A bad line keeps the prompt; piped commands that held one do not
        // end with 0 when their input ends.
        if (from == Source::TooLong) {
            std::printf("error: a line longer than %zu bytes\n", PIPED_LINE_MAX);
            piped_error = true;
            continue;
        }
        line = monitor_strip_comment(line);
        if (monitor_is_blank(line)) continue;
        MonitorCommand cmd;
        std::string error;
        if (!monitor_parse(line, cmd, error)) {
            std::printf("error: %s\n", error.c_str());
            if (from != Source::Terminal) piped_error = true;
            continue;
        }
        std::string out;
        const MonitorResult r = monitor_run_command(cmd, out);
        std::fflush(stdout);
        if (!at_line_start && !out.empty()) out.insert(out.begin(), '\n');
        at_line_start = true;
        std::fputs(out.c_str(), stdout);
        if (r.action == MonitorAction::Exit) end_vorn(r.exit_code, MonitorEnd::Exit);
        if (r.action == MonitorAction::Failed && from != Source::Terminal)
            end_vorn(r.exit_code, r.exit_code == EXIT_ASSERT ? MonitorEnd::AssertFailed : MonitorEnd::Error);
        if (r.action == MonitorAction::Resume) {
            frames_goal = RunGoal{};
            if (std::string why; r.frames > 0 && goal_set_frames(frames_goal, r.frames, why))
                frames_run.start(frames_goal);
            break;
        }
    }
    if (ending()) {
        // The machine stays where it stopped; the session ends the run.
        control_end_runs(true);
        std::fflush(stdout);
        return;
    }
    control_skip_break_once();
    std::fflush(stdout);
    console_open();
    start_emu();
}

void stop_inside(const std::string& reason)
{
    frames_run.stop();
    monitor_enter(reason, true);
}

} // namespace

void monitor_begin(const Options& o)
{
    control_set_stop_handler(stop_inside);
    console_add_observer(watch_printed);
    for (std::uint16_t b : o.breaks) control_add_break(b);
    if (!o.script.empty()) {
        std::string why;
        // Checked when the command line was read; a file changed since ends here.
        if (!monitor_read_script(o.script, script, why)) {
            std::fprintf(stderr, "vorn: --script: %s\n", why.c_str());
            end_vorn(2, MonitorEnd::Error);
            return;
        }
        script_loaded = true;
    }
    debug_prompt = o.debug;
    if (o.debug) monitor_enter("monitor: before the first instruction", true);
    else if (script_loaded) monitor_enter("", false);
}

int monitor_end_status()
{
    return end_status;
}

MonitorEnd monitor_end_reason()
{
    return end_reason;
}

void monitor_end_run(int status)
{
    end_vorn(status, MonitorEnd::Exit);
}

void reset_monitor()
{
    reset_displays();
    script.clear();
    script_next = 0;
    script_loaded = false;
    debug_prompt = false;
    at_line_start = true;
    console_remove_observer(watch_printed);
    frames_run.stop();
    frames_goal = RunGoal{};
    end_status = -1;
    piped_error = false;
    control_end_runs(false);
    control_delete_all_points();
    control_clear_temp_stop();
    control_trace(false);
    control_profile(false);
    control_set_inside(false);
    control_set_stop_handler(nullptr);
    control_watch_for_end(false);
    end_reason = MonitorEnd::None;
}

void monitor_frame_end()
{
    if (ending()) return;
    if (console_monitor_requested()) {
        frames_run.stop();
        monitor_enter("monitor: stopped at the end of a frame", true);
        return;
    }
    if (frames_run.running() && frames_run.frame_end() == EndReason::FrameLimit) {
        frames_run.stop();
        char reason[64];
        std::snprintf(reason, sizeof reason, "monitor: stopped after %llu frames",
                      static_cast<unsigned long long>(*frames_goal.frames));
        monitor_enter(reason, true);
    }
}

bool monitor_script_pending()
{
    return script_loaded;
}
