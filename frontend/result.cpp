/*
 * Keeps the record of how a run ended. It maps each EndReason to the name --result writes, catches
 * the characters the machine prints into a fixed ring of terminal-like lines, and builds the
 * result JSON from the reason, frame and cycle counts, machine settings, registers, screen hash
 * and those lines. result_watch_printed must be called before the run for any lines to be kept.
 * result_take_stdout moves all other output to standard error, so that result_write with "-" later
 * puts the JSON alone on the original descriptor.
 */
#include "frontend/result.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "frame/config.h"
#include "frame/frame.h"
#include "frame/hostwin.h"
#include "frontend/screen.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/ports.h"
#include "report/file.h"
#include "z80/z80.h"

namespace {

struct ReasonName {
    EndReason reason;
    const char* name;
};
// Listed in the enumeration's order, which end_reason_names returns unchanged; end_reason_name
// names any reason missing here "error".
constexpr ReasonName reason_names[] = {
    {EndReason::TextMatched, "text_matched"},   {EndReason::ScreenMatched, "screen_matched"},
    {EndReason::FrameLimit, "frame_limit"},     {EndReason::CycleLimit, "cycle_limit"},
    {EndReason::ExitPort, "exit_port"},         {EndReason::ScriptEnd, "script_end"},
    {EndReason::ScriptExit, "script_exit"},     {EndReason::AssertFailed, "assert_failed"},
    {EndReason::EndOfInput, "end_of_input"},    {EndReason::QuitKey, "quit_key"},
    {EndReason::WindowClosed, "window_closed"}, {EndReason::Signal, "signal"},
    {EndReason::Error, "error"},
};

// The last lines printed, as a terminal holds them: a carriage return goes
// back to the start of the line, a backspace one column left. Fixed sizes,
// so that watching never allocates.
constexpr std::size_t KEPT_LINES = 24;
constexpr std::size_t LINE_WIDTH = 256;
// A ring of KEPT_LINES slots: `newest` is the slot being written, and `finished` counts the
// complete lines before it. It is capped at KEPT_LINES - 1, so the oldest slot is reused once the
// ring is full. `lengths` keep each line's furthest column, so text written after a carriage
// return overwrites the start of the line and keeps the rest.
struct PrintedLines {
    std::array<std::array<char, LINE_WIDTH>, KEPT_LINES> lines{};
    std::array<std::size_t, KEPT_LINES> lengths{};
    std::size_t newest = 0; // the line being written
    std::size_t finished = 0; // lines finished, up to KEPT_LINES
    std::size_t cursor = 0;
    bool watching = false;
};
PrintedLines printed;

void watch(int c)
{
    PrintedLines& p = printed;
    switch (c) {
    case '\n':
        // The new slot's old characters stay, but its length of 0 hides them until they are
        // written over.
        p.newest = (p.newest + 1) % KEPT_LINES;
        p.lengths[p.newest] = 0;
        p.cursor = 0;
        if (p.finished < KEPT_LINES - 1) ++p.finished;
        break;
    case '\r': p.cursor = 0; break;
    case '\b':
        if (p.cursor > 0) --p.cursor;
        break;
    default:
        // Characters past column 256 are dropped; any other byte, a tab included, takes one
        // column.
        if (p.cursor < LINE_WIDTH) {
            p.lines[p.newest][p.cursor++] = static_cast<char>(c);
            if (p.cursor > p.lengths[p.newest]) p.lengths[p.newest] = p.cursor;
        }
        break;
    }
}

// The original standard output, duplicated by result_take_stdout; -1 until then, and the result
// then goes to the current one.
int kept_stdout = -1;

const char* model_name(int hw)
{
    switch (hw) {
    case 0: return "48K";
    case 1: return "96K";
    case 2: return "128K";
    default: return "other";
    }
}

nlohmann::ordered_json registers()
{
    struct Reg {
        const char* name;
        z80_register reg;
    };
    constexpr Reg regs[] = {
        {"af", Z80_REG_AF},   {"bc", Z80_REG_BC},   {"de", Z80_REG_DE},   {"hl", Z80_REG_HL},
        {"ix", Z80_REG_IX},   {"iy", Z80_REG_IY},   {"sp", Z80_REG_SP},   {"pc", Z80_REG_PC},
        {"af2", Z80_REG_AF2}, {"bc2", Z80_REG_BC2}, {"de2", Z80_REG_DE2}, {"hl2", Z80_REG_HL2},
        {"ir", Z80_REG_IR},   {"im", Z80_REG_IM},   {"iff1", Z80_REG_IFF1}, {"iff2", Z80_REG_IFF2},
    };
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const Reg& r : regs) j[r.name] = z80_get_reg(r.reg);
    return j;
}

} // namespace

