/*
 * Tests the port map of the emulated Lynx. Bytes written to port 0x94 become console text, IN
 * reads fold most port addresses onto a shared table, and port 0x80 and the bank latch port act
 * differently for each hardware type. Each test first calls reset_machine_state with a hardware
 * type. It then sets globals such as raw_motor, speaker_enable or tape_override directly before
 * the port calls, so the order of those assignments decides which branch a port event takes.
 * Cassette tests see the tape deck only through the hooks set with set_cassette_hooks, or through
 * tape_operation.
 */
#include "fixture.h"

#include "lynx/keyboard.h"
#include "lynx/machine.h"

namespace {

// One console case: the Lynx codes sent to port 0x94 in order, and the exact stdout they must
// produce.
struct ConsoleCase {
    std::vector<byte> lynx;
    std::string shown;
};

class SerialConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(SerialConsole, TranslatesLynxCodes)
{
    reset_machine_state(0);
    const ConsoleCase& c = GetParam();
    // Every byte goes through outp in sequence, so a case also checks that each code is handled on
    // its own and that nothing is buffered between bytes.
    const std::string out = captured_stdout([&] {
        for (byte v : c.lynx) outp(0x94, v);
    });
    EXPECT_EQ(out, c.shown);
}

// CR and LF (13, 10) come out as "\n\r"; 243 to 246 spell LYNX; 127 and 128 pass through
// unchanged; the codes in the empty-string case print nothing; codes with no mapping each print
// their own "Unknown Character code" line.
INSTANTIATE_TEST_SUITE_P(
    Codes, SerialConsole,
    ::testing::Values(ConsoleCase{{'H', 'E', 'L', 'L', 'O', 13, 10}, "HELLO\n\r"},
                      ConsoleCase{{243, 244, 245, 246}, "LYNX"},
                      ConsoleCase{{19, 31, 22, 32}, "\n\n\b "},
                      ConsoleCase{{127, 128}, "\x7F\x80"},
                      ConsoleCase{{239, 248, 249}, "\xDB\xC9\xCA"},
                      ConsoleCase{{4, 7, 14, 15, 20, 21, 24, 25, 30, 247}, ""},
                      ConsoleCase{{129}, "Unknown Character code 129\n"},
                      ConsoleCase{{0, 255, 242}, "Unknown Character code 0\nUnknown Character code 255\n"
                                                 "Unknown Character code 242\n"}));

TEST(PortMap, InputFoldsUnlessBit13IsSet)
{
    reset_machine_state(0);
    // With nothing written, a port reads 0xFF whether its address is low, in the middle or at the
    // top.
    for (unsigned p : {0x0000u, 0x1234u, 0xFFFFu}) EXPECT_EQ(inp(static_cast<word>(p)), 0xFF);
    z80ports_in[0x0080] = 0x12;
    z80ports_in[0x0180] = 0x34;
    // The high bits are folded away: 0x1080 reads entry 0x0080, and 0xD180 reads entry 0x0180.
    EXPECT_EQ(inp(0x1080), 0x12);
    EXPECT_EQ(inp(0xD180), 0x34);
    EXPECT_EQ(inp(0x2080), 0xFF); // its own entry, which nothing writes
    // Z80_In goes through the same folding as inp.
    EXPECT_EQ(Z80_In(0x1080), 0x12);
}

TEST(PortMap, CassetteInputSamplesOnlyWithMotorOnAndSpeakerOff)
{
    reset_machine_state(0);
    // Sampling needs raw_motor 1 and speaker_enable 0, so the first IN below, with the speaker on,
    // must leave the deck Idle.
    raw_motor = 1;
    speaker_enable = 1;
    inp(0x0080);
    EXPECT_EQ(tape_operation, TapeOperation::Idle);
    speaker_enable = 0;
    inp(0x0380); // any keyboard row starts playback
    EXPECT_EQ(tape_operation, TapeOperation::Playing);
    // tape_level 0 <= threshold: the input bit reads 1
    z80ports_in[0x0080] = 0xFE;
    inp(0x0080);
    // Sampling rewrites only bit 0 of entry 0x0080, so 0xFE becomes 0xFF while the other bits are
    // kept.
    EXPECT_EQ(z80ports_in[0x0080], 0xFF);
    raw_threshold = 0;
    tape_level = 5; // tape_mode 0 keeps the engine from replacing it
    // A level of 5 is above threshold 0, so bit 0 now reads 0 and the entry stays at 0xFE.
    inp(0x0080);
    EXPECT_EQ(z80ports_in[0x0080], 0xFE);
}

TEST(PortMap, SoundPortStartsRecordingWhenMotorRuns)
{
    reset_machine_state(0);
    // A write to port 0x84 always stores sound_port, but it starts recording only once raw_motor
    // is set.
    outp(0x84, 0x21);
    EXPECT_EQ(sound_port, 0x21);
    EXPECT_EQ(tape_operation, TapeOperation::Idle);
    raw_motor = 1;
    outp(0x84, 0x22);
    EXPECT_EQ(tape_operation, TapeOperation::Recording);
}

// The port map reaches the tape code above it only through the hooks the
// frame installs: each port event calls its hook, and without hooks the
// ports do nothing upward (no file, no engine step).
TEST(PortMap, ReachesTheTapeDeckOnlyThroughItsHooks)
{
    // Static, so that the captureless hook lambdas can append to it.
    static std::string calls;
    calls.clear();
    reset_machine_state(1);
    // Each hook logs one letter. The start and stop hooks also set tape_operation, because later
    // port events branch on it.
    set_cassette_hooks({.save_trap = [] { calls += 'S'; },
                        .start_play = [] { calls += 'P'; tape_operation = TapeOperation::Playing; },
                        .start_record = [] { calls += 'R'; tape_operation = TapeOperation::Recording; },
                        .step = [] { calls += '.'; },
                        .stop = [] { calls += 'X'; tape_operation = TapeOperation::Idle; }});
    outp(0x93, 0);     // the save trap
    outp(0x80, 0x02);  // 96K: motor on
    inp(0x0080);       // cassette input: starts playing, one step
    inp(0x0080);       // one more step
    outp(0x80, 0x00);  // motor off
    outp(0x84, 0x10);  // idle, motor off: nothing
    raw_motor = 1;
    outp(0x84, 0x10);  // starts recording, one step
    tape_override = TapeOverride::Play;
    inp(0x0000);       // a forced play steps on every IN
    // Trace: S from port 0x93; P plus a step from the first IN; a step from the second; X at motor
    // off; nothing from 0x84 while idle with the motor off; R plus a step from recording; one step
    // from the forced play.
    EXPECT_EQ(calls, "SP..XR..");

    // With empty hooks, the same events must change neither PC nor tape_operation, and must log
    // nothing more.
    set_cassette_hooks({});
    tape_override = TapeOverride::Auto;
    tape_operation = TapeOperation::Idle;
    z80_set_reg(Z80_REG_PC, 0x1234);
    outp(0x93, 0);    // SAVE would have sent the ROM on behind its save routine
    inp(0x0080);
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0x1234);
    EXPECT_EQ(tape_operation, TapeOperation::Idle);
    EXPECT_EQ(calls, "SP..XR..");
    reset_machine_state(0);
}

