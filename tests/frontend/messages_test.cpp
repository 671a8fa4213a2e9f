// What vorn says, end to end through build/vorn: the error banner readable
// at a terminal and in a --lines log and byte for byte when piped, vorn's own
// messages as plain lines on standard error, and first steps that say what
// to do next.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::write_file;

// A first start has no configuration file: the machine's own error banner.
constexpr const char* BANNER_BYTES = "\n\f2\a0Zumo Meditation ERROR:\f7\ncould not open COnfig for reading\f7\n";
constexpr const char* BANNER_LINE = "Zumo Meditation ERROR: could not open COnfig for reading\n";
// A setting out of range is vorn's own word.
constexpr const char* BAD_CONFIG = "emu_speed=12\nmc_type=0\n";
constexpr const char* BAD_SETTING = "vorn: emu_speed must be a setting from 0 to 9: the setting was ignored\n";

struct MessageCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool firmware;      // the free firmware's part files in the directory
    const char* config; // VORNCONF.CFG, or null
    int status;
    std::vector<std::string> shows;
    std::vector<std::string> never;
};

TEST(Messages, PipedRunsSayWhatHappenedPlainly)
{
    const MessageCase cases[] = {
        {"piped, the banner's bytes stay as they are", {"--limit-frames", "5"}, "", true, nullptr, 3,
         {BANNER_BYTES}, {}},
        {"a --lines log gets one readable line", {"--lines", "--limit-frames", "5"}, "", true, nullptr, 3,
         {BANNER_LINE}, {"\f", "\a"}},
        {"a setting out of range is a plain line", {"--limit-frames", "5"}, "", true, BAD_CONFIG, 3,
         {BAD_SETTING}, {"ERROR: emu_speed"}},
        {"so is a damaged snapshot", {"--snapshot", "bad.lsf"}, "", true, nullptr, 1,
         {"vorn: Not an LSF snapshot: the file is shorter than its 33-byte header\n"}, {":( Not an LSF"}},
        {"LOAD of a missing file is a plain line on standard error",
         {"-k", "load \"nosuch\"\\r", "--until-text", "\\n> ", "--limit-frames", "400"}, "", true, nullptr, 0,
         {"vorn: Nothing loaded: cannot open NOSUCH.TAP: No such file or directory\n"}, {":( Nothing loaded"}},
        {"so is a SAVE without a name", {"-k", "save \"\"\\r", "--until-text", "\\n> ", "--limit-frames", "400"}, "",
         true, nullptr, 0, {"vorn: SAVE refused: the program needs a name"}, {":( SAVE refused"}},
        {"no ROM files: which are missing, and the way to the free firmware", {}, "", false, nullptr, 1,
         {"lynx48-1.rom, lynx48-2.rom missing", "tools/run.sh", "VORN_DATA_DIR"}, {}},
        {"the audio libraries' own diagnostics stay out of vorn's output", {"--sound", "--limit-frames", "5"}, "",
         true, nullptr, 3, {}, {"ALSA lib"}},
        {"a recording that cannot be written, in vorn's words", {"--audio-out", "nodir/x.wav"}, "", true, nullptr, 2,
         {"/nodir/x.wav: No such file or directory\n"}, {"System error"}},
        {"the Lynx has no maker's name", {"--help"}, "", false, nullptr, 0, {"an emulator of the Lynx"},
         {"Camputers"}},
    };
    for (const MessageCase& c : cases) {
        const fs::path dir = vorn_test::scratch_dir("vorn-messages");
        if (c.firmware) copy_firmware_parts(dir);
        if (c.config != nullptr) write_file(dir / "VORNCONF.CFG", c.config);
        write_file(dir / "bad.lsf", "LSF");
        const auto r = vorn_test::run_program(VORN_EXE, dir, c.args, c.input, 60);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << c.what << "\n" << r.out;
        for (const std::string& s : c.never) EXPECT_EQ(r.out.find(s), std::string::npos) << c.what << "\n" << r.out;
        fs::remove_all(dir);
    }
}