const char* end_reason_name(EndReason r)
{
    for (const ReasonName& n : reason_names)
        if (n.reason == r) return n.name;
    return "error";
}

std::vector<std::string> end_reason_names()
{
    std::vector<std::string> names;
    for (const ReasonName& n : reason_names) names.emplace_back(n.name);
    return names;
}

void result_watch_printed()
{
    if (printed.watching) return;
    printed = PrintedLines{};
    printed.watching = true;
    console_add_observer(watch);
}

void result_unwatch_printed()
{
    if (!printed.watching) return;
    console_remove_observer(watch);
    printed.watching = false;
}

std::vector<std::string> result_printed_lines()
{
    const PrintedLines& p = printed;
    std::vector<std::string> out;
    // The slot of the oldest kept line, `finished` slots before newest. After "AB\nC", newest and
    // finished are both 1, so first is 0 and the loop yields "AB" then "C". After "AB\n", the
    // empty newest slot ends the loop with only "AB".
    const std::size_t first = (p.newest + KEPT_LINES - p.finished) % KEPT_LINES;
    for (std::size_t k = 0; k <= p.finished; ++k) {
        const std::size_t i = (first + k) % KEPT_LINES;
        if (i == p.newest && p.lengths[i] == 0) break; // no unfinished line
        std::string line(p.lines[i].data(), p.lengths[i]);
        while (!line.empty() && line.back() == ' ') line.pop_back(); // blanks that erased characters
        out.push_back(std::move(line));
    }
    return out;
}

std::string result_json(const RunResult& r)
{
    nlohmann::ordered_json j;
    j["vorn"] = vorn_version_text();
    j["status"] = r.status;
    j["reason"] = end_reason_name(r.reason);
    if (r.reason == EndReason::Signal) j["signal"] = r.signal;
    j["frames"] = frames_ended();
    // The clock at the exit port's write when there was one, else the clock now. A machine that
    // never started reports 0 tstates and null registers and screen.
    const std::int64_t now = r.exit_tstates >= 0 ? r.exit_tstates : frame_cycles_now();
    j["tstates"] = r.machine_ran ? std::max<std::int64_t>(now, 0) : 0;
    j["machine"] = {{"model", model_name(hw_type)}, {"rom_set", mc_type}, {"speed", emu_speed},
                    {"processor", z80_processor_name()}};
    if (r.machine_ran) {
        j["registers"] = registers();
        int width = 0;
        int height = 0;
        const std::uint32_t hash = screen_hash(width, height);
        j["screen"] = {{"width", width}, {"height", height}, {"hash", screen_hash_text(hash)}};
    } else {
        j["registers"] = nullptr;
        j["screen"] = nullptr;
    }
    j["printed"] = result_printed_lines();
    nlohmann::ordered_json outs = nlohmann::ordered_json::array();
    for (const auto& [option, path] : r.outputs) outs.push_back({{"option", option}, {"path", path}});
    j["outputs"] = outs;
    // Bytes the machine printed that are not UTF-8 are replaced, not refused.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool result_take_stdout(std::string& why)
{
    if (kept_stdout >= 0) return true;
    // Flushed first, so text already buffered reaches the original standard output rather than
    // standard error.
    std::fflush(stdout);
    kept_stdout = dup(STDOUT_FILENO);
    if (kept_stdout < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool result_write(const std::string& path, const RunResult& r, std::string& why)
{
    const std::string text = result_json(r);
    if (path != "-") {
        why = write_file_atomic(path, text);
        return why.empty();
    }
    std::fflush(stdout);
    const int fd = kept_stdout >= 0 ? kept_stdout : STDOUT_FILENO;
    std::size_t done = 0;
    // Short writes are continued and interrupted ones retried, so either the whole text goes out
    // or `why` gives a reason.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void reset_result()
{
    // The observer is removed before the ring is emptied.
    result_unwatch_printed();
    printed = PrintedLines{};
}
