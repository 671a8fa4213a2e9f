/*
 * Tests the raw-sample tape engine. raw_tape holds one byte per sample, raw_position is the head,
 * and tape_spd is the number of cycles per sample, chosen from the sample rate, the hardware type
 * and the direction. update_tape moves the head by comparing the cycle budget reported through
 * set_IPeriod with the value at its previous call. It plays or records only when that difference
 * exceeds tape_spd. Each test starts in tape_mode 3 with a cleared 1,024,000-sample buffer, and
 * then sets motor, speaker or override state itself.
 */
#include "fixture.h"

namespace {

class RawTape : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine_state(0);
        tape_mode = 3;
        set_rawbuflen(1); // 1,024,000 samples
        raw_clear();
    }
};

TEST_F(RawTape, TrappedModeNeverPlaysOrRecords)
{
    // In tape_mode 0, an IN with the motor on still marks the deck Playing, but neither the head
    // nor tape_level moves.
    tape_mode = 0;
    raw_motor = 1;
    raw_tape[0] = 0x30;
    inp(0x0080);
    EXPECT_EQ(tape_operation, TapeOperation::Playing);
    EXPECT_EQ(raw_position, 0u);
    EXPECT_EQ(tape_level, 0);
}

TEST_F(RawTape, PlaysOneSampleWhenTheBudgetStepExceedsTheSpeed)
{
    raw_tape[0] = 0x30;
    raw_tape[1] = 0x31;
    start_tape_play();
    // At 22050 Hz on type 0, playing takes 20 cycles per sample.
    EXPECT_EQ(tape_spd, 20u);
    // The core reports the current budget; stepping it by 20 is not enough, 21 is.
    set_IPeriod(1000);
    // The first call only sets the base that later differences are measured from.
    update_tape();
    const unsigned start = raw_position;
    set_IPeriod(1020);
    update_tape();
    EXPECT_EQ(raw_position, start);
    set_IPeriod(1041);
    update_tape();
    EXPECT_EQ(raw_position, start + 1);
    update_tape(); // same run: difference 0
    EXPECT_EQ(raw_position, start + 1);
}

TEST_F(RawTape, InvertedSampleDropsTheInputBit)
{
    // With tape_inverted, sample 0x30 is read as its complement 0xCF, which clears the input bit.
    raw_tape[0] = 0x30;
    tape_inverted = 1;
    raw_motor = 1;
    start_tape_play();
    set_IPeriod(0);
    update_tape();
    // Rewinds so that the IN below samples raw_tape[0] again.
    rewind_raw();
    set_IPeriod(500);
    inp(0x0080);
    EXPECT_EQ(tape_level, 0xCF);
    EXPECT_EQ(z80ports_in[0x0080] & 1, 0);
}

TEST_F(RawTape, RecordsTwoSamplesPerStepByHardwareType)
{
    struct Case {
        int hw;
        byte sample;
    };
    // Every type but the 48K and 96K records as the 128K does.
    for (Case c : {Case{0, 0x40}, Case{1, 0x40}, Case{2, 0x00}, Case{4, 0x00}, Case{5, 0x00}, Case{9, 0x00}}) {
        hw_type = c.hw;
        raw_clear();
        sound_port = 0x10;
        start_tape_record();
        update_tape();
        EXPECT_EQ(raw_tape[0], c.sample) << c.hw;
        EXPECT_EQ(raw_tape[1], c.sample) << c.hw;
        EXPECT_EQ(raw_tape[2], 0x80) << c.hw;
        EXPECT_EQ(raw_position, 2u);
    }
    // The last case, type 9, leaves the 128K record speed of 158.
    EXPECT_EQ(tape_spd, 158u);
}

TEST_F(RawTape, HeadSticksOnTheLastSample)
{
    // The head stops on the last sample, and a position beyond the buffer is pulled back to it.
    raw_position = raw_buflen - 1;
    start_tape_record();
    update_tape();
    EXPECT_EQ(raw_position, raw_buflen - 1);
    raw_position = raw_buflen + 100; // left behind by a smaller buffer
    update_tape();
    EXPECT_EQ(raw_position, raw_buflen - 1);
}

