// The whole machine: a 48K Lynx running a busy ROM of our own (bench/lynx),
// driven by the frame loop at speed settings 2 and 9, at 2 with the monitor
// looking in (a breakpoint, a watchpoint, the trace, the profile), keystrokes
// typed through pump_string, and a tone played with and without a recording
// (--audio-out). Emulated MHz = frames per second x budget T-states per
// frame, to set beside the core's MHz from vorn-bench.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "debug/profile.h"
#include "frame/frame.h"
#include "frontend/frontend.h"
#include "frontend/run_control.h"
#include "lynx/keyboard.h"
#include "lynx/memory.h"
#include "lynx/views.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "rom/rom.h"
#include "sound/sound.h"
#include "tape/rawtape.h"

namespace {

// The thread's processor time, as vorn-bench measures the core: the host is
// shared, and wall time would charge the machine for other programs' turns.
double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<byte> busy_rom()
{
    std::ifstream in(VORN_BENCH_ROM, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// set_speed saves the configuration file; keep it out of the caller's
// directory.
void set_speed_quietly(int speed)
{
    const auto here = std::filesystem::current_path();
    char tmpl[] = "/tmp/vorn-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    std::filesystem::current_path(tmpl);
    set_speed(speed);
    std::filesystem::current_path(here);
    std::filesystem::remove_all(tmpl);
}

// The ROM's counters, in user RAM (48K: 8000h-9FFFh sits at offsets 8000h up).
unsigned ram_word(unsigned address)
{
    const dword at = ram48_offset(address);
    return bank1[at] | bank1[at + 1] << 8;
}

constexpr unsigned kKeys = 0x9F02, kFrames = 0x9F06, kPasses = 0x9F08;

// The frame interrupts the ROM took, from its 16-bit counter: read at least
// every 0x8000 frames, so that the count never wraps between two reads.
class FramesTaken {
public:
    FramesTaken() : last_(ram_word(kFrames)) {}
    void read()
    {
        const unsigned now = ram_word(kFrames);
        total_ += (now - last_) & 0xFFFF;
        last_ = now;
    }
    std::uint64_t total() const { return total_; }

private:
    unsigned last_;
    std::uint64_t total_ = 0;
};
constexpr std::int64_t kFramesBetweenReads = 0x1000;

// A 48K machine as initialise_Lynx builds it, with the busy ROM in place of
// a ROM set (no ROM files, no tape patches).
bool build_machine(int speed)
{
    const auto rom = busy_rom();
    if (rom.empty() || rom.size() > 0x6000) return false;
    reset_program(); // a 48K machine, nothing left of the last benchmark
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4}) b->fill(0xFF);
    std::copy(rom.begin(), rom.end(), bank0.begin());
    initmem();
    init_tapestuff();
    z80_reset();
    set_speed_quietly(speed);
    run_emu = 1;
    scanline = 0;
    // Whatever standard input the benchmark has, it never ends the run.
    set_eof_grace(-1);
    finish_emu = 0;
    // Past the ROM's start-up (RAM reads FFFFh until it clears its counters)
    // and first sieve passes, so that the measured frames are all busy ones.
    auto warm = [] { return ram_word(kPasses) >= 2 && ram_word(kPasses) < 0x100; };
    for (int frame = 0; frame < 1000 && !warm(); ++frame) frame_run();
    return warm();
}

std::int64_t frame_budget()
{
    return std::int64_t{SCANLINES_PER_FRAME} * (emu_cycles_lineblank + 2 * (emu_cycles_scanline / 2)) +
           emu_cycles;
}

void report_frames(benchmark::State& state, double seconds)
{
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames / seconds;
    state.counters["MHz"] = frames * static_cast<double>(frame_budget()) / (seconds * 1e6);
}

void BM_Frames(benchmark::State& state)
{
    if (!build_machine(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the busy ROM did not load or did not start");
        return;
    }
    FramesTaken taken;
    std::int64_t frames = 0;
    const double start = cpu_seconds();
    for (auto _ : state) {
        frame_run();
        if (++frames % kFramesBetweenReads == 0) taken.read();
    }
    const double seconds = cpu_seconds() - start;
    taken.read();
    // Every frame offers one interrupt; the ROM takes all but the few that
    // fall in its short DI stretch.
    const auto offered = static_cast<std::uint64_t>(state.iterations());
    if (taken.total() + 16 + offered / 64 < offered) {
        state.SkipWithError("the busy ROM stopped running");
        return;
    }
    report_frames(state, seconds);
}

// The same frames with the monitor looking in, interleaved with plain ones a
// few frames at a time so that the ratios come from the same run: one breakpoint
// that the ROM never meets, one watchpoint on memory it never touches, and
// the trace (armed, as the first visit to E000h arms it, so every
// instruction writes its line; the file is emptied every iteration), and the
// profile counting every instruction; then a breakpoint on the ROM's
// busiest instruction whose condition never holds, and a watchpoint on a
// port the ROM never reads or writes (its IN and OUT all reach the hook); the
// same condition on an instruction run about once in a hundred, as a
// routine's entry is; and the calls kept for a debugger's stack view.
enum class Look { Plain, Break, Watch, Trace, Profile, Condition, Port, Calls, Routine };
constexpr Look kLooks[] = {Look::Plain,     Look::Break, Look::Watch, Look::Trace,  Look::Profile,
                           Look::Condition, Look::Port,  Look::Calls, Look::Routine};
constexpr int kFramesPerLook = 8;

// The address the ROM runs most often, found by profiling a few frames.
unsigned busiest = 0;
double busiest_share = 0; // of all instructions run
unsigned routine = 0;     // run closest to once in a hundred instructions
double routine_share = 0;

void find_busiest()
{
    control_profile(true);
    profile_clear();
    for (int f = 0; f < 4; ++f) frame_run();
    const ProfileCounts& c = profile_counts();
    busiest = static_cast<unsigned>(std::max_element(c.runs.begin(), c.runs.end()) - c.runs.begin());
    std::uint64_t all = 0;
    for (const std::uint64_t n : c.runs) all += n;
    busiest_share = static_cast<double>(c.runs[busiest]) / static_cast<double>(std::max<std::uint64_t>(all, 1));
    const auto off = [&](unsigned a) { return std::llabs(static_cast<long long>(c.runs[a]) - static_cast<long long>(all / 100)); };
    for (unsigned a = 0; a < 0x10000; ++a)
        if (off(a) < off(routine)) routine = a;
    routine_share = static_cast<double>(c.runs[routine]) / static_cast<double>(std::max<std::uint64_t>(all, 1));
    control_profile(false);
    profile_clear();
}

void look(Look how, bool on)
{
    switch (how) {
    case Look::Plain: break;
    case Look::Break:
        if (on) control_add_break(0x5FFF);
        else control_delete_all_points();
        break;
    case Look::Watch:
        if (on) control_add_watch(0x5FFF, 0x5FFF, true, true);
        else control_delete_all_points();
        break;
    case Look::Trace: control_trace(on); break;
    case Look::Profile: control_profile(on); break;
    case Look::Condition:
    case Look::Routine:
        if (on) {
            BreakCondition never;
            std::string why;
            if (!never.when.parse("a == 1 && b == 2 && sp == 0", why)) std::abort();
            control_add_break(how == Look::Condition ? busiest : routine, never);
        } else {
            control_delete_all_points();
        }
        break;
    case Look::Port:
        if (on) control_add_port_watch(0xFE, 0xFE, true, true);
        else control_delete_all_points();
        break;
    case Look::Calls: control_keep_calls(on); break;
    }
}

void arm_trace()
{
    const word pc = z80_get_reg(Z80_REG_PC);
    z80_set_reg(Z80_REG_PC, 0xE000);
    tracedump(0xE000);
    z80_set_reg(Z80_REG_PC, pc);
}

void BM_FramesChecked(benchmark::State& state)
{
    if (!build_machine(2)) {
        state.SkipWithError("the busy ROM did not load or did not start");
        return;
    }
    const auto here = std::filesystem::current_path();
    char tmpl[] = "/tmp/vorn-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    std::filesystem::current_path(tmpl); // TRACEDUMP.TXT
    find_busiest();
    arm_trace();
    double seconds[std::size(kLooks)] = {};
    for (auto _ : state) {
        for (std::size_t i = 0; i < std::size(kLooks); ++i) {
            look(kLooks[i], true);
            const double t0 = cpu_seconds();
            for (int f = 0; f < kFramesPerLook; ++f) frame_run();
            seconds[i] += cpu_seconds() - t0;
            look(kLooks[i], false);
        }
    }
    std::filesystem::current_path(here);
    std::filesystem::remove_all(tmpl);
    const auto frames = static_cast<double>(state.iterations()) * kFramesPerLook;
    state.counters["busiest_share"] = busiest_share;
    state.counters["routine_share"] = routine_share;
    const char* names[] = {"plain", "break", "watch", "trace", "profile", "condition", "port", "calls", "routine"};
    for (std::size_t i = 0; i < std::size(kLooks); ++i) {
        state.counters[std::string(names[i]) + "_MHz"] =
            frames * static_cast<double>(frame_budget()) / (seconds[i] * 1e6);
        if (i > 0) state.counters[std::string(names[i]) + "_ratio"] = seconds[0] / seconds[i];
    }
}

// The same machine and ROM, run by the core alone: one long budget per
// iteration, no frame loop, no interrupt, no end-of-frame work. Interleaved
// with whole frames of the machine, so that the two MHz figures come from
// the same run: the machine's against the core's on the same work.
void BM_FramesAgainstCore(benchmark::State& state)
{
    if (!build_machine(2)) {
        state.SkipWithError("the busy ROM did not load or did not start");
        return;
    }
    const std::int64_t budget = frame_budget();
    double machine_s = 0, core_s = 0, core_t = 0;
    for (auto _ : state) {
        const double t0 = cpu_seconds();
        frame_run();
        const double t1 = cpu_seconds();
        // A frame's worth of T-states in one run; what the frame left for its
        // next run is handed back as this run's budget.
        const int carried = Z80_ICount;
        Z80_ICount = static_cast<int>(budget);
        z80_emulate(carried);
        const double t2 = cpu_seconds();
        machine_s += t1 - t0;
        core_s += t2 - t1;
        core_t += static_cast<double>(budget - (Z80_ICount - carried));
    }
    const auto frames = static_cast<double>(state.iterations());
    const double machine_mhz = frames * static_cast<double>(budget) / (machine_s * 1e6);
    const double core_mhz = core_t / (core_s * 1e6);
    state.counters["machine_MHz"] = machine_mhz;
    state.counters["core_MHz"] = core_mhz;
    state.counters["ratio"] = machine_mhz / core_mhz;
}

void BM_Keystrokes(benchmark::State& state)
{
    if (!build_machine(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the busy ROM did not load or did not start");
        return;
    }
    const unsigned keys_before = ram_word(kKeys);
    const double start = cpu_seconds();
    // Typed at once, as a loader types: 200 budgets a key and 5 more.
    for (auto _ : state) pump_string("a");
    const double seconds = cpu_seconds() - start;
    if (((ram_word(kKeys) - keys_before) & 0xFFFF) != (state.iterations() & 0xFFFF)) {
        state.SkipWithError("the busy ROM did not see every keystroke");
        return;
    }
    const auto keys = static_cast<double>(state.iterations());
    state.counters["keys_per_s"] = keys / seconds;
    state.counters["MHz"] = keys * 205.0 * emu_cycles / (seconds * 1e6);
}

#ifdef VORN_BENCH_FIRMWARE_DIR
// The free firmware printing without end, a PRINT loop whose text scrolls
// up the screen: the frames of a machine busy drawing text, to set beside
// BM_Frames. VORN_BENCH_FIRMWARE names another firmware's folder (an older
// build) to compare with.
void BM_FirmwareText(benchmark::State& state)
{
    const char* other = std::getenv("VORN_BENCH_FIRMWARE");
    const std::filesystem::path from = other != nullptr ? other : VORN_BENCH_FIRMWARE_DIR;
    const auto here = std::filesystem::current_path();
    char tmpl[] = "/tmp/vorn-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    for (const char* f : {"lynx48-1.rom", "lynx48-2.rom"}) {
        std::error_code ec;
        std::filesystem::copy_file(from / f, std::filesystem::path(tmpl) / f, ec);
    }
    std::filesystem::current_path(tmpl);
    reset_program();
    init_ROMsets();
    mc_type = 0;
    initialise_Lynx();
    set_speed(2);
    run_emu = 1;
    set_eof_grace(-1);
    finish_emu = 0;
    // What the Lynx prints goes to a file, not among the figures.
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
    for (int frame = 0; frame < 100; ++frame) frame_run();
    pump_string("10 print i;\" lines of text\":i=i+1:goto 10\rrun\r");
    for (int frame = 0; frame < 200; ++frame) frame_run();
    const double start = cpu_seconds();
    for (auto _ : state) frame_run();
    const double seconds = cpu_seconds() - start;
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    const auto printed = std::filesystem::file_size("console.txt");
    std::filesystem::current_path(here);
    std::filesystem::remove_all(tmpl);
    if (printed < 500) {
        state.SkipWithError("the free firmware did not boot or did not print");
        return;
    }
    report_frames(state, seconds);
}
BENCHMARK(BM_FirmwareText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

} // namespace

// Frames while a tone plays, without (0) and with (1) a recording: the cost
// of --audio-out where it is highest, a level change every 90 cycles.
void BM_FramesTone(benchmark::State& state)
{
    std::ifstream in(VORN_BENCH_TONE_ROM, std::ios::binary);
    const std::vector<byte> rom{std::istreambuf_iterator<char>(in), {}};
    if (rom.empty()) {
        state.SkipWithError("the tone ROM did not load");
        return;
    }
    reset_program(); // a 48K machine, nothing left of the last benchmark
    for (Bank* b : {&bank0, &bank1, &bank2, &bank3, &bank4}) b->fill(0xFF);
    std::copy(rom.begin(), rom.end(), bank0.begin());
    initmem();
    init_tapestuff();
    z80_reset();
    set_speed_quietly(2);
    run_emu = 1;
    scanline = 0;
    set_eof_grace(-1);
    finish_emu = 0;
    char dir[] = "/tmp/vorn-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string why;
    if (state.range(0) != 0 && !sound_record(std::string(dir) + "/tone.wav", why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    sound_begin();
    frame_run(); // the speaker on
    sound_frame_end();
    const double start = cpu_seconds();
    for (auto _ : state) {
        frame_run();
        sound_frame_end();
    }
    const double seconds = cpu_seconds() - start;
    const std::uint64_t samples = sound_samples_made();
    sound_end(why);
    reset_sound();
    std::filesystem::remove_all(dir);
    if (speaker_enable != 1 || (state.range(0) != 0 && samples < static_cast<std::uint64_t>(state.iterations()) * 882u)) {
        state.SkipWithError("the tone did not play or was not recorded");
        return;
    }
    report_frames(state, seconds);
}

BENCHMARK(BM_Frames)->ArgName("speed")->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FramesChecked)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_FramesAgainstCore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Keystrokes)->ArgName("speed")->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FramesTone)->ArgName("recording")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
