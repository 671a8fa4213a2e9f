/*
 * Holds the two selector integers and the constant tables they index: one LynxModel record per
 * hardware type, the ROM tape-trap patch runs and their wait loops shared by the types that use
 * them, and one console record per machine type. lynx_model() in model.h picks a record by
 * hw_type, and lynx_machine_for() picks one by mc_type. Nothing here changes after start-up except
 * the two integers, so a new machine only needs them set before the tables are read.
 */
#include "lynx/model.h"

#include "lynx/models.h"

// Starts at 0, so the 48K record is in force until something sets another type.
int hw_type = 0;
// Starts at 0, so the first ROM set's console record is in force by default.
int mc_type = 0;

namespace {

// 48K and 96K ROMs: the load routines return at once or spin, and the save
// routine ends in OUT (C),A with BC = 0x0093.
constexpr RomPatch traps_4896[] = {
    {0x0D67, {0xED, 0x00, 0xC9}, {0xF5, 0xE5, 0xD5}, 3},
    {0x0B65, {0xC9}, {0xC5}, 1},
    {0x0CD4, {0xC3, 0xD4, 0x0C}, {0x01, 0x80, 0x00}, 3},
    {0x0C95, {0xC3, 0x95, 0x0C}, {0xCD, 0x65, 0x0B}, 3},
    {0x3F62, {0xC3, 0x62, 0x3F}, {0x2A, 0xEE, 0x61}, 3},
    {0x0BCB, {0x20, 0xF4, 0x01, 0x93, 0x00, 0xED, 0x79, 0x00, 0x00},
     {0xCD, 0xB4, 0x0B, 0x13, 0x1A, 0x21, 0x00, 0x00, 0xE5}, 9},
};
// Each address here is also the address of one of the traps above, so a trapped load that waits
// does so inside a patched run.
constexpr word load_loops_4896[] = {0x0CD4, 0x0C95, 0x3F62};

// 128K ROMs (and the types that decode like them).
constexpr RomPatch traps_128[] = {
    {0x0D3D, {0xED, 0x00, 0xC9}, {0xF5, 0xE5, 0xD5}, 3},
    {0x0B65, {0xC9}, {0xC5}, 1},
    {0x0D76, {0xED, 0x01, 0xC9}, {0x01, 0x80, 0x00}, 3},
    {0x0C92, {0xC3, 0x92, 0x0C}, {0x2A, 0xFA, 0x61}, 3},
    {0x5F2A, {0xC3, 0x2A, 0x5F}, {0x2A, 0xEE, 0x61}, 3},
    {0x0BCB, {0x20, 0xF4, 0x01, 0x93, 0x00, 0xED, 0x79, 0x00, 0x00},
     {0xCD, 0xB4, 0x0B, 0x13, 0x1A, 0xCD, 0xA6, 0x62, 0xC3}, 9},
};
// Both addresses also begin entries of traps_128; the 128K needs one loop fewer than the 48K/96K.
constexpr word load_loops_128[] = {0x0C92, 0x5F2A};

} // namespace

