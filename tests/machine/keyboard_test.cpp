#include "fixture.h"

#include <vector>

#include "lynx/keyboard.h"
#include "lynx/machine.h"

namespace {

struct KeyCase {
    char c;
    std::vector<std::pair<int, int>> pressed; // (row, bit)
};

class CharacterKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CharacterKeys, PressExactlyTheirKeys)
{
    reset_machine_state(0);
    const KeyCase& k = GetParam();
    EXPECT_EQ(press_key_for(k.c), !k.pressed.empty());
    std::array<byte, KEY_ROWS> expected;
    expected.fill(0xFF);
    for (auto [row, bit] : k.pressed) expected[row] &= static_cast<byte>(~(1 << bit));
    for (int row = 0; row < KEY_ROWS; ++row)
        EXPECT_EQ(z80ports_in[key_row_port(row)], expected[row]) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(
    Map, CharacterKeys,
    ::testing::Values(KeyCase{'A', {{2, 5}}}, KeyCase{'a', {{2, 5}}}, KeyCase{'!', {{0, 0}, {0, 7}}},
                      KeyCase{'"', {{2, 0}, {0, 7}}}, KeyCase{'\\', {{8, 1}, {0, 7}}}, KeyCase{'@', {{8, 1}}},
                      KeyCase{'*', {{8, 5}, {0, 7}}}, KeyCase{':', {{8, 5}}}, KeyCase{' ', {{4, 3}}},
                      KeyCase{'0', {{7, 0}}}, KeyCase{'o', {{6, 2}}}, KeyCase{']', {{9, 1}}},
                      KeyCase{8, {{9, 0}}}, KeyCase{13, {{9, 3}}}, KeyCase{27, {{0, 6}}}, KeyCase{'^', {}},
                      KeyCase{'~', {}}, KeyCase{10, {}}, KeyCase{static_cast<char>(0xC1), {}}));

TEST(Keyboard, PumpKeyReturnsWithTheMatrixReleased)
{
    reset_machine_state(0);
    bank0.fill(0x00); // a ROM of NOPs to run through
    const auto saved = emu_cycles;
    emu_cycles = 100;
    pump_key('q');
    pump_string("");
    emu_cycles = saved;
    for (int row = 0; row < KEY_ROWS; ++row) EXPECT_EQ(z80ports_in[key_row_port(row)], 0xFF);
}

// Headless, SDL reports no key held: CheckKeys only releases the matrix.
TEST(Keyboard, CheckKeysWithoutSdlReleasesTheMatrix)
{
    reset_machine_state(0);
    press_key_for('!');
    z80ports_in[0x0A80] = 0x00; // outside the matrix: left alone
    CheckKeys();
    for (int row = 0; row < KEY_ROWS; ++row) EXPECT_EQ(z80ports_in[key_row_port(row)], 0xFF);
    EXPECT_EQ(z80ports_in[0x0A80], 0x00);
}

int reinitialised = 0;

TEST(Keyboard, ReinitialiseGoesThroughTheRegisteredHook)
{
    set_reinitialise_hook(nullptr);
    lynx_reinitialise(); // nothing registered: nothing happens
    set_reinitialise_hook([] { ++reinitialised; });
    lynx_reinitialise();
    set_reinitialise_hook(nullptr);
    EXPECT_EQ(reinitialised, 1);
}

} // namespace
