// The picture: building one from video memory, writing it as PNG, and
// drawing it as terminal text (what --display does at most 25 times a
// second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "lynx/memory.h"
#include "lynx/models.h"
#include "picture/picture.h"
#include "picture/terminal.h"

namespace {

// Busy video memory on the model asked for: 0 = 48K, 2 = 128K.
std::unique_ptr<Picture> busy_screen(int hw)
{
    hw_type = hw;
    show_bank2 = show_bank3 = show_allbanks = 1;
    show_alt_green = 0;
    std::mt19937 rng(1);
    for (Bank* b : {&bank2, &bank3})
        for (byte& v : *b) v = static_cast<byte>(rng());
    auto p = std::make_unique<Picture>();
    picture_build(*p);
    return p;
}

void BM_PictureBuild(benchmark::State& state)
{
    auto p = busy_screen(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        picture_build(*p);
        benchmark::DoNotOptimize(p->pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p->view().size()));
}

void BM_PictureWritePng(benchmark::State& state)
{
    auto p = busy_screen(static_cast<int>(state.range(0)));
    char path[] = "/tmp/vorn-bench-XXXXXX.png";
    const int fd = mkstemps(path, 4);
    if (fd >= 0) close(fd);
    std::string why;
    for (auto _ : state)
        if (!picture_write_png(*p, path, why)) state.SkipWithError(why.c_str());
    std::remove(path);
}

void BM_PictureTerminal(benchmark::State& state)
{
    auto p = busy_screen(0);
    TerminalPicture term(TerminalMode::Truecolor);
    int used = 0;
    for (auto _ : state) benchmark::DoNotOptimize(term.render(*p, 100, 40, used).size());
}

} // namespace

BENCHMARK(BM_PictureBuild)->ArgName("hw")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureWritePng)->ArgName("hw")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureTerminal)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
