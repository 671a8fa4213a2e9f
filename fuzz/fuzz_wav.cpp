// load_wav into tape buffers of exactly the size the code is told, one that
// holds the file and one that it overfills; what loads must save and load
// back the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_tape.h"
#include "fuzz/fuzz_util.h"
#include "tape/rawfiles.h"
#include "tape/rawtape.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("in.wav", {data, size});
    char name[] = "in.wav";
    char out[] = "out.wav";
    for (std::size_t len : {size + 1, size / 2 + 1}) {
        fuzz::with_tape_buffer(len, [&] {
            raw_sample_rate = 22050;
            const int got = load_wav(name);
            if (got == 1 || raw_samples > len) return; // refused (or one sample: same answer)
            if (static_cast<std::uint32_t>(got) != raw_samples) fuzz::fail("result is not raw_samples");
            const std::vector<std::uint8_t> samples(raw_tape, raw_tape + raw_samples);
            const std::uint32_t rate = raw_sample_rate;
            raw_position = raw_samples;
            if (save_wav(out) != 0) fuzz::fail("save_wav failed");
            fuzz::with_tape_buffer(raw_samples + 64, [&] {
                const int again = load_wav(out);
                if (samples.size() != 1 && static_cast<std::size_t>(again) != samples.size())
                    fuzz::fail("reloaded sample count differs");
                if (raw_sample_rate != rate) fuzz::fail("reloaded rate differs");
                if (!samples.empty() && std::memcmp(raw_tape, samples.data(), samples.size()) != 0)
                    fuzz::fail("reloaded samples differ");
            });
        });
    }
    return 0;
}
