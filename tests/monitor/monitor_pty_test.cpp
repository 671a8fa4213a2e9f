// The interactive monitor on a terminal: vorn runs on a pseudo-terminal,
// Ctrl-] opens the prompt, commands are typed with line editing, `g` goes
// back to the machine's key mode, and the terminal's settings come back when
// vorn ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/pty_session.h"
#include "support/vorn_process.h"

namespace fs = std::filesystem;

namespace {

class Pty {
public:
    explicit Pty(const fs::path& dir)
    {
        termios& t = initial_;
        cfmakeraw(&t);
        t.c_iflag |= ICRNL;
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_oflag |= OPOST | ONLCR;
        t.c_cc[VMIN] = 1;
        winsize w{30, 100, 0, 0};
        pid_ = forkpty(&master_, nullptr, &t, &w);
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            vorn_test::default_signals();
            execl(VORN_EXE, "vorn", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Pty()
    {
        if (pid_ > 0 && status_ < -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }

    void send(const std::string& s) { (void)!write(master_, s.data(), s.size()); }

    // Reads until `text` has appeared since the last wait; false after 30 s.
    bool wait_for(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto at = seen_.find(text, from_);
            if (at != std::string::npos) {
                from_ = at + text.size();
                return true;
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[512];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0) return false;
                seen_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    termios settings() const
    {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

    int wait_exit()
    {
        int ws = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &ws, WNOHANG) == pid_) return status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
            char buf[512];
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && read(master_, buf, sizeof buf) > 0) continue;
        }
        return -1;
    }

    const std::string& seen() const { return seen_; }
    const termios& initial() const { return initial_; }

private:
    termios initial_{};
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -2;
    std::string seen_;
    std::size_t from_ = 0;
};

TEST(MonitorTerminal, CtrlBracketOpensThePromptAndGoReturnsToTheMachine)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-monitor-pty");
    const std::string rom = vorn_test::read_file(TESTROM_BIN);
    for (int p = 0; p < 2; ++p)
        vorn_test::write_file(dir / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    {
        Pty pty(dir);
        ASSERT_TRUE(pty.started());
        const termios before = pty.initial();
        ASSERT_TRUE(pty.wait_for("VIA 203C")) << pty.seen();
        // The machine's key mode: no line discipline, no echo.
        EXPECT_EQ(pty.settings().c_lflag & (ICANON | ECHO), 0u);

        pty.send("\x1d");
        ASSERT_TRUE(pty.wait_for("monitor: stopped at the end of a frame")) << pty.seen();
        ASSERT_TRUE(pty.wait_for("(mon ")) << pty.seen();
        pty.send("r\r");
        ASSERT_TRUE(pty.wait_for("STACK ")) << pty.seen();
        ASSERT_TRUE(pty.wait_for("(mon ")) << pty.seen();
        // Line editing: a mistyped command corrected before Return.
        pty.send("bx\x7fl\r");
        ASSERT_TRUE(pty.wait_for("no break- or watchpoints")) << pty.seen();
        pty.send("> 7000 4b\rm 7000 1\r");
        ASSERT_TRUE(pty.wait_for("7000  4B")) << pty.seen();
        pty.send("g\r");
        // Back in key mode: a line typed now reaches the Lynx, whose test ROM
        // answers an unknown command with '?', not the monitor.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((pty.settings().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(pty.settings().c_lflag & (ICANON | ECHO), 0u);
        pty.send("q\r");
        ASSERT_TRUE(pty.wait_for("?")) << pty.seen();
        EXPECT_EQ(pty.seen().find("unknown command 'q'"), std::string::npos) << pty.seen();

        pty.send("O");
        EXPECT_EQ(pty.wait_exit(), 255);
        const termios after = pty.settings();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    }
    fs::remove_all(dir);
}

} // namespace

namespace {

// A person at the prompt: a failed assertion reports and keeps the prompt,
// the prompt comes back after the job is stopped and continued, and Ctrl-D
// ends vorn on a line of its own.
TEST(MonitorTerminal, APersonAtThePromptKeepsItThroughAFailedAssertAndFg)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-monitor-pty");
    const std::string rom = vorn_test::read_file(TESTROM_BIN);
    for (int p = 0; p < 2; ++p)
        vorn_test::write_file(dir / ("lynx48-" + std::to_string(p + 1) + ".rom"), rom.substr(p * 0x2000, 0x2000));
    {
        vorn_test::PtySession pty;
        ASSERT_TRUE(pty.start(VORN_EXE, dir));
        ASSERT_TRUE(pty.wait_for("VIA 203C")) << pty.output();
        pty.send("\x1d");
        ASSERT_TRUE(pty.wait_for("(mon ")) << pty.output();
        std::size_t at = pty.output().size();
        pty.send("assert a == 1\r");
        ASSERT_TRUE(pty.wait_for("assertion failed: a == 1 (", at)) << pty.output();
        ASSERT_TRUE(pty.wait_for("(mon ", pty.output().find("assertion failed", at))) << pty.output();
        at = pty.output().size();
        pty.send("bl\r");
        ASSERT_TRUE(pty.wait_for("no break- or watchpoints", at)) << pty.output();
        ASSERT_TRUE(pty.wait_for("(mon ", pty.output().find("no break- or", at))) << pty.output();

        // Stopped while the prompt waits for a line: the line editor has
        // taken the terminal into its own mode.
        ASSERT_TRUE(pty.wait_line_mode(false)) << pty.modes();
        pty.send("\x1a");
        ASSERT_TRUE(pty.wait_for("[stopped]", at)) << pty.output();
        at = pty.output().find("[stopped]", at);
        pty.send("fg\n");
        ASSERT_TRUE(pty.wait_for("(mon ", at)) << "no prompt after fg:\n" << pty.output();
        ASSERT_TRUE(pty.wait_line_mode(false)) << pty.modes();
        at = pty.output().size();
        pty.send("m 0 1\r");
        ASSERT_TRUE(pty.wait_for("0000  F3", at)) << pty.output();
        ASSERT_TRUE(pty.wait_for("(mon ", pty.output().find("0000  F3", at))) << pty.output();

        // The prompt is written before the line editor takes the terminal:
        // a person types once it reads keys.
        ASSERT_TRUE(pty.wait_line_mode(false)) << pty.modes();
        pty.send("\x04");
        const int st = pty.wait_exit();
        EXPECT_EQ(st, 0) << "line mode " << pty.line_mode() << " " << pty.modes();
        const std::string& out = pty.output();
        const std::size_t end = out.find("monitor: end of input");
        ASSERT_NE(end, std::string::npos) << out;
        EXPECT_EQ(out[end - 1], '\n') << out;
    }
    fs::remove_all(dir);
}

} // namespace
