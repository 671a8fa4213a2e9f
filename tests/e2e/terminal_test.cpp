// vorn on a terminal, as a person runs it from an interactive shell: key mode
// while it runs, the terminal's own mode while the job is stopped, key mode
// again after fg, and the shell's prompt on a line of its own after 'O'.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

namespace fs = std::filesystem;

namespace {

class Terminal : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-tty");
        const std::string rom = vorn_test::read_file(TESTROM_BIN);
        ASSERT_EQ(rom.size(), 0x6000u);
        vorn_test::write_file(dir / "lynx48-1.rom", rom.substr(0, 0x2000));
        vorn_test::write_file(dir / "lynx48-2.rom", rom.substr(0x2000, 0x2000));
        vorn_test::write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Terminal, CtrlZGivesTheTerminalBackAndFgTakesKeyModeAgain)
{
    vorn_test::PtySession s;
    ASSERT_TRUE(s.start(VORN_EXE, dir));
    ASSERT_TRUE(s.wait_for("LYNX TESTROM 48K VIA 203C\r\n>")) << s.output();
    ASSERT_TRUE(s.wait_line_mode(false)) << "vorn did not take the terminal into key mode";

    s.send("\x1a"); // Ctrl-Z: the terminal stops the job
    ASSERT_TRUE(s.wait_for("[stopped]")) << s.output();
    EXPECT_TRUE(s.line_mode()) << "the stopped job left the terminal in key mode";

    std::size_t mark = s.output().size();
    s.send("fg\n");
    ASSERT_TRUE(s.wait_for("fg\r\n", mark)) << "line mode echoes the typed line: " << s.output();
    ASSERT_TRUE(s.wait_line_mode(false)) << "key mode did not come back after fg";

    // Keys reach the Lynx one by one again, without waiting for Return.
    mark = s.output().size();
    s.send("k");
    EXPECT_TRUE(s.wait_for("k\b\b", mark)) << s.output();
    s.send("\r");
    EXPECT_TRUE(s.wait_for("08\r\n>", mark)) << s.output();

    mark = s.output().size();
    s.send("O");
    EXPECT_EQ(s.wait_exit(), 255);
    // A new line for the shell's prompt; then only the note that the
    // machine was kept for --resume, on a line of its own.
    const std::string end = s.output().substr(mark);
    EXPECT_EQ(end.substr(0, 2), "\r\n") << "the prompt must start on a new line";
    EXPECT_EQ(end.find("\r\n", 2), end.size() - 2) << end;
    EXPECT_NE(end.find("--resume"), std::string::npos) << end;
    EXPECT_TRUE(s.line_mode());
}

} // namespace