TEST(PortMap, Port80IsSpeakerBitAndVideoLatchOnEveryModel)
{
    for (int hw : {0, 1, 2}) {
        reset_machine_state(hw);
        // Bit 0 of port 0x80 drives speaker_enable, and video_latch keeps the whole byte.
        outp(0x80, 0x01);
        EXPECT_EQ(speaker_enable, 1) << hw;
        EXPECT_EQ(video_latch, 0x01) << hw;
        Z80_Out(0x1280, 0x00); // only the low byte reaches the map
        EXPECT_EQ(speaker_enable, 0) << hw;
    }
}

TEST(PortMap, ClearportsResetsTablesAndLatches)
{
    reset_machine_state(1);
    z80ports_in[5] = 0;
    z80ports_out[5] = 7;
    bank_latch = 3;
    video_latch = 4;
    show_bank2 = 1;
    // clearports sets every input entry to 0xFF and every output entry to 0, and zeroes the bank
    // and video latches.
    clearports();
    EXPECT_EQ(z80ports_in[5], 0xFF);
    EXPECT_EQ(z80ports_out[5], 0);
    EXPECT_EQ(bank_latch, 0);
    EXPECT_EQ(video_latch, 0);
    EXPECT_EQ(show_bank2, 1); // display flags survive
}

