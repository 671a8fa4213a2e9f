// load_raw into tape buffers of exactly the size the code is told, one that
// holds the file and one that it overfills.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_tape.h"
#include "fuzz/fuzz_util.h"
#include "tape/rawfiles.h"
#include "tape/rawtape.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("raw");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("in.raw", {data, size});
    char name[] = "in.raw";
    for (std::size_t len : {size + 1, size / 2 + 1}) {
        fuzz::with_tape_buffer(len, [&] {
            raw_position = 7;
            const int got = load_raw(name);
            const std::size_t want = std::min(size, len);
            if (static_cast<std::size_t>(got) != want || raw_samples != want) fuzz::fail("wrong sample count");
            if (raw_position != 0) fuzz::fail("not rewound");
            if (want > 0 && std::memcmp(raw_tape, data, want) != 0) fuzz::fail("samples differ from the file");
        });
    }
    return 0;
}
