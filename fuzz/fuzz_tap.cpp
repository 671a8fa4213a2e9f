// load_lynx_tap on one file, read as both tape types (with and without the
// quoted name), with the BASIC start low and near the top of memory.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_util.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "tape/tap.h"
#include "z80/z80.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("tap");
    // The loader types MLOAD first; budgets of zero keep that cheap.
    emu_cycles = 0;
    hw_type = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("in.tap", {data, size});
    for (int tape_type : {0, 1}) {
        for (word basic_start : {word{0x694D}, word{0xFFF0}}) {
            bank0.fill(0x00);
            bank1.fill(0x00);
            bank1[0x61FA] = static_cast<byte>(basic_start);
            bank1[0x61FB] = static_cast<byte>(basic_start >> 8);
            z80_reset();
            // Exactly the room the loader promises to stay within.
            auto desc = std::make_unique<char[]>(TAP_DESC_SIZE);
            const int ok = load_lynx_tap("in.tap", desc.get(), tape_type);
            if (ok == 1 && std::memchr(desc.get(), '\0', TAP_DESC_SIZE) == nullptr)
                fuzz::fail("description not terminated");
            if (ok == 1 && z80_get_reg(Z80_REG_PC) == 0) fuzz::fail("loaded without setting PC");
        }
    }
    return 0;
}