TEST(PortMap, BitSetsAndClears)
{
    byte v = 0xF0;
    // bit(&v, n, value) sets or clears bit n only: 0xF0 with bit 0 set gives 0xF1, and then
    // clearing bit 7 gives 0x71.
    bit(&v, 0, 1);
    EXPECT_EQ(v, 0xF1);
    bit(&v, 7, 0);
    EXPECT_EQ(v, 0x71);
}

// Hardware type, port written, and whether the written 0x5A must end up in bank_latch.
struct LatchPortCase {
    int hw;
    word port;
    bool is_bank_latch;
};

class BankLatchPorts : public ::testing::TestWithParam<LatchPortCase> {};

TEST_P(BankLatchPorts, OnlyTheModelsOwnPort)
{
    const LatchPortCase& c = GetParam();
    reset_machine_state(c.hw);
    outp(c.port, 0x5A);
    EXPECT_EQ(bank_latch == 0x5A, c.is_bank_latch);
}

// Types 0 and 1 latch on 0x7F. Type 1 also latches on 0x207F and 0xFFFF, but not on 0x7E or 0x82.
// Type 2 latches only on 0x82, and type 3 latches on neither port.
INSTANTIATE_TEST_SUITE_P(Models, BankLatchPorts,
                         ::testing::Values(LatchPortCase{0, 0x7F, true}, LatchPortCase{1, 0x7F, true},
                                           LatchPortCase{1, 0x207F, true}, LatchPortCase{1, 0xFFFF, true},
                                           LatchPortCase{1, 0x007E, false}, LatchPortCase{1, 0x0082, false},
                                           LatchPortCase{2, 0x7F, false}, LatchPortCase{2, 0x82, true},
                                           LatchPortCase{3, 0x7F, false}, LatchPortCase{3, 0x82, false}));

TEST(Models, OnlyThe96kDrivesTheCassetteMotor)
{
    for (int hw : {0, 1, 2}) {
        reset_machine_state(hw);
        // Only type 1 turns raw_motor on through bit 1 of port 0x80, and only there does clearing
        // that bit stop a playing tape.
        outp(0x80, 0x02);
        EXPECT_EQ(raw_motor, hw == 1 ? 1u : 0u) << hw;
        tape_operation = TapeOperation::Playing;
        outp(0x80, 0x00);
        EXPECT_EQ(tape_operation, hw == 1 ? TapeOperation::Idle : TapeOperation::Playing) << hw;
    }
}

TEST(Models, LineBlankingRequestOncePerScanline)
{
    reset_machine_state(0);
    // Bit 6 raises Line_Blank again after it was cleared, so each write makes one request.
    outp(0x80, 0x40);
    EXPECT_EQ(Line_Blank, 1);
    Line_Blank = 0;
    outp(0x80, 0x40);
    EXPECT_EQ(Line_Blank, 1);
}

