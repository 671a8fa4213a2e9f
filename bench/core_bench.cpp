// The core alone: CP/M workloads run on this core, on z80ex and on z80emu (when
// its sources were found) in turn, in the same process and on the same memory
// image. Each iteration runs all of them, so the ratios compare runs made side
// by side under the same host load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/cpm_runner.h"
#include "z80/z80.h"

namespace {

struct Totals {
    double tstates = 0;
    double seconds = 0;
    void add(const CpmRun& run)
    {
        tstates += static_cast<double>(run.tstates);
        seconds += run.seconds;
    }
    double mhz() const { return seconds > 0 ? tstates / (seconds * 1e6) : 0; }
};

// The processor's name suffixes the figures' rows: sieve on lynx, the
// default, and sieve_exact on the exact processor, side by side.
void BM_Cpm(benchmark::State& state, const std::string& name, Z80Processor processor)
{
    struct Selected {
        explicit Selected(Z80Processor p) { z80_select_processor(p); }
        ~Selected() { z80_select_processor(Z80Processor::Lynx); }
    } selected(processor);
    const auto program = load_com(std::string(VORN_BENCH_CPM_DIR) + "/" + name + ".com");
    if (program.empty()) {
        state.SkipWithError(("cannot load " + name + ".com").c_str());
        return;
    }
    const bool with_z80emu = z80emu_available();
    Totals vorn, ex, emu;
    for (auto _ : state) {
        const CpmRun ours = run_on_vorn(program);
        const CpmRun theirs = run_on_z80ex(program);
        if (!ours.finished || !theirs.finished || ours.output != theirs.output) {
            state.SkipWithError("this core and z80ex disagree on the workload's output");
            return;
        }
        vorn.add(ours);
        ex.add(theirs);
        if (with_z80emu) {
            const CpmRun peer = run_on_z80emu(program);
            if (!peer.finished || peer.output != ours.output) {
                state.SkipWithError("this core and z80emu disagree on the workload's output");
                return;
            }
            emu.add(peer);
        }
        state.SetLabel(ours.output.substr(0, ours.output.find('\r')));
    }
    state.counters["vorn_MHz"] = vorn.mhz();
    state.counters["z80ex_MHz"] = ex.mhz();
    state.counters["ratio"] = vorn.mhz() / ex.mhz();
    if (with_z80emu) {
        state.counters["z80emu_MHz"] = emu.mhz();
        state.counters["ratio_z80emu"] = vorn.mhz() / emu.mhz();
    }
    state.counters["Mtstates"] = vorn.tstates / 1e6 / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_Cpm, sieve, std::string("sieve"), Z80Processor::Lynx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, crc, std::string("crc"), Z80Processor::Lynx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, bits, std::string("bits"), Z80Processor::Lynx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, sieve_exact, std::string("sieve"), Z80Processor::Exact)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, crc_exact, std::string("crc"), Z80Processor::Exact)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, bits_exact, std::string("bits"), Z80Processor::Exact)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    if (!z80emu_available())
        std::fputs("z80emu was not found when vorn-bench was configured: it is left out of the comparison\n",
                   stderr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
