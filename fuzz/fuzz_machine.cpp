// The whole machine: a ROM image from the input, built into "CURRENT.ROM"
// through a ROM set like any other, then a few frames with keys typed between
// them. The processor runs whatever the bytes say, with every model, hardware
// type and tape mode.
// Input: machine, hardware type, speed, tape mode and tape operation, frame
// count, the keys as a piece, then the ROM image (repeated to 64 KiB).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "fuzz/fuzz_util.h"
#include "lynx/keyboard.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "rom/rom.h"
#include "tape/rawtape.h"
#include "tape/tap.h"
#include "z80/z80.h"

namespace {

constexpr int MAX_KEYS = 2;
constexpr std::int32_t MAX_VBLANK = 2000; // keeps a held key cheap

const char* const PART_NAMES[ROMSET_PARTS] = {"m0.rom", "m1.rom", "m2.rom", "m3.rom",
                                             "m4.rom", "m5.rom", "m6.rom", "m7.rom"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_private_dir("machine");
    init_ROMsets();
    set_reinitialise_hook(initialise_Lynx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clear_dir();
    fuzz::Reader in({data, size});
    const int mc = in.byte() % ROMSET_COUNT;
    const std::uint8_t hw = in.byte() % 8;
    const int speed = in.byte() % 4;
    const std::uint8_t tape = in.byte();
    const int frames = 1 + in.byte() % 3;
    const auto keys = in.piece();
    const auto image = in.rest();

    std::vector<std::uint8_t> rom(BANK_SIZE, 0xFF);
    for (std::size_t a = 0; a < rom.size() && !image.empty(); ++a) rom[a] = image[a % image.size()];
    for (int p = 0; p < ROMSET_PARTS; ++p) {
        fuzz::write_file(PART_NAMES[p], std::span<const std::uint8_t>(rom).subspan(p * ROM_PART_SIZE, ROM_PART_SIZE));
        auto& slot = romset_files[static_cast<std::size_t>(mc * ROMSET_PARTS + p)];
        slot.fill('\0');
        std::snprintf(slot.data(), slot.size(), "%s", PART_NAMES[p]);
    }
    romset_hwtypes[static_cast<std::size_t>(mc)] = hw;

    std::srand(1); // the refresh register starts the same for the same input
    tape_mode = tape & 3;
    tape_override = TapeOverride::Auto;
    tape_operation = TapeOperation::Idle;
    mc_type = mc;
    reset_run_end(); // the last input's end of input or refused ROM
    initialise_Lynx();
    set_speed(speed);
    if (emu_cycles > MAX_VBLANK) emu_cycles = MAX_VBLANK;
    if (tape & 0x04) start_tape_play();
    if (tape & 0x08) start_tape_record();
    if (tape & 0x10) force_raw_rec();

    run_emu = 1;
    finish_emu = 0;
    scanline = 0;
    std::size_t next_key = 0;
    for (int f = 0; f < frames; ++f) {
        // Whole frames as the front end runs them, and now and then by steps.
        if (f % 4 == 3) {
            for (int s = 0; s < SCANLINES_PER_FRAME; ++s) frame_step();
        } else {
            frame_run();
        }
        if (next_key < keys.size() && next_key < MAX_KEYS) {
            const char c = static_cast<char>(keys[next_key++]);
            if (c != 'O') frame_console_key(c); // 'O' ends the program by design
        }
    }
    stop_tape();
    force_raw_auto();
    return 0;
}