TEST(Models, DisplayFlagsAndPixels)
{
    reset_machine_state(1);
    // On type 1, 0x0C clears both show flags, so getpixel_96 reads 0 even with both banks full of
    // 0xFF.
    outp(0x80, 0x0C);
    EXPECT_EQ(show_bank2, 0);
    EXPECT_EQ(show_bank3, 0);
    bank2.fill(0xFF);
    bank3.fill(0xFF);
    EXPECT_EQ(getpixel_96(0x0123, 3), 0);

    outp(0x80, 0x10); // both banks shown, alternative green
    bank2.fill(0);
    bank3.fill(0);
    bank2[0xA000 + 5] = 0x01;
    bank2[0xC000 + 5] = 0x01;
    bank3[0xA000 + 5] = 0x01; // alternative green block
    // The same bytes read 7 with bit 4 set and 3 with it clear, so bit 4 brings in the bank3 byte
    // at 0xA000.
    EXPECT_EQ(getpixel_96(5, 0), 7);
    EXPECT_EQ(getpixel_48(0x2005, 0), 7); // offsets fold on 8 KiB
    outp(0x80, 0x00);
    EXPECT_EQ(getpixel_96(5, 0), 3);

    reset_machine_state(2);
    bank2[0x0010] = 0x80;
    bank2[0x8010] = 0x80;
    // On type 2, bit 5 hides pixel 7 of 0x10; with the bit clear, the two bank2 bytes at 0x0010
    // and 0x8010 give 5.
    outp(0x80, 0x20); // 128K: bit 5 hides the video memory
    EXPECT_EQ(getpixel_128(0x10, 7), 0);
    outp(0x80, 0x00);
    EXPECT_EQ(getpixel_128(0x10, 7), 5);
}

TEST(Models, KeyRateFollowsSpeed)
{
    // Speeds 0 to 2 share the lowest rate. From speed 3 on, the 48K and 96K rate rises by 8 per
    // step, and the 128K rate by 12 per step.
    const byte rate4896[10] = {0x08, 0x08, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40};
    const byte rate128[10] = {0x0C, 0x0C, 0x0C, 0x18, 0x24, 0x30, 0x3C, 0x48, 0x54, 0x60};
    // Restored at the end, so later tests see the speed they started with.
    const int saved = emu_speed;
    for (int hw : {0, 1, 2}) {
        for (int s = 0; s < 10; ++s) {
            reset_machine_state(hw);
            bank1[0x6233] = 0x77;
            // Marks the 128K ROM as set up. Without it, type 2 writes no rate (see the end of this
            // test).
            bank2[0] = 1;
            emu_speed = s;
            update_keyrate();
            // update_keyrate always zeroes 0x6233 and writes the rate to 0x6234.
            EXPECT_EQ(bank1[0x6233], 0);
            EXPECT_EQ(bank1[0x6234], hw == 2 ? rate128[s] : rate4896[s]) << hw << " " << s;
        }
    }
    reset_machine_state(2);
    bank2[0] = 0; // the 128K waits for its ROM to set up
    update_keyrate();
    EXPECT_EQ(bank1[0x6234], 0);
    emu_speed = saved;
}

TEST(Models, DiagnosticsOnlyWithDebug)
{
    reset_machine_state(1);
    // Without debug, both the bank switch on 0x7F and the write to the unhandled port 0x55 are
    // silent.
    EXPECT_EQ(captured_stdout([] { outp(0x7F, 0x2A); outp(0x55, 1); }), "");
    debug = 1;
    const std::string out = captured_stdout([] {
        outp(0x7F, 0x2A);
        outp(0x55, 1);
    });
    debug = 0;
    // The bank switch value is printed in hex with no line end, so both messages run together on
    // one line.
    EXPECT_EQ(out, "Bank Switch 2aTrying to out to port 55 (01)\n");
}

TEST(Models, UpdateVidBankLatchesReappliesStoredLatches)
{
    reset_machine_state(1);
    bank_latch = 0x10;
    video_latch = 0x0E;
    // The stored latches are replayed. On type 1, video latch 0x0E sets the motor bit and clears
    // both show flags, while bank_latch keeps its value.
    update_vid_bank_latches();
    EXPECT_EQ(raw_motor, 1u);
    EXPECT_EQ(show_bank2, 0);
    EXPECT_EQ(show_bank3, 0);
    EXPECT_EQ(bank_latch, 0x10);
    reset_machine_state(2);
    video_latch = 0x20;
    show_allbanks = 1;
    // On type 2, latch bit 5 clears show_allbanks.
    update_vid_bank_latches();
    EXPECT_EQ(show_allbanks, 0);
}

} // namespace