TEST_F(RawTape, SpeedTableBySampleRate)
{
    struct Case {
        unsigned rate;
        int hw;
        unsigned play, record;
    };
    // At 44100 Hz on type 0, the 22050 values are halved (20 becomes 10, 128 becomes 64). Types 3
    // and 6 share 114 for play and 158 for record.
    for (Case c : {Case{22050, 0, 20, 128}, Case{44100, 0, 10, 64}, Case{66150, 2, 38, 52},
                   Case{100000, 2, 28, 39}, Case{22050, 3, 114, 158}, Case{22050, 6, 114, 158},
                   Case{88200, 1, 5, 32}}) {
        hw_type = c.hw;
        set_raw_samprate(c.rate);
        start_tape_play();
        EXPECT_EQ(tape_spd, c.play) << c.rate;
        start_tape_record();
        EXPECT_EQ(tape_spd, c.record) << c.rate;
    }
    EXPECT_EQ(get_raw_samprate_index(0), 3u); // 88200 Hz
}

TEST_F(RawTape, InvalidSampleRateIsReportedAndReplaced)
{
    // An unsupported rate prints a message and falls back to 22050.
    const std::string out = captured_stdout([] { set_raw_samprate(8000); });
    EXPECT_NE(out.find("Invalid Sample Rate"), std::string::npos);
    EXPECT_EQ(raw_sample_rate, 22050u);
    raw_sample_rate = 8000; // as a WAV file could leave it: no division by zero
    // Even with an unsupported rate stored directly, the speed comes out as it does for 22050.
    start_tape_play();
    EXPECT_EQ(tape_spd, 20u);
}

TEST_F(RawTape, MonitorCopiesOnlyWhenEnoughSamplesLieBehindTheHead)
{
    unsigned char mon[4] = {1, 1, 1, 1};
    raw_position = 4;
    // With the head at 4, a four-sample window has nothing before it, so nothing is copied. At 5,
    // the copy starts at raw_tape[1], the head minus the count.
    get_tape_monitor(mon, 4);
    EXPECT_EQ(mon[0], 1);
    raw_tape[1] = 9;
    raw_position = 5;
    get_tape_monitor(mon, 4);
    EXPECT_EQ(mon[0], 9);
}

TEST_F(RawTape, BufferIsKeptWhileTheTapeIsInUse)
{
    raw_tape[0] = 0x11;
    std::uint8_t* const before = raw_tape;
    tape_operation = TapeOperation::Playing;
    // While the tape plays, the buffer keeps its pointer and its contents and only a message is
    // printed. Once the deck is Idle, the configured length of 65,536,000 samples is applied.
    const std::string out = captured_stdout([] { init_tapestuff(); });
    EXPECT_NE(out.find("STOP the tape before changing Buffer Length"), std::string::npos);
    EXPECT_EQ(raw_tape, before);
    EXPECT_EQ(raw_tape[0], 0x11);
    tape_operation = TapeOperation::Idle;
    init_tapestuff();
    EXPECT_EQ(raw_buflen, 65536000u);
}

TEST_F(RawTape, TransportAndOverrides)
{
    // A forced record sets both the operation and the override. stop_tape then also turns the
    // motor off.
    force_raw_rec();
    EXPECT_EQ(tape_operation, TapeOperation::Recording);
    EXPECT_EQ(tape_override, TapeOverride::Record);
    stop_tape();
    EXPECT_EQ(tape_operation, TapeOperation::Idle);
    EXPECT_EQ(raw_motor, 0u);
    force_raw_stop();
    sound_port = 1;
    tape_operation = TapeOperation::Recording;
    // After force_raw_stop, the head stays still even while Recording with sound on.
    update_tape();
    EXPECT_EQ(raw_position, 0u); // frozen
    force_raw_auto();
    // An adjustment of 45 is stored as -5.
    set_tape_spd_adjust(45);
    EXPECT_EQ(tape_spd_adjust, -5);
}

} // namespace
