// The free firmware run by build/vorn as a user runs it: a working directory
// holding only the firmware's part files, keys on standard input, and the
// console compared as the terminal shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/vorn_process.h"

#include "firmware_files.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

// The free memory shrinks whenever the firmware gains a variable; the tests
// only ask for a sane figure: the 48K has 16 KiB of RAM, the others 40 KiB.
std::string model_line(int mc)
{
    switch (mc) {
    case 0: return "Lynx 48K, 13xxx bytes free\n";
    case 1: case 3: return "Lynx 96K, 38xxx bytes free\n";
    default: return "Lynx 128K, 38xxx bytes free\n";
    }
}

std::string rough_free_memory(std::string screen)
{
    const auto at = screen.find(" bytes free");
    if (at != std::string::npos && at >= 3) screen.replace(at - 3, 3, "xxx");
    return screen;
}

struct VornRun {
    int status = -1; // exit status, -1 when killed by the timeout
    std::string screen;
};

class Firmware : public ::testing::TestWithParam<int> {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-firmware");
        copy_firmware_parts(dir);
        write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=" + std::to_string(GetParam()) + "\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Types `keys` and lets the end of input end vorn, once all is printed
    // (an O at the end would end it at once, while the Lynx may still be
    // drawing what the last line printed); kills it after the timeout so
    // that a firmware that stops reading keys fails instead of hanging.
    VornRun run(const std::string& keys, int timeout_s = 60)
    {
        return run_piped(keys, timeout_s);
    }
    // Types `keys` and lets the end of input end vorn.
    VornRun run_piped(const std::string& keys, int timeout_s = 60)
    {
        const vorn_test::VornProcess p = vorn_test::run_vorn(VORN_EXE, dir, keys, timeout_s);
        VornRun r;
        r.status = p.status;
        r.screen = rough_free_memory(screen_from(p.out, "vorn free firmware"));
        return r;
    }
};

TEST_P(Firmware, BootsToTheBannerAndPrompt)
{
    const VornRun r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen, "vorn free firmware - integer BASIC\n" + model_line(GetParam()) + ">\n");
}

TEST_P(Firmware, TypedProgramListsAndRuns)
{
    const VornRun r = run("10 for i=1 to 3\r20 print i;\" \";i*i,\r30 next i\r"
                      "40 gosub 100:print \"END\"\r50 end\r100 print \"SUB\":return\r"
                      "list\rrun\r");
    EXPECT_EQ(r.screen,
              "vorn free firmware - integer BASIC\n" + model_line(GetParam()) +
              "> 10 FOR I=1 TO 3\n"
              "> 20 PRINT I;\" \";I*I,\n"
              "> 30 NEXT I\n"
              "> 40 GOSUB 100:PRINT \"END\"\n"
              "> 50 END\n"
              "> 100 PRINT \"SUB\":RETURN\n"
              "> LIST\n"
              "10 FOR I=1 TO 3\n"
              "20 PRINT I;\" \";I*I,\n"
              "30 NEXT I\n"
              "40 GOSUB 100:PRINT \"END\"\n"
              "50 END\n"
              "100 PRINT \"SUB\":RETURN\n"
              "> RUN\n"
              "1 1     2 4     3 9     SUB\n"
              "END\n"
              ">\n");
}

TEST_P(Firmware, ErrorsReturnToThePrompt)
{
    const VornRun r = run("10 print 6/2\r20 print 1/(3-3)\rrun\rprint 2+\rprint 7\r");
    EXPECT_NE(r.screen.find("> RUN\n3\nDivision by zero in 20\n"
                            "> PRINT 2+\nSyntax error\n"
                            "> PRINT 7\n7\n>"),
              std::string::npos)
        << r.screen;
}

TEST_P(Firmware, EscStopsARunningProgram)
{
    const VornRun r = run("10 a=a+1:goto 10\rrun\r\x1bprint a>0\r");
    EXPECT_NE(r.screen.find("> RUN\nBreak in 10\n> PRINT A>0\n1\n>"), std::string::npos) << r.screen;
}

