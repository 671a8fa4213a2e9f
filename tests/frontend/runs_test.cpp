// How runs end and what typing does, end to end through build/vorn: a run
// with an end of its own is not cut short by its input running out, typed
// text goes in as given and in order, and an interactive terminal runs at the
// machine's own speed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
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
        dir = vorn_test::scratch_dir("vorn-runs");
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
        {{"--eof-grace", "1", "--limit-frames", "2000"}, 3}, // the grace as asked, short of the goal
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
    write_file(dir / "type.mon", "run #100\ntype 10 PRINT \"OK\"\\rRUN\\r\nrun #200\nexit\n");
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
// a second: the monitor's `run #50` takes about a second. --flat-out, and
// every run with its own end, goes as fast as the host can: `run #1500`,
// half a minute when paced, takes a small part of that even on a host
// loaded with other work.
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
        const std::string frames = c.paced ? "50" : "1500";
        pty.send("run #" + frames + "\n");
        ASSERT_TRUE(pty.wait_for("stopped after " + frames + " frames", from, 60000)) << pty.output();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.paced) EXPECT_GE(took, 0.9) << shown(c.args);
        else EXPECT_LT(took, 15.0) << shown(c.args);
        pty.send("exit\n");
        EXPECT_EQ(pty.wait_exit(), 0) << pty.output();
    }
}

// ---- files the user keeps ----------------------------------------------------

// LOAD "name" finds NAME.TAP, and when there is none, a file whose name
// differs only in case; the exact name wins. SAVE "" is refused.
TEST_F(Runs, LoadFindsTheTapWhateverItsCaseAndSaveNeedsAName)
{
    ASSERT_EQ(run({"-k", "10 print 6*7\rsave \"prog\"\r", "--until-text", "\\n> "}).status, 0);
    fs::rename(dir / "PROG.TAP", dir / "prog.tap");
    const Outcome lower = run({"-k", "load \"prog\"\rrun\r", "--until-text", "\\n42\\n", "--limit-frames", "400"});
    EXPECT_EQ(lower.status, 0) << lower.out;

    ASSERT_EQ(run({"-k", "10 print 7*7\rsave \"prog\"\r", "--until-text", "\\n> "}).status, 0);
    const Outcome exact = run({"-k", "load \"prog\"\rrun\r", "--until-text", "\\n(42|49)\\n", "--limit-frames", "400"});
    EXPECT_NE(exact.out.find("\n49\n"), std::string::npos) << exact.out;

    const Outcome unnamed = run({"-k", "10 print 1\rsave \"\"\rlist\r", "--until-text", "\\n10 PRINT 1\\n",
                                 "--limit-frames", "400"});
    EXPECT_EQ(unnamed.status, 0) << unnamed.out;
    EXPECT_NE(unnamed.out.find("needs a name"), std::string::npos) << unnamed.out;
    EXPECT_FALSE(fs::exists(dir / ".TAP"));
}

// A file of the user's named "none" is never overwritten; the ROM filler
// then comes from memory and the machine boots all the same.
TEST_F(Runs, AUsersFileNamedNoneIsLeftAlone)
{
    write_file(dir / "none", "my shopping list\n");
    const Outcome r = run({"--until-text", "bytes free", "--limit-frames", "200"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"none\""), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "none"), "my shopping list\n");

    fs::remove(dir / "none"); // vorn's own filler is written, and kept as it is
    ASSERT_EQ(run({"--limit-frames", "1"}).status, 3);
    EXPECT_EQ(read_file(dir / "none"), std::string(8192, '\xFF'));
}

// With the cassette port in use (--tape-out, --realtape, a WAV file) the
// free firmware has no tape deck: SAVE and LOAD say so and the program stays.
TEST_F(Runs, WithoutTheTapeDeckSaveAndLoadKeepTheProgram)
{
    // An 8-bit mono WAV of silence.
    std::string wav = "RIFF";
    const std::uint32_t samples = 2000;
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    wav += le32(36 + samples) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(22050) +
           le32(22050) + std::string("\x01\x00\x08\x00", 4) + "data" + le32(samples) + std::string(samples, '\x80');
    write_file(dir / "in.wav", wav);
    const std::vector<std::string> media[] = {{"--tape-out", "out.wav"}, {"--realtape", "in.wav"}, {"in.wav"}};
    for (const auto& m : media) {
        for (const char* cmd : {"save \"p\"", "load \"p\"", "load"}) {
            std::vector<std::string> args = m;
            const std::string keys = std::string("10 print 6*7\r") + cmd + "\rrun\r";
            args.insert(args.end(), {"-k", keys, "--until-text", "\\n42\\n", "--limit-frames", "600"});
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 0) << shown(args) << "\n" << r.out;
            EXPECT_NE(r.out.find("No tape deck"), std::string::npos) << shown(args) << "\n" << r.out;
        }
    }
}

