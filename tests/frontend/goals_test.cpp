// Status 0 is earned: every way a run could end with 0 before its goal was
// met, end to end through build/vorn on the free firmware.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::write_file;

// One run to check: a label for failure messages, the command line, standard input, the exit
// status the run must end with, and text its output must contain.
struct GoalCase {
    const char* what;
    std::vector<std::string> args;
    std::string input; // standard input
    int status;
    std::string shows; // in the output, when not empty
};

TEST(Goals, NoRunEndsWithZeroBeforeItsGoalIsMet)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-goals");
    copy_firmware_parts(dir);
    // The screen as the machine boots, before anything is typed.
    const auto boot = vorn_test::run_program(VORN_EXE, dir, {"--limit-frames", "100", "--screenshot", "boot.png"}, "");
    // The boot run has no goal of its own, so --limit-frames ends it with 3; its screenshot is the
    // reference that the first case, after typing, must never count as met.
    ASSERT_EQ(boot.status, 3) << boot.out;
    // A screen of one colour (the text too in the paper's colour), reached
    // only by typing.
    const auto plain = vorn_test::run_program(VORN_EXE, dir,
                                              {"-k", "paper 2\\rink 2\\rcls\\r", "--eof-grace", "1", "--screenshot", "plain.png"}, "");
    // Paper and ink are set to the same colour before the screen is cleared, so plain.png can only
    // be reached after the keys are taken; status 0 here means the screenshot was written.
    ASSERT_EQ(plain.status, 0) << plain.out;
    write_file(dir / "badnum.mon", "run 2\nexit #-1\n");
    write_file(dir / "dump.mon", "dump\nexit\n");
    fs::create_directory(dir / "mem1.dmp");

    const GoalCase cases[] = {
        {"the boot screen is no answer to typed keys",
         {"-k", "paper 1\\rcls\\r", "--until-screen", "boot.png", "--limit-frames", "300"}, "", 3, ""},
        {"a screen shown after the keys is",
         {"-k", "paper 2\\rink 2\\rcls\\r", "--until-screen", "plain.png", "--limit-frames", "600"}, "", 0, ""},
        {"an explicit grace ends a run short of its goal as a limit",
         {"--until-text", "NEVER", "--eof-grace", "1"}, "", 3, ""},
        {"the grace ends a plain piped run", {"--eof-grace", "1"}, "print 6*7\n", 0, "\n42\n"},
        {"a piped command after run waits for the stop", {"-d"}, "run #100\nassert pc == 1\n", 4,
         "assertion failed: pc == 1"},
        {"and is never split between the Lynx and the monitor", {"-d"}, "run 2\nexit 7\n", 7, "(mon "},
        {"keys reach the Lynx only through type", {"-d"},
         "run #100\ntype print 6*7\\r\nrun #200\nexit 5\n", 5, "\n42\n"},
        {"an empty pattern is refused", {"--until-text", ""}, "", 2, "--until-text: needs a pattern"},
        {"so is one that matches empty text", {"--until-text", "x*"}, "", 2, "matches empty text"},
        {"a dump that cannot be written ends a script", {"-x", "dump.mon"}, "", 1,
         "dump: could not write mem1.dmp: Is a directory"},
        {"a malformed number in a script is an error", {"-x", "badnum.mon"}, "", 2, "badnum.mon:2: bad number"},
        {"and ends piped commands with 2", {"-d"}, "exit #-1\n", 2, "error: bad number or register: #-1"},
        {"del #-1 deletes nothing", {"-d"}, "b 100\ndel #-1\nbl\n", 2, "1  break    0100"},
        {"a comment still needs a blank after #", {"-d"}, "s 2 # two steps\nexit 6 #\n", 6, ""},
    };
    for (const GoalCase& c : cases) {
        // Every case runs in the same directory with a 60-second timeout, so boot.png, plain.png
        // and both scripts made above are there for all of them.
        const auto r = vorn_test::run_program(VORN_EXE, dir, c.args, c.input, 60);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        // An empty shows means only the status is checked, because find of an empty string would
        // succeed in any output.
        if (!c.shows.empty()) {
            EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.what << "\n" << r.out;
        }
    }
    // The directory is removed only after the loop, because the cases read the screenshots and
    // scripts made before it.
    fs::remove_all(dir);
}

} // namespace
