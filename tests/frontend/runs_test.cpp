// How runs end and what typing does, end to end through build/vorn: a run
// with an end of its own is not cut short by its input running out, typed
// text goes in as given and in order, and an interactive terminal runs at the
// machine's own speed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;
using Outcome = vorn_test::VornProcess;

class Runs : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        std::string tmpl = "/tmp/vorn-runs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        copy_firmware_parts(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vorn_test::run_program(VORN_EXE, dir, args, input, 60);
    }
};

std::string shown(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args) s += a + ' ';
    return s;
}

// Standard input is at its end from the start in every case: only a plain
// run may end by the grace; the others end by their own ends, and their
// status says whether the goal was met.
TEST_F(Runs, EndOfInputDoesNotEndARunThatHasAnEndOfItsOwn)
{
    write_file(dir / "never.mon", "run #400\nassert pc == 1234\nexit\n");
    write_file(dir / "code.mon", "run #400\nexit 7\n");
    write_file(dir / "done.mon", "run #50\n"); // nothing after: the grace takes over
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-k", "10 goto 10\\rrun\\r", "--until-text", "NEVER", "--limit-frames", "600"}, 3},
        {{"-k", "10 goto 10\\rrun\\r", "--limit-cycles", "60000000"}, 3},
        {{"-x", "never.mon"}, 4},
        {{"-x", "code.mon"}, 7},
        {{"-x", "done.mon"}, 0},
        {{"-k", "10 goto 10\\rrun\\r"}, 0},
        {{"--eof-grace", "1", "--limit-frames", "2000"}, 0}, // the grace as asked
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << shown(c.args) << "\n" << r.out;
    }
}

// -k and --type-file are typed in the order given, whichever comes first.
TEST_F(Runs, TypedInputGoesInInCommandLineOrder)
{
    write_file(dir / "prog.bas", "10 print 6*7\r");
    write_file(dir / "more.bas", "20 print 7*7\r");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--type-file", "prog.bas", "-k", "run\\r"}, 0},
        {{"-k", "run\\r", "--type-file", "prog.bas"}, 3}, // RUN on an empty program
        {{"--type-file", "prog.bas", "-k", "15 end\\r", "--type-file", "more.bas", "-k", "list\\r"}, 0},
    };
    const std::vector<std::string> goal[] = {
        {"--until-text", "\\n42\\n", "--limit-frames", "400"},
        {"--until-text", "\\n42\\n", "--limit-frames", "400"},
        {"--until-text", "10 PRINT 6\\*7\\n15 END\\n20 PRINT 7\\*7\\n", "--limit-frames", "400"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        std::vector<std::string> args = cases[k].args;
        args.insert(args.end(), goal[k].begin(), goal[k].end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, cases[k].status) << shown(args) << "\n" << r.out;
    }
}

// An upper-case O typed for the user is the letter O; only the console's own
// O ends vorn.
TEST_F(Runs, UpperCaseOTypedForTheUserIsTheLetter)
{
    write_file(dir / "goto.bas", "10 GOTO 20\r20 PRINT \"OK\"\rRUN\r");
    write_file(dir / "type.mon", "run #100\ntype 10 PRINT \"OK\"\\rRUN\\r\nrun #100\nexit\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    const Case cases[] = {
        {{"-k", "10 GOTO 20\\r20 PRINT \"OK\"\\rRUN\\r", "--until-text", "\\nOK\\n", "--limit-frames", "400"}, "", 0},
        {{"--type-file", "goto.bas", "--until-text", "\\nOK\\n", "--limit-frames", "400"}, "", 0},
        {{"-x", "type.mon"}, "", 0},
        {{"--eof-grace", "never", "--limit-frames", "400"}, "print 1\nO", 255},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << shown(c.args) << "\n" << r.out;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("\nOK\n"), std::string::npos) << shown(c.args) << "\n" << r.out;
        }
    }
}

// A line that ends in CR LF is one Return: INPUT does not take the line feed
// for an empty answer.
TEST_F(Runs, CarriageReturnLineFeedIsOneReturn)
{
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string keys;
        for (const char* line : {"10 input a", "20 print a*2", "run", "21"}) keys += std::string(line) + eol;
        const Outcome r = run({"--eof-grace", "1"}, keys);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n42\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Type a number"), std::string::npos) << r.out;
    }
}

// -x names a file as every other option does: from where vorn was started,
// also with -C.
TEST_F(Runs, ScriptPathIsRelativeToWhereVornStarted)
{
    const fs::path work = dir / "work";
    fs::create_directories(work);
    copy_firmware_parts(work);
    write_file(dir / "check.mon", "run #100\nexit 5\n");
    const Outcome r = run({"-C", "work", "-x", "check.mon"});
    EXPECT_EQ(r.status, 5) << r.out;
}

// On a terminal a run without an end of its own goes at the Lynx's 50 frames
// a second: the monitor's `run #50` takes a second. --flat-out, and every
// run with its own end, goes as fast as the host can.
TEST_F(Runs, AnInteractiveTerminalRunsAtTheMachinesOwnSpeed)
{
    struct Case {
        std::vector<std::string> args;
        bool paced;
    };
    const Case cases[] = {
        {{}, true},
        {{"--flat-out"}, false},
        {{"--limit-frames", "100000"}, false},
    };
    for (const Case& c : cases) {
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir, c.args));
        ASSERT_TRUE(pty.wait_for("bytes free")) << pty.output();
        pty.send("\x1d");
        ASSERT_TRUE(pty.wait_for("(mon ")) << pty.output();
        const std::size_t from = pty.output().size();
        const auto start = std::chrono::steady_clock::now();
        pty.send("run #50\n");
        ASSERT_TRUE(pty.wait_for("stopped after 50 frames", from)) << pty.output();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.paced) EXPECT_GE(took, 0.9) << shown(c.args);
        else EXPECT_LT(took, 0.9) << shown(c.args);
        pty.send("exit\n");
        EXPECT_EQ(pty.wait_exit(), 0) << pty.output();
    }
}

} // namespace
