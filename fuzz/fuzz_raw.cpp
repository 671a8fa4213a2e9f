// load_raw into tape buffers of exactly the size the code is told, one that
// holds the file and one that it overfills.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_util.h"
#include "tape/rawfiles.h"
#include "tape/rawtape.h"

namespace {

// Points the tape at a buffer of exactly `len` bytes for one call.
template <typename Fn>
void with_buffer(std::size_t len, Fn fn)
{
    auto buf = std::make_unique<std::uint8_t[]>(len);
    std::uint8_t* const old_tape = raw_tape;
    const std::uint32_t old_len = raw_buflen;
    raw_tape = buf.get();
    raw_buflen = static_cast<std::uint32_t>(len);
    fn();
    raw_tape = old_tape;
    raw_buflen = old_len;
}

} // namespace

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
        with_buffer(len, [&] {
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