// A newcomer's first session through tools/run.sh starts without the
// machine's notes that it found no settings: the script wrote them first.
TEST(Messages, TheRunScriptsFirstSessionStartsCleanly)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-messages-run");
    // The build is used as it is: the suite runs beside it.
    const std::string cmd = "cd '" + dir.string() + "' && VORN_RUN_NO_BUILD=1 VORN_BUILD_DIR='" + VORN_BINARY_DIR +
                            "' VORN_RUN_DIR='" +
                            (dir / "run").string() + "' '" + VORN_SOURCE_DIR +
                            "/tools/run.sh' -k 'print 6*7\\r' --until-text '^42$' < /dev/null 2>&1";
    std::string out;
    int status = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        status = pclose(p);
    }
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\n42\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("first start"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "run" / "VORNCONF.CFG"));
    fs::remove_all(dir);
}

// At a terminal: the banner is one line, without the bell or form feeds;
// the resume hint names the command as it was run, and --resume says that
// it resumed.
TEST(Messages, AtATerminalTheBannerIsOneLineAndHintsNameTheCommand)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-messages-tty");
    copy_firmware_parts(dir);
    {
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir));
        ASSERT_TRUE(pty.wait_for("bytes free\r\n>")) << pty.output();
        const std::string& out = pty.output();
        EXPECT_NE(out.find("\r\nZumo Meditation ERROR: could not open COnfig for reading\r\n"), std::string::npos)
            << out;
        // A person is told that the first start is all right.
        EXPECT_NE(out.find("vorn: a first start here: VORNCONF.CFG and VORNROM.CFG were written with their defaults"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find('\a'), std::string::npos) << out;
        EXPECT_EQ(out.find('\f'), std::string::npos) << out;
        pty.send("O");
        EXPECT_EQ(pty.wait_exit(), 255);
        // The session ran as "vorn" (the test's argv[0]).
        EXPECT_NE(pty.output().find("`vorn --resume` there continues from it"), std::string::npos) << pty.output();
    }
    {
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir, {"--resume"}));
        // It says so, and shows the prompt the session ended on.
        ASSERT_TRUE(pty.wait_for("the machine as it was\r\n>")) << pty.output();
        pty.send("O");
        EXPECT_EQ(pty.wait_exit(), 255);
    }
    {
        // Run with -C, the hint keeps it.
        fs::create_directory(dir / "my game");
        copy_firmware_parts(dir / "my game");
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir, {"-C", "my game"}));
        ASSERT_TRUE(pty.wait_for("bytes free\r\n>")) << pty.output();
        pty.send("O");
        EXPECT_EQ(pty.wait_exit(), 255);
        EXPECT_NE(pty.output().find("`vorn -C 'my game' --resume` continues from it"), std::string::npos)
            << pty.output();
    }
    fs::remove_all(dir);
}

// A snapshot a session kept names its machine: loaded without -m it gets
// that machine, and -m naming another is refused.
TEST(Messages, SnapshotsKeepTheirMachine)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-messages-model");
    copy_firmware_parts(dir);
    const auto run = [&](std::vector<std::string> args) {
        return vorn_test::run_program(VORN_EXE, dir, args, "", 60);
    };
    const auto taken = run({"-m", "1", "--limit-frames", "150", "--snapshot-on-exit", "s.lsf"});
    ASSERT_EQ(taken.status, 3) << taken.out;
    const auto followed = run({"--snapshot", "s.lsf", "--limit-frames", "5", "--result", "r.json"});
    EXPECT_EQ(followed.status, 3) << followed.out;
    EXPECT_NE(followed.out.find("/s.lsf was taken on machine 1: the machine follows it (-m 1)\n"),
              std::string::npos)
        << followed.out;
    EXPECT_NE(vorn_test::read_file(dir / "r.json").find("\"96K\""), std::string::npos);
    const auto refused = run({"-m", "0", "--snapshot", "s.lsf", "--limit-frames", "5"});
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("and -m 0 asks for another"), std::string::npos) << refused.out;
    const auto monitor = vorn_test::run_program(VORN_EXE, dir, {"-d"}, "snap load s.lsf\nexit 0\n", 60);
    EXPECT_EQ(monitor.status, 0) << monitor.out;
    EXPECT_NE(monitor.out.find("s.lsf was taken on machine 1: the machine follows it"), std::string::npos)
        << monitor.out;
    const auto agreed = run({"-m", "1", "--snapshot", "s.lsf", "--limit-frames", "5"});
    EXPECT_EQ(agreed.status, 3) << agreed.out;
    EXPECT_EQ(agreed.out.find("taken on machine"), std::string::npos) << agreed.out;
    fs::remove_all(dir);
}

} // namespace
