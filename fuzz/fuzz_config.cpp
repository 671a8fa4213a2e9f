// "VORNCONF.CFG" through loadconfigfile: every key found goes to its setter,
// and the speed and machine setters rebuild the machine and rewrite the file.
#include <cstdint>

#include "frame/config.h"
#include "frame/frame.h"
#include "fuzz/fuzz_machine.h"
#include "lynx/memory.h"
#include "rom/rom.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("config");
    fuzz::make_default_parts(0x00);
    init_ROMsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    emu_speed = 2;
    mc_type = 0;
    fuzz::write_file("VORNCONF.CFG", {data, size});
    if (loadconfigfile() != 1) fuzz::fail("loadconfigfile did not read an existing file");
    // The setters refuse out-of-range values, so the settings stay usable.
    if (emu_speed < 0 || emu_speed > 9) fuzz::fail("emu_speed out of range");
    if (mc_type < 0 || mc_type > 7) fuzz::fail("mc_type out of range");
    return 0;
}