TEST_P(Firmware, DeleteKeyEditsTheLine)
{
    const VornRun r = run("10 print 12\b\b34\rlist\r");
    EXPECT_NE(r.screen.find("> 10 PRINT 34\n> LIST\n10 PRINT 34\n>"), std::string::npos) << r.screen;
}

TEST_P(Firmware, SaveWritesTheTapFile)
{
    const VornRun r = run("10 print \"HI\"\rsave \"prog\"\rprint 1\r");
    EXPECT_NE(r.screen.find("> SAVE \"PROG\"\n> PRINT 1\n1\n"), std::string::npos) << r.screen;
    const std::string tap = read_file(dir / "PROG.TAP");
    // name, type, length, the stored line (number, record length, PRINT
    // token, text, end byte), run address 0 and one more byte
    std::string expected("\"PROG\"B\x0a\x00", 9);
    expected.append("\x0a\x00\x0a\x80 \"HI\"\x00", 10);
    expected.append(3, '\0');
    ASSERT_EQ(tap.size(), expected.size() + 1);
    EXPECT_EQ(tap.substr(0, expected.size()), expected);
}

// An arrow key arrives as one sequence and presses a cursor key, which
// breaks nothing; a lone ESC still breaks the program.
TEST_P(Firmware, ArrowKeysLeaveAProgramRunningEscBreaksIt)
{
    const VornRun r = run("10 goto 10\rrun\r\x1b[D\x1bOA\x1b");
    EXPECT_NE(r.screen.find("> RUN\nBreak in 10\n>"), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("Break", r.screen.find("Break") + 1), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("[D"), std::string::npos) << r.screen;
}

// LOAD "NAME" reads NAME.TAP from the working directory through the trapped
// load loop (0x0C95 on the 48K and 96K, 0x0C92 on the 128K); a name with no
// file says so and the program in memory stays.
TEST_P(Firmware, SaveThenLoadRoundTripsAProgram)
{
    const VornRun r = run("10 print \"HI\";7*6\rsave \"first\"\rnew\rlist\rload \"first\"\rlist\rrun\r"
                          "load \"nope\"\rlist\rload\rrun\r");
    EXPECT_NE(r.screen.find("> SAVE \"FIRST\"\n> NEW\n> LIST\n> LOAD \"FIRST\"\n> LIST\n10 PRINT \"HI\";7*6\n"
                            "> RUN\nHI42\n> LOAD \"NOPE\"\n"),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("vorn: Nothing loaded: cannot open NOPE.TAP: No such file or directory\n"),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("> LIST\n10 PRINT \"HI\";7*6\n> LOAD\n"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("vorn: Nothing to load: no TAP file is queued and the load command names none\n"),
              std::string::npos)
        << r.screen;
}

// Piped input that ends: vorn runs on until the machine has done what it was
// given (a loop that outlives the input), then ends with status 0; a program
// that never ends is stopped by the grace period all the same.
TEST_P(Firmware, EndOfPipedInputEndsAfterTheGracePeriod)
{
    const VornRun done = run_piped("for i=1 to 2000:next i:print \"fin\";i\r");
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.screen.find("FIN2000\n>"), std::string::npos) << done.screen;

    const VornRun forever = run_piped("10 goto 10\rrun\r");
    EXPECT_EQ(forever.status, 0);
    EXPECT_NE(forever.screen.find("> RUN\n"), std::string::npos) << forever.screen;
}

INSTANTIATE_TEST_SUITE_P(Machines, Firmware, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "mc" + std::to_string(info.param); });

// The disk sets boot the same firmware; their extra ROM slot is a filler.
class DiskSets : public Firmware {};
TEST_P(DiskSets, Boot)
{
    const VornRun r = run("print 3*4\r");
    EXPECT_EQ(r.screen, "vorn free firmware - integer BASIC\n" + model_line(GetParam()) +
                            "> PRINT 3*4\n12\n>\n");
}
INSTANTIATE_TEST_SUITE_P(Machines, DiskSets, ::testing::Values(3, 4),
                         [](const auto& info) { return "mc" + std::to_string(info.param); });

} // namespace
