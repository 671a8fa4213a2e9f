// Typed keys and their time, through build/vorn with the free firmware: a key
// waits until the machine reads its keyboard (never lost, also while a tone
// plays), ESC stops whatever runs, the firmware's line editor and its column
// hold at any length, and the sound's clock is the frames' clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/vorn_process.h"

#include "firmware_files.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

struct TypedCase {
    const char* name;
    std::string keys;       // for -k
    std::string until;      // --until-text
    int status;             // expected exit status
    std::string shown;      // expected on the screen, as lines that follow one another
    std::string not_shown;  // never on the screen ("" = no such check)
};

std::string commas(int n) { return std::string(static_cast<std::size_t>(n), ','); }
std::string repeated(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::vector<TypedCase> typed_cases = {
    // Keys typed while SOUND plays wait for the line editor.
    {"KeysTypedDuringSoundWait", "sound 440,50\rprint \"done\"\r", "DONE\r?\n", 0,
     "> PRINT \"DONE\"\nDONE\n", ""},
    {"KeysTypedDuringAProgramsSoundWait", "10 sound 440,20\r20 sound 220,20\rrun\rprint 1+1\r", "\n2\r?\n", 0,
     "> RUN\n> PRINT 1+1\n2\n", ""},
    // ESC ends a tone of 100 seconds at once, and the program with it.
    {"EscCutsSoundShort", "sound 440,5000\r\x1b", "Break", 0, "> SOUND 440,5000\nBreak", ""},
    {"EscStopsAProgramInItsSound", "10 sound 440,5000\r20 print \"after\"\rrun\r\x1b", "Break in 10", 0,
     "> RUN\nBreak in 10", "\nAFTER"},
    // The column is right however long the line: the tab stops keep coming.
    {"ThirtyTwoCommasThenANumber", "print " + commas(32) + "7\r", "\n> ", 0, std::string(256, ' ') + "7\n>",
     ""},
    {"ACommaAfterALongLine", "10 for i=1 to 40:print \"abcdefgh\";:next i\r20 print ,\"x\"\rrun\r", "X\r?\n> ", 0,
     repeated("ABCDEFGH", 40) + "        X\n>", ""},
    {"EscStopsATabLoopToo", "10 print ,;:goto 10\rrun\r\x1b", "Break in 10", 0, "Break in 10", ""},
    // A line longer than the editor holds is refused whole, never cut.
    {"AnOverLongLineIsRefused", "10 print \"" + std::string(70, 'a') + "\"\rlist\rprint 5\r", "\n5\r?\n", 0,
     "Line too long\n> LIST\n> PRINT 5\n5\n", "\n10 PRINT"},
    // Left and Right move within the line; keys go in where the cursor is.
    {"LeftAndRightMoveWithinTheLine", "print 1\x1b[D2\x1b[C3\r", "\n213\r?\n", 0, "> PRINT 213\n213\n", ""},
    {"DeleteAtTheCursor", "print 123\x1b[D\b\r", "\n13\r?\n", 0, "> PRINT 13\n13\n", ""},
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedKeys : public ::testing::TestWithParam<TypedCase> {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-keys");
        copy_firmware_parts(dir);
        vorn_test::write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_P(TypedKeys, ReachTheMachine)
{
    const TypedCase& c = GetParam();
    const auto p = vorn_test::run_program(VORN_EXE, dir,
                                          {"-k", c.keys, "--until-text", c.until, "--limit-frames", "4000"}, "");
    const std::string screen = screen_from(p.out, "vorn free firmware");
    EXPECT_EQ(p.status, c.status) << screen;
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    if (!c.not_shown.empty()) {
        EXPECT_EQ(screen.find(c.not_shown), std::string::npos) << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, TypedKeys, ::testing::ValuesIn(typed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The WAV's samples from its data chunk's size (16-bit mono).
std::uint64_t wav_samples(const std::string& wav)
{
    const auto at = wav.find("data");
    if (at == std::string::npos || at + 8 > wav.size()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(wav.data() + at + 4);
    return (b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint64_t>(b[3]) << 24) / 2;
}

// Typing costs no time outside the frames: a run of N frames records N
// fiftieths of a second, however many keys it typed and whatever they ran.
class TypedKeysTime : public TypedKeys {};

TEST_F(TypedKeysTime, ARunOfNFramesRecordsNFiftieths)
{
    struct Run {
        std::string keys;
        int frames;
    };
    for (const Run& r : {Run{"", 300}, Run{"print 12345678901234\r", 300},
                         Run{"sound 440,20\r1234567890\r", 300}}) {
        const auto p = vorn_test::run_program(
            VORN_EXE, dir, {"-k", r.keys, "--limit-frames", std::to_string(r.frames), "--audio-out", "t.wav"}, "");
        EXPECT_EQ(p.status, 3) << p.out;
        const double seconds = static_cast<double>(wav_samples(vorn_test::read_file(dir / "t.wav"))) / 44100.0;
        EXPECT_NEAR(seconds, r.frames / 50.0, 0.05) << r.keys;
    }
}

// The console's quit key does not wait behind a key the machine has not read.
TEST_F(TypedKeysTime, TheQuitKeyDoesNotWaitForAKeyTheMachineHasNotRead)
{
    const auto p = vorn_test::run_program(VORN_EXE, dir, {"--limit-frames", "2000"}, "sound 440,3000\raO");
    EXPECT_EQ(p.status, 255) << p.out;
}

} // namespace
