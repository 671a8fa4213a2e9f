// The monitor: stop the machine, look at it, step it, set break- and
// watchpoints, trace, and run scripts that test Lynx programs. Commands are
// read at a prompt (Ctrl-], -d), from a script (-x) or from piped input;
// numbers are hexadecimal unless written #decimal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/run_control.h"
#include "frontend/options.h"
#include "frontend/parsers.h"

// ---- the session's hooks ---------------------------------------------------
// Before the first instruction: the command line's breakpoints, then the
// script, then the prompt when -d asked for it.
void monitor_begin(const Options& o);
// At the end of every frame: opens the monitor after Ctrl-] or when `run N`
// has run its frames.
void monitor_frame_end();
// The -x script has commands left, or its last one (g, n, run) has not
// come back yet.
bool monitor_script_pending();
// The status the monitor ended the run with (`exit`, the end of its input, a
// script that could not be read), or -1 while it has not ended it.
int monitor_end_status();
// What ended it: `exit`, a failed assertion, the end of its input, or a
// script that could not be read.
enum class MonitorEnd { None, Exit, AssertFailed, EndOfInput, Error };
MonitorEnd monitor_end_reason();
// Ends vorn with `status` as the monitor's exit does (a debugger's kill).
void monitor_end_run(int status);
// No points, no script, no trace, no stop pending and no end: the monitor as
// the program starts with it.
void reset_monitor();
// No expressions displayed at stops.
void reset_displays();

// ---- commands, for the session and the tests --------------------------------
// One operand: a number, a register or flag, or the byte [x] or word {x} at
// an address given as a number or a register.
struct MonitorOperand {
    enum class Kind { Number, Register, Byte, Word } kind = Kind::Number;
    unsigned number = 0; // Number, or the address of Byte/Word when reg < 0
    int reg = -1;        // index into the register table
    // A symbol ("_main"), or a source line ("count.c:14"), whose address
    // stands for the number, `number` then being the offset added (16-bit
    // wrap: _x-1 adds FFFF); looked up when the command runs.
    std::string symbol;
};

// The comparisons of assert.
enum class MonitorCompare { Equal, NotEqual, LessOrEqual, GreaterOrEqual, Less, Greater };

// What a command may change: the fuzzer and the tests carry out the first
// two kinds freely.
enum class MonitorReach {
    Looks,   // reads the machine only
    Machine, // changes registers, memory, points or the trace in place
    Outside, // files, frames run, the machine rebuilt, vorn ended
};

// One argument of a command: how help and errors name it, and the values it
// takes. Every value, written in the command or read from a register or
// memory when the command runs, is checked against this range, and only
// here.
struct MonitorArg {
    const char* name = nullptr; // "ADDR"; null: no further argument
    const char* what = nullptr; // "an address"
    unsigned min = 0;
    unsigned max = 0;
};

struct MonitorCommand;
struct MonitorResult;

// The words after a command's name, and the same text as written (a file
// name with spaces in it, keys to type).
struct MonitorLine {
    std::vector<std::string> words;
    std::string rest;
};

// The values of a command's operands, evaluated and within their ranges.
using MonitorValues = std::vector<unsigned>;

// What one field of a command holds, for a program that fills it in.
enum class MonitorField {
    Number, // a number, a register, [ADDR], {ADDR}, a symbol or FILE:LINE
    Word,   // one of a few words (on|off, bN, r|w|rw)
    File,   // a file name
    Text,   // the rest of the line as written
};

// One field of a command as a program fills it in (MCP's tools are made from
// these): its name, what it holds, and where it goes in the command's line,
// in order.
struct MonitorParam {
    const char* name = nullptr; // "addr"; null: no further field
    MonitorField kind = MonitorField::Number;
    const char* what = nullptr;   // a few words for the schema
    bool optional = false;
    bool repeats = false;         // a list of values (the bytes of >)
    const char* before = nullptr; // a word written before it ("==" of assert screen)
};

// A row of the command table. Adding a command is adding a row.
struct MonitorCommandDef {
    const char* name = nullptr;  // one or two words: "m", "tape load"
    const char* alias = nullptr; // another name, or null
    const char* usage = "";      // the arguments as help shows them
    const char* help = "";       // what it does, in a few words
    MonitorReach reach = MonitorReach::Looks;
    // The operands in order; the last one named repeats up to `most`.
    std::array<MonitorArg, 3> args{};
    std::uint16_t least = 0, most = 0; // how many operands
    // Fills the command from the words after the name; false with a one-line
    // reason. Operands written as numbers are range-checked afterwards.
    bool (*parse)(const MonitorLine& line, MonitorCommand& cmd, std::string& error) = nullptr;
    // Carries it out; what it prints is appended to `out`.
    MonitorResult (*run)(const MonitorCommand& cmd, const MonitorValues& values, std::string& out) = nullptr;
    // The fields in the order the line takes them.
    std::array<MonitorParam, 5> params{};
};

struct MonitorCommand {
    const MonitorCommandDef* def = nullptr;
    std::vector<MonitorOperand> args;
    std::string text;                          // file name, keys to type, the assertion as written
    MonitorCompare compare = MonitorCompare::Equal; // assert
    std::optional<unsigned> bank;              // m bN: the bank itself, not the processor's view; b ... bank N
    int machine = 0;                           // machine: the ROM set
    bool on_read = false, on_write = false;    // w
    bool trace_on = false;                     // trace on|off
    std::string file;                          // disk read, dump: where the bytes go; disk write: whence
    bool anew = false;                         // disk format: C 0 H 0 may start the disk anew
    bool port = false;                         // w in|out|io: ports, not memory
    std::string when;                          // b ... if EXPR
    std::uint32_t after = 0;                   // b ... after N
};

// The command table, for those that list the commands (help, the MCP
// server's tools); the name and its arguments as help shows them.
std::span<const MonitorCommandDef> monitor_commands();
std::string monitor_usage(const MonitorCommandDef& def);

// Parses one line; false with a one-line reason on a bad command or number.
// Empty lines and comments are not commands: check monitor_is_blank first.
bool monitor_parse(const std::string& line, MonitorCommand& cmd, std::string& error);
bool monitor_is_blank(const std::string& line);
// The line without its comment: a '#' that stands alone as a word begins
// one ("#31" and "#x1" are numbers, the second a bad one). A line whose
// first word begins with '#' is a comment whole (monitor_is_blank).
std::string monitor_strip_comment(const std::string& line);

enum class MonitorAction {
    Stay,
    Resume,       // the machine runs on (for `frames` frames, when not 0)
    Exit,         // vorn ends with `exit_code`
    Failed,       // a script or piped input ends with `exit_code`; a person at the prompt keeps it
};
struct MonitorResult {
    MonitorAction action = MonitorAction::Stay;
    int exit_code = 0;
    unsigned frames = 0;
};

// Carries out a parsed command; what it prints is appended to `out`.
MonitorResult monitor_run_command(const MonitorCommand& cmd, std::string& out);

// The register line and the instruction at PC, as a stop shows them, then
// the expressions `display` asked for.
std::string monitor_here();

// address_place, where an address is, is run control's (run_control.h).
