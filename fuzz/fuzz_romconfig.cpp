// "VORNROM.CFG" through loadROMconfigfile, then the set the file may have
// changed is built into "CURRENT.ROM" and loaded: the names come from the file.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "lynx/memory.h"
#include "rom/rom.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("romconfig");
    fuzz::make_default_parts(0x00);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("VORNROM.CFG", {data, size});
    init_ROMsets();
    if (loadROMconfigfile() != 1) fuzz::fail("loadROMconfigfile did not read an existing file");
    for (const auto& slot : romset_files)
        if (std::memchr(slot.data(), '\0', slot.size()) == nullptr) fuzz::fail("ROM name without its zero");
    for (std::uint8_t hw : romset_hwtypes)
        if (hw > 7) fuzz::fail("hardware type out of range");

    const int set = static_cast<int>(size % ROMSET_COUNT);
    mc_type = set;
    load_romset(set);
    load_lynx_rom();

    saveROMconfigfile();
    init_ROMsets();
    if (loadROMconfigfile() != 1) fuzz::fail("the written VORNROM.CFG did not read back");
    return 0;
}
