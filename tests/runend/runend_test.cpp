// How a run of build/vorn ends, seen from outside as a shell or a CI job sees
// it: the exit status, the files asked for at the end, and the terminal
// given back. The free firmware is the machine throughout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

constexpr std::size_t RAM_DUMP_SIZE = 3 * 0x10000;

using vorn_test::Ended;
using vorn_test::wait_child;

pid_t spawn(const fs::path& dir, const std::vector<std::string>& args, int in, int out, int err,
            const std::function<void()>& in_child = {})
{
    return vorn_test::spawn_program(VORN_EXE, dir, args, in, out, err, in_child);
}

class RunEnd : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-runend");
        copy_firmware_parts(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir / "ro", fs::perms::owner_all, ec);
        fs::remove_all(dir);
    }

    using Result = vorn_test::ApartRun;
    // vorn with standard input from `input`, its output and errors kept apart.
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::function<void()>& in_child = {})
    {
        return vorn_test::run_apart(VORN_EXE, dir, args, input, in_child);
    }

    // Waits until vorn's standard output (the file out.txt) holds `text`.
    bool wait_for_output(const std::string& text, int timeout_s = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (read_file(dir / "out.txt").find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

std::string le32(std::uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A WAV header as the raw tape engine writes it, with `channels` channels.
std::string wav(int channels, const std::string& samples)
{
    const auto n = static_cast<std::uint32_t>(samples.size());
    return "RIFF" + le32(n + 36) + "WAVEfmt " + le32(16) + std::string("\1\0", 2) +
           std::string{static_cast<char>(channels), 0} + le32(22050) + le32(22050) + std::string("\1\0\x08\0", 4) +
           "data" + le32(n) + samples;
}

// A medium the machine refuses ends vorn before the run with status 1 and
// the loader's reason, and writes none of the files asked for at the end;
// one it takes runs to the run's own end. Neither may crash.
TEST_F(RunEnd, MediaRefusedAtStartEndBeforeTheRunWithoutACrash)
{
    struct Case {
        const char* name;
        const char* file;     // written into the directory; empty: `path` as it is
        std::string contents;
        const char* option;   // empty: the file as FILE
        int status;           // 1 refused, 3 taken (the run reached its frame limit)
    };
    const Case cases[] = {
        {"empty LSF snapshot", "e.lsf", "", "--snapshot", 1},
        {"empty LSF as FILE", "e.lsf", "", "", 1},
        {"1-byte LSF", "one.lsf", "L", "--snapshot", 1},
        {"LSF cut short as FILE", "bad.lsf", std::string(10, '\x7F'), "", 1},
        {"/dev/null as a snapshot", "", "/dev/null", "--snapshot", 1},
        {"empty WAV", "e.wav", "", "--realtape", 1},
        {"short WAV", "short.wav", "RIFF\x10\0\0\0WAVE", "--realtape", 1},
        {"1-byte RAW", "one.raw", "\x80", "--realtape", 3},
        {"1-sample WAV", "one.wav", wav(1, "\x80"), "--realtape", 3},
        {"1-sample WAV as FILE", "one.wav", wav(1, "\x80"), "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.contents;
        if (*c.file != '\0') {
            write_file(dir / c.file, c.contents);
            path = c.file;
        }
        fs::remove(dir / "end.lsf");
        std::vector<std::string> args{"--limit-frames", "3", "--snapshot-on-exit", "end.lsf"};
        if (*c.option != '\0') args.push_back(c.option);
        args.push_back(path);
        const Result r = run(args);
        ASSERT_TRUE(r.end.exited) << "signal " << r.end.signal << "\n" << r.out << r.err;
        EXPECT_EQ(r.end.status, c.status) << r.out << r.err;
        if (c.status == 1) {
            // The loader said why: in its error banner, or vorn in a line of its own.
            EXPECT_TRUE(r.out.find("ERROR") != std::string::npos || r.err.find("vorn: ") != std::string::npos)
                << r.out << r.err;
            EXPECT_FALSE(fs::exists(dir / "end.lsf"));
        } else {
            EXPECT_TRUE(fs::exists(dir / "end.lsf"));
        }
    }
    // A stereo WAV is refused or taken, but never ends vorn any other way.
    write_file(dir / "st.wav", wav(2, std::string(64, '\x80')));
    const Result r = run({"--limit-frames", "3", "--realtape", "st.wav"});
    ASSERT_TRUE(r.end.exited) << r.end.signal;
    EXPECT_TRUE(r.end.status == 1 || r.end.status == 3) << r.end.status;
}

// An output that cannot be written is refused before anything runs: status
// 2, the option, the path and the system's reason, and no file of the run
// (not even the configuration) is written.
TEST_F(RunEnd, UnwritableOutputsAreRefusedBeforeTheRun)
{
    write_file(dir / "plain", "x");
    fs::create_directory(dir / "ro");
    write_file(dir / "ro" / "old.lsf", "old");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* option;
        std::string path;
        const char* reason;
        bool needs_permissions; // root may write anywhere
    };
    const Case cases[] = {
        {"--snapshot-on-exit", (dir / "missing" / "end.lsf").string(), "No such file or directory", false},
        {"--dump-ram", dir.string(), "Is a directory", false},
        {"--tape-out", (dir / "plain" / "out.wav").string(), "Not a directory", false},
        {"--dump-ram", (dir / "ro" / "ram.bin").string(), "Permission denied", true},
        {"--snapshot-on-exit", (dir / "ro" / "old.lsf").string(), "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        if (c.needs_permissions && geteuid() == 0) continue;
        const Result r = run({c.option, c.path, "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 2);
        EXPECT_EQ(r.err, "vorn: " + std::string(c.option) + ": cannot write " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "VORNCONF.CFG"));
    }
    EXPECT_EQ(read_file(dir / "ro" / "old.lsf"), "old");
}

// The profile writes a report and its table: both are checked before the
// run, and the message names the one that cannot be written.
TEST_F(RunEnd, TheProfilesTableIsCheckedWithItsReport)
{
    fs::create_directory(dir / "folder.csv");
    ASSERT_EQ(mkfifo((dir / "fifo.csv").c_str(), 0644), 0);
    const struct {
        const char* name;
        const char* bad;
        const char* reason;
    } cases[] = {
        {"folder", "folder.csv", "Is a directory"},
        {"fifo", "fifo.csv", "Not a regular file: this output needs one"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        const Result r = run({"--profile", path, "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 2);
        EXPECT_EQ(r.err, "vorn: --profile: cannot write " + (dir / c.bad).string() + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(path)) << "the report was written alone";
    }
}

// A write that fails when the run is over (here: a file size limit) gives
// status 1 and the system's reason, where the run alone would have given 3.
TEST_F(RunEnd, AnOutputThatFailsAtTheEndFailsTheRun)
{
    const Result r = run({"--limit-frames", "3", "--dump-ram", "ram.bin"}, "", [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small{100000, 100000}; // CURRENT.ROM fits, three banks do not
        setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(r.end.status, 1);
    EXPECT_NE(r.err.find("vorn: --dump-ram: could not write " + (dir / "ram.bin").string() + ": File too large\n"),
              std::string::npos)
        << r.err;
}

// However the run ends, the files asked for are written: the quit key, the
// monitor's exit, the end of input, the frame limit.
TEST_F(RunEnd, OutputsAreWrittenWhateverEndsTheRun)
{
    write_file(dir / "exit.mon", "run #20\nexit 6\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    const Case cases[] = {
        {"quit key", {}, "O", 255},
        {"monitor exit", {"-x", (dir / "exit.mon").string()}, "", 6},
        {"end of input", {"--eof-grace", "0"}, "", 0},
        {"frame limit", {"--limit-frames", "30"}, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "ram.bin");
        fs::remove(dir / "end.lsf");
        std::vector<std::string> args{"--dump-ram", "ram.bin", "--snapshot-on-exit", "end.lsf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, c.input);
        EXPECT_EQ(r.end.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(fs::exists(dir / "ram.bin"));
        EXPECT_EQ(fs::file_size(dir / "ram.bin"), RAM_DUMP_SIZE);
        EXPECT_TRUE(fs::exists(dir / "end.lsf"));
    }
}

// SIGINT, SIGTERM and SIGHUP end the run at the end of its frame: the files
// are written and the status is 128 + the signal's number.
TEST_F(RunEnd, EndingSignalsWriteTheOutputsAndGiveTheirStatus)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir / "ram.bin");
        // Standard input stays open, so that only the signal ends the run.
        int keys[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = spawn(dir, {"--dump-ram", "ram.bin"}, keys[0], out, err);
        close(keys[0]);
        close(out);
        close(err);
        ASSERT_TRUE(wait_for_output("bytes free")) << read_file(dir / "out.txt");
        kill(pid, sig);
        const Ended e = wait_child(pid, 30);
        close(keys[1]);
        EXPECT_TRUE(e.exited) << "signal " << e.signal;
        EXPECT_EQ(e.status, 128 + sig);
        EXPECT_EQ(read_file(dir / "err.txt"), "");
        ASSERT_TRUE(fs::exists(dir / "ram.bin"));
        EXPECT_EQ(fs::file_size(dir / "ram.bin"), RAM_DUMP_SIZE);
    }
}

// vorn on a terminal, its standard output on a pipe or the same terminal.
class OnTerminal : public RunEnd {
protected:
    int master = -1;
    int slave = -1;
    void SetUp() override
    {
        RunEnd::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        RunEnd::TearDown();
    }
    // The terminal as a shell expects it back: line mode with echo.
    bool line_mode() const
    {
        termios t{};
        return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
    }
    bool wait_key_mode(int timeout_s = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (line_mode()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // vorn in its own session with the terminal as its controlling one.
    pid_t start(const std::vector<std::string>& args, int out)
    {
        const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int m = master;
        const int s = slave;
        const pid_t pid = spawn(dir, args, slave, out, err, [m, s] {
            setsid();
            ioctl(s, TIOCSCTTY, 0);
            close(m);
        });
        close(err);
        return pid;
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Whatever ends vorn on a terminal, the terminal is given back: an ending
// signal (with the run's own status), and a fault sent to it (which still
// ends it as the fault does).
TEST_F(OnTerminal, SignalsGiveTheTerminalBack)
{
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = start({"--realtime"}, slave);
        ASSERT_TRUE(wait_key_mode());
        // Booted: the prompt is on the terminal.
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.find("bytes free") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            char buf[256];
            if (poll(&p, 1, 50) == 1) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        kill(pid, sig);
        const Ended e = wait_child(pid, 30);
        if (sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) {
            EXPECT_TRUE(e.exited) << "signal " << e.signal;
            EXPECT_EQ(e.status, 128 + sig);
        } else {
            // Under AddressSanitizer the fault reaches its handler, which
            // reports it and aborts.
            const int ends_by = sig == SIGSEGV && ADDRESS_SANITIZER ? SIGABRT : sig;
            EXPECT_EQ(e.signal, ends_by) << e.status;
        }
        EXPECT_TRUE(line_mode());
        // Put the terminal back in case the check failed, for the next case.
        termios t{};
        tcgetattr(slave, &t);
        t.c_lflag |= ICANON | ECHO;
        tcsetattr(slave, TCSANOW, &t);
    }
}

// A reader of standard output that goes away (`vorn | head -c 100`) ends the
// run cleanly, as SIGPIPE would but with the outputs written and the
// terminal given back: a machine printing without pause, and a paced machine
// idle at its prompt that prints nothing more.
TEST_F(OnTerminal, AClosedOutputEndsTheRunCleanly)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"printing", {"-k", "10 print \"hello\"\\r20 goto 10\\rrun\\r"}},
        {"idle and paced", {"--realtime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "ram.bin");
        int pipe_fds[2];
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0); // vorn holds no reader of its own
        std::vector<std::string> args{"--dump-ram", "ram.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int reader = pipe_fds[0];
        const pid_t pid = start(args, pipe_fds[1]);
        close(pipe_fds[1]);
        ASSERT_TRUE(wait_key_mode());
        std::string got;
        while (got.size() < 100) {
            char buf[100];
            const ssize_t n = read(reader, buf, 100 - got.size());
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got.size(), 100u);
        close(reader);
        const Ended e = wait_child(pid, 30);
        EXPECT_TRUE(e.exited) << "signal " << e.signal << (e.timed_out ? " (ran on)" : "");
        EXPECT_EQ(e.status, 128 + SIGPIPE);
        EXPECT_TRUE(line_mode());
        ASSERT_TRUE(fs::exists(dir / "ram.bin"));
        EXPECT_EQ(fs::file_size(dir / "ram.bin"), RAM_DUMP_SIZE);
    }
}

} // namespace
