#include "fixture.h"

#include <vector>

#include "lynx/keyboard.h"
#include "lynx/machine.h"
#include "lynx/ports.h"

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

// A typed key stays down, frames and CheckKeys notwithstanding, until the
// machine reads its keyboard (its row and another: a tone that reads only the
// ESC row does not count); it goes up KEY_HOLD_FRAMES frames later and the
// next key may come once the machine has read it up for KEY_GAP_FRAMES.
TEST(Keyboard, ATypedKeyWaitsUntilTheMachineReadsItsKeyboard)
{
    reset_machine_state(0);
    constexpr word q_row = key_row_port(2);
    auto frames_until_change = [](int most) {
        for (int f = 1; f <= most; ++f) {
            const bool up = keyboard_frame_end();
            if (up || !typing_key()) return f;
        }
        return 0;
    };
    pump_key('q');
    EXPECT_TRUE(typing_key());
    EXPECT_EQ(frames_until_change(50), 0);
    CheckKeys();
    EXPECT_EQ(z80ports_in[q_row], 0xFD);
    inp(q_row); // its row alone
    EXPECT_EQ(frames_until_change(50), 0);
    inp(key_row_port(0));
    EXPECT_EQ(frames_until_change(50), KEY_HOLD_FRAMES);
    EXPECT_EQ(z80ports_in[q_row], 0xFF);
    EXPECT_TRUE(typing_key());
    EXPECT_EQ(frames_until_change(50), 0);
    inp(q_row);
    inp(key_row_port(5));
    EXPECT_EQ(frames_until_change(50), KEY_GAP_FRAMES);
    EXPECT_FALSE(typing_key());
}

TEST(Keyboard, AShiftedKeyGoesDownAFrameAfterItsShift)
{
    reset_machine_state(0);
    pump_key('!'); // row 0: bit 0 and SHIFT, bit 7
    EXPECT_EQ(z80ports_in[key_row_port(0)], 0x7F);
    EXPECT_FALSE(keyboard_frame_end());
    EXPECT_EQ(z80ports_in[key_row_port(0)], 0x7E);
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