// Records must stay in HwType order, since lynx_model() indexes this array by the enum's value.
// Types 3 to 6 leave the family pointers null, so they have no latch, initmem or key-rate
// handlers. They also take the 128K tape speeds and sound scaling from the field defaults, and a 0
// cycle budget keeps the one already in force. Flat and Other also have no tape traps.
constinit const std::array<LynxModel, HW_TYPE_RECORDS> lynx_models = {{
    {.type = HwType::Lynx48, .name = "48K", .decode = MemoryDecode::Lynx48,
     .initmem = initmem48k, .outp = outp_48, .bank_latch = bank_latch48k, .vid_latch = vid_latch48k,
     .update_keyrate = update_keyrate48K, .getpixel = getpixel_48,
     .bank_latch_port = 0x7F, .bank_latch_mask = 0x207F, .video_latch_port = 0x80,
     .cassette_motor = false, .video_flags = VideoFlags::Planes,
     .keyrate_base = 0x0800, .keyrate_waits_for_bank2 = false, .new_keyval = &model48k::new_keyval,
     .tape_traps = traps_4896, .tape_load_loops = load_loops_4896,
     .tape_play_cycles = 20, .tape_record_cycles = 128, .sound_level_mul = 4, .sound_level_add = 0,
     .scanline_cycles = 256, .lineblank_cycles = 88, .vblank_cycles = 13600},
    {.type = HwType::Lynx96, .name = "96K", .decode = MemoryDecode::Lynx96,
     .initmem = initmem96k, .outp = outp_96, .bank_latch = bank_latch96k, .vid_latch = vid_latch96k,
     .update_keyrate = update_keyrate96K, .getpixel = getpixel_96,
     .bank_latch_port = 0x7F, .bank_latch_mask = 0x207F, .video_latch_port = 0x80,
     .cassette_motor = true, .video_flags = VideoFlags::Planes,
     .keyrate_base = 0x0800, .keyrate_waits_for_bank2 = false, .new_keyval = &model96k::new_keyval,
     .tape_traps = traps_4896, .tape_load_loops = load_loops_4896,
     .tape_play_cycles = 20, .tape_record_cycles = 128, .sound_level_mul = 4, .sound_level_add = 0,
     .scanline_cycles = 256, .lineblank_cycles = 88, .vblank_cycles = 13600},
    // The 128K moved its bank latch to 0x82; 0x7F is nothing there.
    {.type = HwType::Lynx128, .name = "128K", .decode = MemoryDecode::Lynx128,
     .initmem = initmem128k, .outp = outp_128, .bank_latch = bank_latch128k, .vid_latch = vid_latch128k,
     .update_keyrate = update_keyrate128K, .getpixel = getpixel_128,
     .bank_latch_port = 0x82, .bank_latch_mask = 0, .video_latch_port = 0x80,
     .cassette_motor = false, .video_flags = VideoFlags::AllBanks,
     .keyrate_base = 0x0C00, .keyrate_waits_for_bank2 = true, .new_keyval = &model128k::new_keyval,
     .tape_traps = traps_128, .tape_load_loops = load_loops_128,
     .tape_play_cycles = 114, .tape_record_cycles = 158, .sound_level_mul = 8, .sound_level_add = 0x80,
     .scanline_cycles = 384, .lineblank_cycles = 132, .vblank_cycles = 20400},
    {.type = HwType::Like128a, .name = "type 3", .decode = MemoryDecode::Lynx128,
     .tape_traps = traps_128, .tape_load_loops = load_loops_128},
    {.type = HwType::Like128b, .name = "type 4", .decode = MemoryDecode::Lynx128,
     .tape_traps = traps_128, .tape_load_loops = load_loops_128},
    {.type = HwType::Flat, .name = "flat", .decode = MemoryDecode::Flat},
    {.type = HwType::Other, .name = "other", .decode = MemoryDecode::Lynx48},
}};

namespace {
// Where each ROM set's firmware prints from: the 48K/96K ROMs (and their
// disk sets) at 0x203C, the 128K's at 0x3D26. Set 4 pairs the 128K ROM with
// the 96K's patch point, as the ROM set table always has.
constexpr std::array<LynxMachine, MACHINE_TYPES> lynx_machines = {{
    {0x203C, ConsoleEcho::TwoBackspaces},
    {0x203C, ConsoleEcho::TwoBackspaces},
    {0x3D26, ConsoleEcho::EraseOnBackspace},
    {0x203C, ConsoleEcho::TwoBackspaces},
    {0x203C, ConsoleEcho::TwoBackspaces},
    {0x3D26, ConsoleEcho::EraseOnBackspace},
    {-1, ConsoleEcho::EraseOnBackspace},
    {-1, ConsoleEcho::EraseOnBackspace},
}};
// Returned for any mc_type outside 0..7; entries 6 and 7 of the table hold the same values.
constexpr LynxMachine unknown_machine{-1, ConsoleEcho::EraseOnBackspace};
} // namespace

const LynxMachine& lynx_machine_for(int mc)
{
    // Bounds are checked before the cast, so a negative number never becomes a huge index. For
    // example, 2 gives {0x3D26, EraseOnBackspace}, while 8 or -1 gives unknown_machine.
    return mc >= 0 && mc < MACHINE_TYPES ? lynx_machines[static_cast<std::size_t>(mc)] : unknown_machine;
}
