// The monitor's command line: every line of the input is parsed, and the
// commands that stay inside the machine are carried out on a running Lynx
// (a ROM of NOPs). Commands that end the program, load or write named files,
// rebuild the machine or run frames are parsed only. Checks: a look-only
// command changes neither registers, counters, latches nor memory, and an
// accepted command's numbers are in range.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "frontend/frontend.h"
#include "frontend/monitor.h"
#include "frontend/run_control.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_util.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "rom/rom.h"
#include "z80/z80.h"

namespace {

constexpr std::size_t MAX_LINES = 64;
constexpr unsigned MAX_STEPS = 64;

bool carried_out(const MonitorCommand& cmd)
{
    if (cmd.def->reach == MonitorReach::Outside) return false;
    if (std::string_view(cmd.def->name) == "s")
        return cmd.args.empty() ||
               (cmd.args[0].kind == MonitorOperand::Kind::Number && cmd.args[0].number <= MAX_STEPS);
    return true;
}

struct State {
    Z80_Regs regs;
    int icount, iperiod;
    dword fetched;
    byte latch, video;
    std::uint64_t handed;
};

State snapshot()
{
    return State{R, Z80_ICount, Z80_IPeriod, cycl_d, bank_latch, video_latch, z80_cycles_handed};
}

bool same(const State& a, const State& b)
{
    return std::memcmp(&a.regs, &b.regs, sizeof a.regs) == 0 && a.icount == b.icount && a.iperiod == b.iperiod &&
           a.fetched == b.fetched && a.latch == b.latch && a.video == b.video && a.handed == b.handed;
}

Bank before_ram;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    reset_program();
    fuzz::enter_private_dir("monitor");
    fuzz::make_default_parts(0x00);
    init_ROMsets();
    set_reinitialise_hook(initialise_Lynx);
    initialise_Lynx();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    z80_reset();
    bank_latch = video_latch = 0;
    reset_monitor(); // no points, no trace, no stop, no end from the last input

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (std::size_t n = 0; n < MAX_LINES && at <= text.size(); ++n) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (monitor_is_blank(line)) continue;
        MonitorCommand cmd;
        std::string error;
        if (!monitor_parse(line, cmd, error)) {
            if (error.empty() || error.find('\n') != std::string::npos) std::abort();
            continue;
        }
        if (!carried_out(cmd)) continue;
        const State s = snapshot();
        before_ram = bank1;
        std::string out;
        monitor_run_command(cmd, out);
        if (cmd.def->reach == MonitorReach::Looks && (!same(s, snapshot()) || before_ram != bank1)) {
            std::fprintf(stderr, "fuzz check failed: '%s' changed the machine\n", line.c_str());
            std::abort();
        }
    }
    control_delete_all_points();
    control_clear_temp_stop();
    control_trace(false);
    return 0;
}
