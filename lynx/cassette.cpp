/*
 * Keeps the cassette's global state, with the start values held in one constant so that
 * reset_cassette_state puts back exactly what the globals begin with. It also passes the five
 * cassette events on to hooks installed by set_cassette_hooks; an event whose hook is null does
 * nothing.
 */
#include "lynx/cassette.h"

namespace {
// The cassette's state as the program starts, written once.
struct CassetteStart {
    std::uint32_t raw_motor = 0;
    TapeOperation tape_operation = TapeOperation::Idle;
    TapeOverride tape_override = TapeOverride::Auto;
    std::uint8_t tape_level = 0;
    std::uint8_t raw_threshold = 0x70;
};
constexpr CassetteStart CASSETTE_START{};
} // namespace

std::uint32_t raw_motor = CASSETTE_START.raw_motor;
TapeOperation tape_operation = CASSETTE_START.tape_operation;
TapeOverride tape_override = CASSETTE_START.tape_override;
std::uint8_t tape_level = CASSETTE_START.tape_level;
std::uint8_t raw_threshold = CASSETTE_START.raw_threshold;

// Each global is set again from CASSETTE_START, so a field added there must be restored here as
// well.
void reset_cassette_state()
{
    raw_motor = CASSETTE_START.raw_motor;
    tape_operation = CASSETTE_START.tape_operation;
    tape_override = CASSETTE_START.tape_override;
    tape_level = CASSETTE_START.tape_level;
    raw_threshold = CASSETTE_START.raw_threshold;
}

namespace {
CassetteHooks hooks;

void call(void (*fn)())
{
    if (fn != nullptr) fn();
}
} // namespace

void set_cassette_hooks(const CassetteHooks& h)
{
    // Copied whole, so a later call replaces every hook, and a null one silences its event.
    hooks = h;
}

void cassette_save_trap() { call(hooks.save_trap); }
void cassette_start_play() { call(hooks.start_play); }
void cassette_start_record() { call(hooks.start_record); }
void cassette_step() { call(hooks.step); }
void cassette_stop() { call(hooks.stop); }