// ---- what the user sees --------------------------------------------------------

// A character the Lynx keyboard has no key for is reported, once each.
TEST_F(Runs, CharactersWithoutAKeyAreReportedOnce)
{
    const Outcome r = run({"-k", "print 1\t^^_{\\x01\r", "--until-text", "\\n1\\n", "--limit-frames", "400"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* told : {"for '^'", "for '_'", "for '{'", "character 0x09", "character 0x01"}) {
        const auto at = r.out.find(told);
        EXPECT_NE(at, std::string::npos) << told << "\n" << r.out;
        EXPECT_EQ(r.out.find(told, at + 1), std::string::npos) << told << " twice\n" << r.out;
    }
    const Outcome plain = run({"-k", "print 1\r", "--until-text", "\\n1\\n", "--limit-frames", "400"});
    EXPECT_EQ(plain.out.find("no key"), std::string::npos) << plain.out;
}

// --lines writes what a terminal shows, line by line; without it the
// console's bytes are as they were (the line editor's redraws).
TEST_F(Runs, LinesWritesWhatATerminalShows)
{
    const std::string keys = "10 print 6*7\nrun\nprint 1-\b+2\n";
    const Outcome lines = run({"--lines"}, keys);
    EXPECT_EQ(lines.status, 0) << lines.out;
    EXPECT_NE(lines.out.find("\n> 10 PRINT 6*7\n> RUN\n42\n> PRINT 1+2\n3\n>\n"), std::string::npos) << lines.out;
    EXPECT_EQ(lines.out.find_first_of("\b\r"), std::string::npos) << lines.out;

    const Outcome raw = run({}, keys);
    EXPECT_NE(raw.out.find_first_of("\b\r"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("\n42\n"), std::string::npos) << raw.out;
}

// An interactive session that ends keeps the machine in VORNRESUME.LSF and
// says so; --resume goes on from there. Piped sessions keep nothing.
TEST_F(Runs, AnInteractiveSessionKeepsItsWorkForResume)
{
    // However the session ends: the quit key, Ctrl-C, a terminal closed.
    struct Ending {
        const char* key; // nullptr: the terminal is closed
        int status;
    };
    for (const Ending& e : {Ending{"O", 255}, Ending{"\x03", 130}, Ending{nullptr, -1}}) {
        const std::string how = e.key != nullptr ? e.key : "hang-up";
        fs::remove(dir / "VORNRESUME.LSF");
        {
            vorn_test::PtySession pty;
            ASSERT_TRUE(pty.start(VORN_EXE, dir));
            ASSERT_TRUE(pty.wait_for("bytes free")) << pty.output();
            pty.send("10 print 6*7\r");
            // The line is stored once the prompt after it is out.
            ASSERT_TRUE(pty.wait_for("6*7")) << pty.output();
            ASSERT_TRUE(pty.wait_for("\n> ", pty.output().find("6*7"))) << pty.output();
            if (e.key != nullptr) {
                pty.send(e.key);
                EXPECT_EQ(pty.wait_exit(), e.status) << how << "\n" << pty.output();
                EXPECT_NE(pty.output().find("VORNRESUME.LSF"), std::string::npos) << how << "\n" << pty.output();
                EXPECT_NE(pty.output().find("--resume"), std::string::npos) << how << "\n" << pty.output();
            } else {
                pty.hang_up();
                for (int i = 0; i < 1500 && !fs::exists(dir / "VORNRESUME.LSF"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_TRUE(fs::exists(dir / "VORNRESUME.LSF")) << how;
        const Outcome resumed = run({"--resume", "-k", "run\r", "--until-text", "\\n42\\n", "--limit-frames", "300"});
        EXPECT_EQ(resumed.status, 0) << how << "\n" << resumed.out;
    }

    fs::remove(dir / "VORNRESUME.LSF");
    EXPECT_EQ(run({"--limit-frames", "5"}, "print 1\n").status, 3);
    EXPECT_FALSE(fs::exists(dir / "VORNRESUME.LSF"));
    const Outcome none = run({"--resume"});
    EXPECT_EQ(none.status, 2) << none.out;
    EXPECT_NE(none.out.find("VORNRESUME.LSF"), std::string::npos) << none.out;
}

} // namespace
