// What the monitor's command groups share: the helpers their rows use, and
// the rows each group exports. The monitor's own (monitor.cpp and
// monitor_media.cpp); no other module includes it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "frontend/expr.h"
#include "frontend/monitor.h"

namespace monitor_rows {

MonitorResult stay();
// The command did not do what it was asked: its reason shown (one line), and
// a script or piped commands end there with status 1.
MonitorResult failed(std::string& out, const std::string& reason);
// As failed, for an operation that has reported its reason itself.
MonitorResult stay_if(bool ok);

std::string lower(std::string s);
std::string trim(const std::string& s);
std::vector<std::string> words(const std::string& s);
void appendf(std::string& out, const char* fmt, unsigned a, unsigned b = 0);
std::string usage_of(const MonitorCommandDef& def);
// The text after the first `n` words, as written.
std::string rest_after_words(const std::string& line, std::size_t n);

// ---- the parser's (monitor_parse.cpp) -------------------------------------
bool parse_operand(const std::string& text, MonitorOperand& op, std::string& error);
// A symbol's or a source line's address, plus the operand's offset.
bool symbol_value(const MonitorOperand& op, unsigned& v, std::string& error);
// 8 or 16: how many bits the operand's value has, as assert compares it.
unsigned operand_width(const MonitorOperand& op);
bool in_range(const MonitorArg& arg, unsigned v, std::string& error);
// The argument the `i`th operand is checked against.
const MonitorArg& arg_for(const MonitorCommandDef& def, std::size_t i);
bool range_in_order(unsigned start, unsigned end, std::string& error);
const char* compare_text(MonitorCompare c);

// How rows read the words after their name.
bool parse_operands(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_file(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_keys(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_text(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_regs(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_mem(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_break(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_watch(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_trace(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_z80(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_machine(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_assert(const MonitorLine& line, MonitorCommand& cmd, std::string& error);
bool parse_profile(const MonitorLine& line, MonitorCommand& cmd, std::string& error);

// Every row (monitor.cpp): the machine's and the processor's, then the groups'.
const std::vector<MonitorCommandDef>& all_rows();

// The fields a program fills in, as rows write them.
constexpr MonitorField NUMBER = MonitorField::Number;
constexpr MonitorField WORD = MonitorField::Word;
constexpr MonitorField PATH = MonitorField::File;
constexpr MonitorField TEXT = MonitorField::Text;
constexpr bool OPTIONAL = true;
constexpr MonitorParam field(const char* name, MonitorField kind, const char* what, bool optional = false)
{
    return MonitorParam{.name = name, .kind = kind, .what = what, .optional = optional};
}

// The commands on files and media: snapshots, the tape, sound, the screen,
// programs and symbols, the profile's file, disk images.
std::span<const MonitorCommandDef> media_rows();

} // namespace monitor_rows
