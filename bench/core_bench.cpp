// The core alone: CP/M workloads run on this core and on z80ex in turn, in
// the same process and on the same memory image. Each iteration runs both,
// so the ratio compares runs made side by side under the same host load.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/cpm_runner.h"

namespace {

void BM_Cpm(benchmark::State& state, const std::string& name)
{
    const auto program = load_com(std::string(VORN_BENCH_CPM_DIR) + "/" + name + ".com");
    if (program.empty()) {
        state.SkipWithError(("cannot load " + name + ".com").c_str());
        return;
    }
    double vorn_t = 0, vorn_s = 0, ex_t = 0, ex_s = 0;
    for (auto _ : state) {
        const CpmRun ours = run_on_vorn(program);
        const CpmRun theirs = run_on_z80ex(program);
        if (!ours.finished || !theirs.finished || ours.output != theirs.output) {
            state.SkipWithError("the two cores disagree on the workload's output");
            return;
        }
        vorn_t += static_cast<double>(ours.tstates);
        vorn_s += ours.seconds;
        ex_t += static_cast<double>(theirs.tstates);
        ex_s += theirs.seconds;
        state.SetLabel(ours.output.substr(0, ours.output.find('\r')));
    }
    const double vorn_mhz = vorn_t / (vorn_s * 1e6);
    const double ex_mhz = ex_t / (ex_s * 1e6);
    state.counters["vorn_MHz"] = vorn_mhz;
    state.counters["z80ex_MHz"] = ex_mhz;
    state.counters["ratio"] = vorn_mhz / ex_mhz;
    state.counters["Mtstates"] = vorn_t / 1e6 / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_Cpm, sieve, std::string("sieve"))->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Cpm, crc, std::string("crc"))->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
