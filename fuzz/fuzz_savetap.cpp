// save_lynx_tap with hostile memory: the SAVE name at DE and the BASIC start
// and end variables come from the input. A file it writes must load back.
// Input: DE, name bytes (placed at DE), start, end, program bytes (at start).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace {

void put_word(word at, word v)
{
    bank1[at] = static_cast<byte>(v);
    bank1[static_cast<word>(at + 1)] = static_cast<byte>(v >> 8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("savetap");
    emu_cycles = 0;
    hw_type = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clear_dir();
    fuzz::Reader in({data, size});
    const word de = in.word();
    const auto name = in.piece();
    const word start = in.word();
    const word end = in.word();
    const auto prog = in.rest();

    bank0.fill(0x00);
    bank1.fill(0x00);
    for (std::size_t k = 0; k < prog.size(); ++k) bank1[static_cast<word>(start + k)] = prog[k];
    for (std::size_t k = 0; k < name.size(); ++k) bank1[static_cast<word>(de + k)] = name[k];
    put_word(0x61FA, start);
    put_word(0x61FC, end);
    z80_reset();
    z80_set_reg(Z80_REG_DE, de);

    if (save_lynx_tap() != 1) fuzz::fail("save_lynx_tap must always answer 1");
    if (z80_get_reg(Z80_REG_PC) != 0x0C59) fuzz::fail("save did not resume behind the ROM routine");

    // At most one file, named "<name>.TAP", in this directory and nowhere else.
    std::vector<std::filesystem::path> written;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::work_dir())) written.push_back(e.path());
    if (written.size() > 1) fuzz::fail("SAVE wrote more than one file");
    if (written.empty()) return 0;
    const auto file = fuzz::read_file(written[0]);
    const std::size_t length = static_cast<std::size_t>(end) - start + 1;
    const std::size_t n = written[0].filename().string().size() - 4; // less ".TAP"
    if (file.size() != n + length + 9) fuzz::fail("saved TAP has the wrong size");

    // Load it back over a cleared bank at the same BASIC start.
    const Bank saved = bank1;
    bank1.fill(0x00);
    put_word(0x61FA, start);
    auto desc = std::make_unique<char[]>(TAP_DESC_SIZE);
    if (load_lynx_tap(written[0].c_str(), desc.get(), 0) != 1) fuzz::fail("a saved TAP did not load");
    if (!std::equal(saved.begin() + start, saved.begin() + start + static_cast<std::ptrdiff_t>(length),
                    bank1.begin() + start))
        fuzz::fail("the program did not come back");
    if ((bank1[0x61FC] | bank1[0x61FD] << 8) != end) fuzz::fail("the BASIC end did not come back");
    return 0;
}
