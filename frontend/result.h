// How a run ended, for programs: the reason from a fixed list, and the run's
// result as one JSON object (--result), written when the run ends however it
// ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Why the run ended. The names are what --result writes; the README and the
// schema (frontend/result.schema.json) list the same.
enum class EndReason {
    TextMatched,   // --until-text
    ScreenMatched, // --until-screen, --until-screen-hash
    FrameLimit,    // --limit-frames
    CycleLimit,    // --limit-cycles
    ExitPort,      // the program wrote its verdict to --exit-port
    ScriptEnd,     // a -x script ran its last command, and its grace passed
    ScriptExit,    // the monitor's exit (a script, piped commands or the prompt)
    AssertFailed,  // a monitor assertion failed in a script or piped commands
    EndOfInput,    // piped input, piped monitor commands or played keys ended
    QuitKey,       // upper-case O, or F12 on the host keyboard
    WindowClosed,  // the machine's window was closed
    Signal,        // SIGINT, SIGTERM, SIGHUP, or standard output closed
    Error,         // the machine could not be started or rebuilt, a medium was refused, a file not written
};
const char* end_reason_name(EndReason r);
// Every name, in the order of the enumeration.
std::vector<std::string> end_reason_names();

// The last lines the machine printed, as a terminal shows them, kept from
// now on (without allocating while the machine runs): chained in front of
// the console observer in place.
void result_watch_printed();
void result_unwatch_printed();
// The kept lines, oldest first; an unfinished last line is included.
std::vector<std::string> result_printed_lines();

// The program's exit port: the status it asked for and the clock when it did.
struct ExitPortEnd {
    int status = -1; // -1: not written
    std::int64_t tstates = 0;
};

struct RunResult {
    int status = 0;
    EndReason reason = EndReason::Error;
    int signal = 0;                 // the signal's number when reason is Signal
    bool machine_ran = false;       // false: the machine was never started
    std::int64_t exit_tstates = -1; // the clock at the exit port's write, or -1
    std::vector<std::pair<std::string, std::string>> outputs; // option, path: files written
};

// The result as JSON text, one object and a line end.
std::string result_json(const RunResult& r);

// Standard output is kept for the result: everything else that would be
// written there goes to standard error from now on. False with a reason.
bool result_take_stdout(std::string& why);
// Writes the result to `path` (atomically) or, for "-", to the standard
// output kept; false with a reason.
bool result_write(const std::string& path, const RunResult& r, std::string& why);
// Back to the start: nothing watched, standard output not taken.
void reset_result();
