// load_LSF, then the machine runs from the loaded registers (any IM, any
// latch values) and the state must survive a save and load unchanged. The
// tag a session's snapshot carries is read from every input, and a tag
// written must read back the same.
#include <cstdint>
#include <vector>

#include "frame/frame.h"
#include "fuzz/fuzz_machine.h"
#include "lynx/memory.h"
#include "lynx/models.h"
#include "lynx/ports.h"
#include "rom/rom.h"
#include "tape/lsf.h"
#include "z80/z80.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("lsf");
    fuzz::make_default_parts(0x00);
    init_ROMsets();
    mc_type = 0;
    initialise_Lynx();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every input starts from the same machine: a short snapshot leaves
    // banks as they were.
    for (Bank* b : {&bank1, &bank2, &bank3, &bank4}) b->fill(0x00);
    clearports();
    hw_type = static_cast<int>(size % 3);
    initmem();
    z80_reset();
    const LsfTag tag = lsf_tag({data, size});
    if (tag.machine > 7 || tag.line.size() > LSF_TAG_LINE_MAX) fuzz::fail("a tag out of range was taken");
    fuzz::write_file("in.lsf", {data, size});
    char name[] = "in.lsf";
    if (load_LSF(name) != 1) return 0;

    const std::vector<std::uint8_t> first = lsf_encode();
    if (!lsf_apply(first).empty()) fuzz::fail("a snapshot of the machine was refused");
    if (lsf_encode() != first) fuzz::fail("save and load changed the machine");
    if (tag.machine >= 0) {
        const LsfTag again = lsf_tag(lsf_encode_tagged(tag));
        if (again.machine != tag.machine || again.line != tag.line) fuzz::fail("a tag did not read back");
    }

    z80_raise_IRQ(0xFF);
    z80_lower_IRQ();
    z80_emulate(2000);
    return 0;
}
