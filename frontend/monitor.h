// The monitor: stop the machine, look at it, step it, set break- and
// watchpoints, trace, and run scripts that test Lynx programs. Commands are
// read at a prompt (Ctrl-], -d), from a script (-x) or from piped input;
// numbers are hexadecimal unless written #decimal.
#pragma once

#include <string>
#include <vector>

#include "frontend/options.h"

// "1F", "$1F", "0x1F" and "#31" all read 31; false for anything else or a
// value beyond 32 bits.
bool monitor_parse_number(const std::string& text, unsigned& value);

// ---- the session's hooks ---------------------------------------------------
// Before the first instruction: the command line's breakpoints, then the
// script, then the prompt when -d asked for it.
void monitor_begin(const Options& o);
// At the end of every frame: opens the monitor after Ctrl-] or when `run N`
// has run its frames.
void monitor_frame_end();

// ---- commands, for the session and the tests --------------------------------
enum class MonitorVerb {
    Help, Regs, SetReg, Dasm, Mem, MemBank, Write, Step, Next, Go, Run, Break, Watch, List, Delete,
    Trace, Dump, SnapSave, SnapLoad, TapeLoad, TapePlay, TapeStop, TapeRewind, TapeRecord, TapeSave,
    TapeStatus, Type, Speed, Machine, Reset, Assert, Exit,
};

// One operand: a number, a register or flag, or the byte [x] or word {x} at
// an address given as a number or a register.
struct MonitorOperand {
    enum class Kind { Number, Register, Byte, Word } kind = Kind::Number;
    unsigned number = 0; // Number, or the address of Byte/Word when reg < 0
    int reg = -1;        // index into the register table
};

struct MonitorCommand {
    MonitorVerb verb = MonitorVerb::Help;
    std::vector<MonitorOperand> args;
    bool on_read = false, on_write = false; // w
    std::string text;                       // file name, keys to type, the assertion as written
    int op = 0;                             // assert: the comparison
};

// Parses one line; false with a one-line reason on a bad command or number.
// Empty lines and comments are not commands: check monitor_is_blank first.
bool monitor_parse(const std::string& line, MonitorCommand& cmd, std::string& error);
bool monitor_is_blank(const std::string& line);
// The line without its comment: a '#' that starts a word and is not a
// #decimal number begins one.
std::string monitor_strip_comment(const std::string& line);
// Reads a script and parses every line, so that a mistyped command (an
// assertion that would never be checked) stops vorn before anything runs;
// false with "FILE:LINE: reason".
bool monitor_read_script(const std::string& path, std::vector<std::string>& lines, std::string& why);

enum class MonitorAction { Stay, Resume, Exit };
struct MonitorResult {
    MonitorAction action = MonitorAction::Stay;
    int exit_code = 0;
};

// Carries out a parsed command; what it prints is appended to `out`.
MonitorResult monitor_run_command(const MonitorCommand& cmd, std::string& out);

// The register line and the instruction at PC, as a stop shows them.
std::string monitor_here();
