// The cassette as the port map sees it. The motor relay, the deck's state and
// the level under the play head live here, below the tape code, so that the
// port map and the models read and set them directly; the raw tape engine
// (tape/rawtape.h) owns what they mean.
//
// What the ports ask of the deck above them goes through hooks that the frame
// installs when it builds the machine: the save trap (OUT to port 0x93) and
// the raw tape engine's steps. A hook not installed does nothing.
#pragma once

#include <cstdint>

enum class TapeOperation : std::uint8_t { Idle = 0, Playing = 1, Recording = 2 };
// Auto: the motor decides; the others are a front end's hand on the deck.
enum class TapeOverride : int { Auto = 0, Stop = 1, Play = 2, Record = 3 };

extern std::uint32_t raw_motor;     // 1 = cassette motor on
extern TapeOperation tape_operation;
extern TapeOverride tape_override;
extern std::uint8_t tape_level;     // the sample under the play head; 0 when stopped
extern std::uint8_t raw_threshold;  // the input bit reads 1 at or below this level

// A forced play or record keeps the engine stepping on every IN.
inline bool tape_forced_running()
{
    return tape_override == TapeOverride::Play || tape_override == TapeOverride::Record;
}

// What the tape does, a forced play or record included.
inline TapeOperation tape_running()
{
    if (tape_override == TapeOverride::Play) return TapeOperation::Playing;
    if (tape_override == TapeOverride::Record) return TapeOperation::Recording;
    return tape_operation;
}

struct CassetteHooks {
    void (*save_trap)() = nullptr;    // the patched ROM save routine's OUT to port 0x93
    void (*start_play)() = nullptr;
    void (*start_record)() = nullptr;
    void (*step)() = nullptr;         // one step of the raw tape engine
    void (*stop)() = nullptr;         // the motor switched off
};
void set_cassette_hooks(const CassetteHooks& hooks);

void cassette_save_trap();
void cassette_start_play();
void cassette_start_record();
void cassette_step();
void cassette_stop();

// The motor, the operation, the override, the level and the threshold as the
// program starts.
void reset_cassette_state();
