// What vorn says, end to end through build/vorn: the error banner readable
// at a terminal and in a --lines log and byte for byte when piped, vorn's own
// messages as plain lines on standard error, and first steps that say what
// to do next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::write_file;

constexpr const char* BAD_CONFIG = "emu_speed=12\nmc_type=0\n";
constexpr const char* BANNER_BYTES = "\n\f2\a0Zumo Meditation ERROR:\f7\nemu_speed must be";
constexpr const char* BANNER_LINE = "Zumo Meditation ERROR: emu_speed must be a setting from 0 to 9: the setting was ignored\n";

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
        {"piped, the banner's bytes stay as they are", {"--limit-frames", "5"}, "", true, BAD_CONFIG, 3,
         {BANNER_BYTES}, {}},
        {"a --lines log gets one readable line", {"--lines", "--limit-frames", "5"}, "", true, BAD_CONFIG, 3,
         {BANNER_LINE}, {"\f", "\a"}},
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
        const auto r = vorn_test::run_program(VORN_EXE, dir, c.args, c.input, 60);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << c.what << "\n" << r.out;
        for (const std::string& s : c.never) EXPECT_EQ(r.out.find(s), std::string::npos) << c.what << "\n" << r.out;
        fs::remove_all(dir);
    }
}

// At a terminal: the banner is one line, without the bell or form feeds;
// the resume hint names the command as it was run, and --resume says that
// it resumed.
TEST(Messages, AtATerminalTheBannerIsOneLineAndHintsNameTheCommand)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-messages-tty");
    copy_firmware_parts(dir);
    write_file(dir / "VORNCONF.CFG", BAD_CONFIG);
    {
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir));
        ASSERT_TRUE(pty.wait_for("bytes free")) << pty.output();
        const std::string& out = pty.output();
        EXPECT_NE(out.find("\r\nZumo Meditation ERROR: emu_speed must be a setting from 0 to 9: the setting was "
                           "ignored\r\n"),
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
        ASSERT_TRUE(pty.wait_for("vorn: resumed from ")) << pty.output();
        pty.send("O");
        EXPECT_EQ(pty.wait_exit(), 255);
    }
    fs::remove_all(dir);
}

} // namespace
