#include "lynx/cassette.h"

std::uint32_t raw_motor = 0;
TapeOperation tape_operation = TapeOperation::Idle;
TapeOverride tape_override = TapeOverride::Auto;
std::uint8_t tape_level = 0;
std::uint8_t raw_threshold = 0x70;

namespace {
CassetteHooks hooks;

void call(void (*fn)())
{
    if (fn != nullptr) fn();
}
} // namespace

void set_cassette_hooks(const CassetteHooks& h)
{
    hooks = h;
}

void cassette_save_trap() { call(hooks.save_trap); }
void cassette_start_play() { call(hooks.start_play); }
void cassette_start_record() { call(hooks.start_record); }
void cassette_step() { call(hooks.step); }
void cassette_stop() { call(hooks.stop); }
