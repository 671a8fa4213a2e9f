// Running build/vorn on a pseudo-terminal, as from an interactive shell with
// job control: the test holds the terminal's master side; a small shell in
// between starts vorn as a job in its own process group in the foreground,
// and on Ctrl-Z takes the terminal back, prints "[stopped]" and waits for a
// line "fg" to continue the job. Unlike bash it never touches the terminal's
// modes, so whatever mode the terminal is in is vorn's doing.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/vorn_process.h"

namespace vorn_test {

class PtySession {
public:
    // Starts `exe` with `args` in `dir` under the small shell; false when no
    // terminal could be had.
    bool start(const char* exe, const std::filesystem::path& dir, const std::vector<std::string>& args = {})
    {
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ < 0) return false;
        if (pid_ == 0) shell(exe, dir, args);
        return true;
    }

    ~PtySession()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void send(const std::string& s) { (void)!write(master_, s.data(), s.size()); }

    // Waits are on conditions; their timeouts only stop a hung run, and are
    // long enough for a machine loaded with other builds and test runs.
    static constexpr int TIMEOUT_MS = 30000;

    // Reads until the output since `from` holds `text`; false on timeout.
    bool wait_for(const std::string& text, std::size_t from = 0, int timeout_ms = TIMEOUT_MS)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !read_some(50)) {
                if (std::chrono::steady_clock::now() > end) return false;
            }
        }
        return true;
    }

    // Waits until the terminal is (or is not) in line mode: canonical input
    // and local echo.
    bool wait_line_mode(bool wanted, int timeout_ms = TIMEOUT_MS)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (line_mode() == wanted) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            read_some(20);
        }
    }

    std::string modes() const
    {
        termios t{};
        if (tcgetattr(master_, &t) != 0) return "?";
        char b[160];
        std::snprintf(b, sizeof b, "lflag %o iflag %o veof %d vmin %d vtime %d fg %d", t.c_lflag, t.c_iflag,
                      t.c_cc[VEOF], t.c_cc[VMIN], t.c_cc[VTIME], static_cast<int>(tcgetpgrp(master_)));
        return b;
    }

    bool line_mode() const
    {
        termios t{};
        if (tcgetattr(master_, &t) != 0) return false;
        return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
    }

    // Closes the terminal, as a closed terminal window does: the job gets
    // SIGHUP.
    void hang_up()
    {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // The job's exit status as the shell passes it on; -1 on timeout.
    int wait_exit(int timeout_ms = TIMEOUT_MS)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            read_some(20);
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                while (read_some(20)) {
                }
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
        }
        return -1;
    }

    const std::string& output() const { return out_; }

    // The terminal's foreground process group: the job while it runs.
    pid_t foreground() const { return tcgetpgrp(master_); }

    // The terminal takes another size; its foreground job gets SIGWINCH.
    void resize(int rows, int cols)
    {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    // Reads until nothing has arrived for `quiet_ms` milliseconds; false
    // when the output never pauses that long before the timeout (a program
    // that keeps writing while nothing changes).
    bool wait_quiet(int quiet_ms, int timeout_ms = TIMEOUT_MS)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end)
            if (!read_some(quiet_ms)) return true;
        return false;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string out_;

    bool read_some(int timeout_ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[512];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    [[noreturn]] static void shell(const char* exe, const std::filesystem::path& dir,
                                   const std::vector<std::string>& args)
    {
        signal(SIGTTOU, SIG_IGN); // tcsetpgrp from the background
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
            default_signals();
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>("vorn")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe, argv.data());
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        for (;;) {
            int st = 0;
            if (waitpid(job, &st, WUNTRACED) != job) _exit(125);
            if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
            if (!WIFSTOPPED(st)) _exit(124);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            const char msg[] = "\n[stopped]\n";
            (void)!write(STDOUT_FILENO, msg, sizeof msg - 1);
            std::string line;
            char c = 0;
            while (line.find("fg\n") == std::string::npos) {
                if (read(STDIN_FILENO, &c, 1) == 1) line += c;
                else usleep(10000);
            }
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
    }
};

} // namespace vorn_test
