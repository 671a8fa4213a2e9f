// Each machine described once. A hardware type (hw_type: 48K, 96K, 128K, two
// more that decode like the 128K, a flat 64 KiB machine) has one record: its
// memory decode, its model family (latch ports, display, cassette motor, key
// rate), the ROM tape traps of its firmware, the raw tape engine's speeds and
// level scaling, and its cycle budgets. A machine type (mc_type, the ROM set
// index) adds what its firmware needs from the console.
//
// hw_type and mc_type stay plain integers, as the ROM sets and VORNCONF.CFG
// hold them; the records are looked up from them, so a machine built from a
// ROM set, a snapshot or a test that sets hw_type always gets the record that
// goes with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "z80/z80.h"

extern int hw_type; // 0 = 48K, 1 = 96K, 2 = 128K, 3 and 4 decode as 128K, 5 = flat
extern int mc_type; // selected machine: the ROM set index 0..7

enum class HwType : int {
    Lynx48 = 0,
    Lynx96 = 1,
    Lynx128 = 2,
    Like128a = 3, // decode like the 128K; no latches or model of their own
    Like128b = 4,
    Flat = 5,     // 64 KiB of bank0, the low 16 KiB read-only
    Other = 6,    // any other number: decodes like the 48K, has nothing else
};

// Which rules resolve a memory access (memory.h).
enum class MemoryDecode : std::uint8_t { Lynx48, Lynx96, Lynx128, Flat };

// How the video latch sets the display flags.
enum class VideoFlags : std::uint8_t {
    Planes,   // 48K/96K: bits 2 and 3 show bank 2 and bank 3, bit 4 the alternative green
    AllBanks, // 128K: bit 5 clear shows the video memory, bit 4 the alternative green
};

// One ROM byte run the tape traps rewrite: the bytes trapped mode writes and
// the firmware's own, written back for any other tape mode.
struct RomPatch {
    word address;
    std::array<byte, 9> patched;
    std::array<byte, 9> restored;
    std::size_t length;
};

struct LynxModel {
    HwType type;
    const char* name;
    MemoryDecode decode;

    // The model family (models.h); null for the types without latches,
    // memory initialisation or key-rate update.
    void (*initmem)() = nullptr;
    void (*outp)(word port, byte value) = nullptr;
    void (*bank_latch)(byte value) = nullptr;
    void (*vid_latch)(byte value) = nullptr;
    void (*update_keyrate)() = nullptr;
    byte (*getpixel)(word byte_offset, byte bit) = nullptr;

    // What the family members read. The bank latch answers this low port
    // byte, and also every port that has all bits of bank_latch_mask set
    // (0: no such alias).
    byte bank_latch_port = 0;
    word bank_latch_mask = 0;
    byte video_latch_port = 0;
    bool cassette_motor = false; // video latch bit 1 drives the cassette motor
    VideoFlags video_flags = VideoFlags::Planes;
    // Key-rate variable: base value at the lowest speeds; the 128K writes it
    // only once its ROM has put something at bank2[0].
    unsigned keyrate_base = 0;
    bool keyrate_waits_for_bank2 = false;
    unsigned* new_keyval = nullptr; // this model's last key-rate value

    // ROM tape traps of the firmware, and the jump-to-self loops among them
    // in which a trapped load waits.
    std::span<const RomPatch> tape_traps{};
    std::span<const word> tape_load_loops{};

    // Raw tape engine: cycles between samples at 22050 Hz, and the sample
    // recorded for a level written to port 0x84 (level * mul + add, mod 256).
    // Every type but the 48K and 96K counts as the 128K here.
    std::uint32_t tape_play_cycles = 114;
    std::uint32_t tape_record_cycles = 158;
    byte sound_level_mul = 8;
    byte sound_level_add = 0x80;

    // Cycle budgets at 100 % speed (0: none of its own, keep those in force).
    std::int32_t scanline_cycles = 0;
    std::int32_t lineblank_cycles = 0;
    std::int32_t vblank_cycles = 0;
};

constexpr std::size_t HW_TYPE_RECORDS = 7;
extern const std::array<LynxModel, HW_TYPE_RECORDS> lynx_models;

constexpr HwType hw_type_of(int hw)
{
    return hw >= 0 && hw <= 5 ? static_cast<HwType>(hw) : HwType::Other;
}

inline const LynxModel& lynx_model(HwType t)
{
    return lynx_models[static_cast<std::size_t>(t)];
}

inline const LynxModel& lynx_model_for(int hw)
{
    return lynx_model(hw_type_of(hw));
}

// The record of the machine in force.
inline const LynxModel& lynx_model()
{
    return lynx_model_for(hw_type);
}

// The sample (or sound level) for a value written to port 0x84.
inline byte sound_level(const LynxModel& m, byte port84)
{
    return static_cast<byte>(port84 * m.sound_level_mul + m.sound_level_add);
}

// What a machine type's firmware needs from the console.
enum class ConsoleEcho : std::uint8_t {
    TwoBackspaces, // the ROM echoes a typed key twice more than a terminal would
    EraseOnBackspace,
};

struct LynxMachine {
    // Where the ROM's character-output routine starts (-1: nothing patched).
    std::int32_t console_out_at;
    ConsoleEcho echo;
};

constexpr int MACHINE_TYPES = 8;
// mc_type 0..7; any other number has nothing patched.
const LynxMachine& lynx_machine_for(int mc);
