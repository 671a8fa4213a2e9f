// Runs the stored inputs of one fuzz target through that target's entry
// point: a crash, a sanitizer report or a failed check of the target fails
// the test, naming the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_in(const fs::path& dir)
{
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class Regress : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        int argc = 0;
        char** argv = nullptr;
        LLVMFuzzerInitialize(&argc, &argv);
    }
};

TEST_P(Regress, EveryStoredInputPasses)
{
    // Taken before the target's initialisation leaves the source tree.
    static const fs::path root = VORN_SOURCE_DIR;
    const fs::path dir = root / GetParam() / VORN_REGRESS_TARGET;
    const auto files = inputs_in(dir);
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.string());
        const std::vector<std::uint8_t> data = fuzz::read_file(p);
        try {
            LLVMFuzzerTestOneInput(data.data(), data.size());
        } catch (const fuzz::CheckFailed& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Regress, ::testing::Values("tests/regress/inputs", "fuzz/corpus"),
                         [](const auto& info) { return info.index == 0 ? std::string("found") : std::string("seeds"); });

} // namespace
