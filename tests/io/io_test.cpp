// build/vorn's inputs and outputs attacked as a user can: signals at a
// terminal, inputs given as pipes, outputs that name inputs, writer targets
// that are links, loops, read-only files or FIFOs, truncated media, and the
// resume file of a session. The free firmware is the machine throughout.
#include <gtest/gtest.h>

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
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/vorn_process.h"

#include "firmware_files.h"

namespace fs = std::filesystem;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

using vorn_test::Ended;
using vorn_test::wait_child;

class Io : public ::testing::Test {
protected:
    fs::path dir;
    int master = -1;
    int slave = -1;

    void SetUp() override
    {
        dir = vorn_test::scratch_dir("vorn-io");
        copy_firmware_parts(dir);
    }
    void TearDown() override
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts vorn in `dir`: standard input `in`, output `out`, errors into
    // err.txt; `in_child` runs just before vorn starts.
    pid_t spawn(const std::vector<std::string>& args, int in, int out, const std::function<void()>& in_child = {})
    {
        const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = vorn_test::spawn_program(VORN_EXE, dir, args, in, out, err, in_child);
        close(err);
        return pid;
    }

    using Result = vorn_test::ApartRun;
    // vorn with `input` on standard input; output and errors kept apart.
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::function<void()>& in_child = {})
    {
        return vorn_test::run_apart(VORN_EXE, dir, args, input, in_child);
    }

    // ---- on a pseudo-terminal ----
    void open_terminal()
    {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    // vorn in its own session with the terminal as its controlling one, on
    // standard input and output.
    pid_t start_on_terminal(const std::vector<std::string>& args, const std::function<void()>& more = {})
    {
        const int m = master;
        const int s = slave;
        return spawn(args, slave, slave, [m, s, more] {
            setsid();
            ioctl(s, TIOCSCTTY, 0);
            close(m);
            if (more) more();
        });
    }
    termios modes() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // Reads what vorn writes on the terminal until it holds `text`.
    bool wait_terminal(const std::string& text, std::string& seen, int timeout_s = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master, POLLIN, 0};
            char buf[512];
            if (poll(&p, 1, 50) == 1) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return true;
    }
    bool wait_key_mode(const termios& before, int timeout_s = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (modes().c_lflag == before.c_lflag) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string le32(std::uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string wav8(std::uint32_t rate, const std::string& samples)
{
    const auto n = static_cast<std::uint32_t>(samples.size());
    return "RIFF" + le32(n + 36) + "WAVEfmt " + le32(16) + std::string("\1\0\1\0", 4) + le32(rate) + le32(rate) +
           std::string("\1\0\x08\0", 4) + "data" + le32(n) + samples;
}

// ---- signals × the terminal's modes ----

// Whatever signal ends vorn at a terminal, the terminal comes back exactly
// as it was given, in the common line mode and in one a user had tuned.
TEST_F(Io, EverySignalThatEndsVornGivesTheTerminalBackAsItWas)
{
    open_terminal();
    const termios plain = modes();
    termios tuned = plain;
    tuned.c_lflag &= static_cast<tcflag_t>(~(ECHOE | IEXTEN));
    tuned.c_iflag &= static_cast<tcflag_t>(~IXON);
    tuned.c_cc[VERASE] = 8;
    const struct {
        const char* name;
        termios t;
    } starting[] = {{"line mode", plain}, {"a tuned line mode", tuned}};
    // Those that ask vorn to end, as SIGTERM does: the run ends with its
    // outputs written and the signal's status; those that stand for a fault
    // end it as they do.
    const int asking[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                          SIGPROF, SIGPWR,  SIGIO,   SIGRTMIN, SIGRTMAX};
    const int faults[] = {SIGTRAP, SIGSYS, SIGSTKFLT};
    std::vector<std::pair<int, bool>> signals;
    for (int sig : asking) signals.emplace_back(sig, true);
    for (int sig : faults) signals.emplace_back(sig, false);
    for (const auto& mode : starting) {
        for (const auto& [sig, ends_the_run] : signals) {
            SCOPED_TRACE(std::string(mode.name) + ", " + strsignal(sig));
            ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode.t), 0);
            fs::remove(dir / "r.json");
            const pid_t pid = start_on_terminal({"--realtime", "--result", "r.json"});
            ASSERT_TRUE(wait_key_mode(mode.t)) << "vorn never took the terminal";
            kill(pid, sig);
            const Ended e = wait_child(pid, 30);
            if (ends_the_run) {
                EXPECT_TRUE(e.exited) << "signal " << e.signal;
                EXPECT_EQ(e.status, 128 + sig);
                const std::string result = read_file(dir / "r.json");
                EXPECT_NE(result.find("\"signal\": " + std::to_string(sig)), std::string::npos) << result;
            } else {
                EXPECT_EQ(e.signal, sig) << "status " << e.status;
            }
            EXPECT_TRUE(same_modes(modes(), mode.t)) << "the terminal was not given back as it was";
            tcflush(master, TCIOFLUSH);
        }
    }
}

// A file grown past the size limit (`ulimit -f`) is a failed write: vorn
// says so, keeps the session (resume file, the terminal) and ends with 1;
// the old recording is left as it was.
TEST_F(Io, AFileSizeLimitIsAWriteErrorNotADeath)
{
    open_terminal();
    const termios before = modes();
    write_file(dir / "big.wav", "old");
    const pid_t pid = start_on_terminal({"--flat-out", "--audio-out", "big.wav"}, [] {
        const rlimit small{400 * 1024, 400 * 1024}; // the ROM files fit, seconds of sound do not
        setrlimit(RLIMIT_FSIZE, &small);
    });
    ASSERT_TRUE(wait_key_mode(before));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(dir / "err.txt").find("recording stopped") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // Keep the terminal drained, so that vorn never waits on it.
        pollfd p{master, POLLIN, 0};
        char buf[512];
        if (poll(&p, 1, 10) == 1) (void)!read(master, buf, sizeof buf);
    }
    (void)!write(master, "O", 1);
    const Ended e = wait_child(pid, 30);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 1);
    const std::string err = read_file(dir / "err.txt");
    EXPECT_NE(err.find("vorn: audio: recording stopped: could not write " + (dir / "big.wav").string() +
                       ": File too large\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(same_modes(modes(), before));
    EXPECT_EQ(read_file(dir / "big.wav"), "old");
    EXPECT_TRUE(fs::exists(dir / "VORNRESUME.LSF")) << err;
    for (const auto& f : fs::directory_iterator(dir))
        EXPECT_EQ(f.path().filename().string().find(".vorn-"), std::string::npos) << f.path();
}

// Only a person's session keeps the machine for --resume: a scripted run
// started at the same terminal leaves the session's file as it was.
TEST_F(Io, AScriptedRunAtATerminalLeavesTheResumeFileAlone)
{
    open_terminal();
    write_file(dir / "VORNRESUME.LSF", "the session's");
    write_file(dir / "s.mon", "run #10\nexit\n");
    const std::vector<std::string> scripted[] = {
        {"--limit-frames", "20"},
        {"-k", "print 1\\r", "--until-text", "1"},
        {"-x", "s.mon"},
    };
    for (const auto& args : scripted) {
        SCOPED_TRACE(args.front());
        const Ended e = wait_child(start_on_terminal(args), 60);
        EXPECT_TRUE(e.exited);
        EXPECT_EQ(read_file(dir / "VORNRESUME.LSF"), "the session's");
    }
    // The session itself keeps it.
    const pid_t pid = start_on_terminal({});
    std::string seen;
    ASSERT_TRUE(wait_terminal("bytes free", seen)) << seen;
    (void)!write(master, "O", 1);
    EXPECT_EQ(wait_child(pid, 30).status, 255);
    EXPECT_NE(read_file(dir / "VORNRESUME.LSF"), "the session's");
}

// ---- inputs given as pipes ----

// Every input read from a pipe (`<(...)`) is read once and taken whole.
TEST_F(Io, InputsGivenAsPipesAreReadOnce)
{
    // A reference picture and a snapshot made by vorn itself.
    ASSERT_EQ(run({"--limit-frames", "150", "--screenshot", "ref.png", "--snapshot-on-exit", "s.lsf"}).end.status, 3);
    const struct {
        const char* option;
        std::string contents;
        int status;
    } cases[] = {
        {"--until-screen", read_file(dir / "ref.png"), 0},
        {"--snapshot", read_file(dir / "s.lsf"), 3},
        {"--realtape", wav8(22050, std::string(100, '\x80')), 3},
        {"--type-file", "print 6*7\r", 3},
        {"-x", "run #10\nexit 7\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_LT(c.contents.size(), 60000u); // fits the pipe: written at once
        ASSERT_EQ(write(p[1], c.contents.data(), c.contents.size()), static_cast<ssize_t>(c.contents.size()));
        close(p[1]);
        const Result r = run({c.option, "/dev/fd/" + std::to_string(p[0]), "--limit-frames", "400"});
        close(p[0]);
        EXPECT_EQ(r.end.status, c.status) << r.out << r.err;
    }
}

// ---- outputs that name inputs ----

// An output that would replace a file the run reads is refused before
// anything runs, also through a link or another spelling; the input stays.
TEST_F(Io, AnOutputThatNamesAnInputIsRefused)
{
    write_file(dir / "in.wav", wav8(22050, std::string(100, '\x80')));
    ASSERT_EQ(run({"--limit-frames", "120", "--snapshot-on-exit", "s.lsf", "--screenshot", "ref.png"}).end.status, 3);
    write_file(dir / "prog.bas", "print 1\r");
    write_file(dir / "keys.csv", "print 2\r");
    write_file(dir / "names.txt", "here 7000\n");
    write_file(dir / "s.mon", "exit\n");
    fs::create_symlink("in.wav", dir / "link.wav");
    const std::string s_lsf = read_file(dir / "s.lsf");
    const struct {
        std::vector<std::string> args;
        const char* output;
        const char* input;
        const char* file;
    } cases[] = {
        {{"--realtape", "in.wav", "--tape-out", "in.wav"}, "--tape-out", "--realtape", "in.wav"},
        {{"--realtape", "in.wav", "--audio-out", "link.wav"}, "--audio-out", "--realtape", "in.wav"},
        {{"in.wav", "--dump-ram", "./in.wav"}, "--dump-ram", "--realtape", "in.wav"},
        {{"--snapshot", "s.lsf", "--snapshot-on-exit", "s.lsf"}, "--snapshot-on-exit", "--snapshot", "s.lsf"},
        {{"--until-screen", "ref.png", "--screenshot", "ref.png"}, "--screenshot", "--until-screen", "ref.png"},
        {{"--type-file", "prog.bas", "--dump-ram", "prog.bas"}, "--dump-ram", "--type-file", "prog.bas"},
        {{"--load", "prog.bas@7000", "--dump-ram", "prog.bas"}, "--dump-ram", "--load", "prog.bas"},
        // The profile's table is written beside its report.
        {{"--type-file", "keys.csv", "--profile", "keys"}, "--profile", "--type-file", "keys.csv"},
        {{"--symbols", "names.txt", "--record-keys", "names.txt"}, "--record-keys", "--symbols", "names.txt"},
        {{"-x", "s.mon", "--result", "s.mon"}, "--result", "--script", "s.mon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const std::string before = read_file(dir / c.file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--limit-frames", "3"});
        const Result r = run(args);
        EXPECT_EQ(r.end.status, 2) << r.err;
        EXPECT_NE(r.err.find(std::string("vorn: ") + c.output + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("is an input of this run (") + c.input + ")"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / c.file), before);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
}

// ---- writer targets: links, loops, read-only files, FIFOs ----

// Every writer follows one rule: a link stays and its final target is
// written (created when the link dangles); a loop, a read-only file and a
// FIFO nobody reads are refused before the run.
TEST_F(Io, WriterTargetsFollowOneRule)
{
    const char* writers[] = {"--screenshot", "--audio-out", "--snapshot-on-exit", "--dump-ram"};
    for (const char* w : writers) {
        SCOPED_TRACE(w);
        for (const char* f : {"t1", "t2", "dangling", "to-old", "old", "loop-a", "loop-b", "ro", "fifo"})
            fs::remove(dir / f);
        fs::create_symlink("t1", dir / "dangling");
        write_file(dir / "old", "old");
        fs::create_symlink("old", dir / "to-old");
        fs::create_symlink("loop-b", dir / "loop-a");
        fs::create_symlink("loop-a", dir / "loop-b");
        write_file(dir / "ro", "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read);
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

        Result r = run({w, "dangling", "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 3) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
        EXPECT_GT(fs::file_size(dir / "t1"), 0u);

        r = run({w, "to-old", "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 3) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "to-old"));
        EXPECT_NE(read_file(dir / "old"), "old");

        r = run({w, "loop-a", "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 2);
        EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;

        r = run({w, "ro", "--limit-frames", "3"});
        EXPECT_EQ(r.end.status, 2);
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / "ro"), "ro");
    }
    // A FIFO nobody reads: the recording, which needs a file it can go back
    // in, refuses any FIFO at once; a file written at the end refuses one
    // with no reader then.
    Result r = run({"--audio-out", "fifo", "--limit-frames", "3"});
    EXPECT_EQ(r.end.status, 2);
    EXPECT_NE(r.err.find("--audio-out: cannot write " + (dir / "fifo").string() + ": A FIFO"), std::string::npos)
        << r.err;
    r = run({"--dump-ram", "fifo", "--limit-frames", "3"});
    EXPECT_EQ(r.end.status, 1) << r.err;
    EXPECT_FALSE(r.end.timed_out);
}

// What vorn opens of its own accord never waits on a FIFO: the ROM filler
// "none", the monitor's recording and its trace.
TEST_F(Io, FifosVornOpensOfItsOwnAccordDoNotBlock)
{
    ASSERT_EQ(mkfifo((dir / "none").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "rec.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "TRACEDUMP.TXT").c_str(), 0644), 0);
    // The recording refused is a failed command: the script ends there, with 1.
    write_file(dir / "s.mon", "trace on\nrun #5\naudio record rec.wav\nexit 5\n");
    const Result r = run({"-x", "s.mon"});
    EXPECT_FALSE(r.end.timed_out);
    EXPECT_EQ(r.end.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("audio: cannot write rec.wav: A FIFO"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot open VORN TraceDUMP File for writing\nA FIFO that nothing reads from"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("vorn: The file \"none\" here is not vorn's ROM filler"), std::string::npos) << r.err;
}

// A read-only CURRENT.ROM that holds the right image already (a folder
// shared with another user) is used as it is.
TEST_F(Io, AReadOnlyWorkingRomThatIsRightIsUsed)
{
    ASSERT_EQ(run({"--limit-frames", "1"}).end.status, 3);
    fs::permissions(dir / "CURRENT.ROM", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Result r = run({"-k", "print 6*7\\r", "--until-text", "42", "--limit-frames", "600"});
    EXPECT_EQ(r.end.status, 0) << r.out << r.err;
}

// A run that recorded nothing on --tape-out keeps an older file and says so.
TEST_F(Io, NothingRecordedKeepsTheOldTape)
{
    write_file(dir / "tape.wav", "old");
    const Result r = run({"--tape-out", "tape.wav", "--limit-frames", "3"});
    EXPECT_EQ(r.end.status, 3);
    EXPECT_EQ(r.err, "vorn: --tape-out: nothing was recorded: " + (dir / "tape.wav").string() +
                         " is left as it was\n");
    EXPECT_EQ(read_file(dir / "tape.wav"), "old");
}

// ---- truncated and damaged media ----

// A medium cut short or damaged is refused with what is wrong with it, in
// vorn's words, whole; a limit is met without reading past it.
TEST_F(Io, TruncatedAndDamagedMediaSayWhatIsWrong)
{
    ASSERT_EQ(run({"--limit-frames", "150", "--snapshot-on-exit", "s.lsf"}).end.status, 3);
    write_file(dir / "cut.lsf", read_file(dir / "s.lsf").substr(0, 100));
    write_file(dir / "rate0.wav", wav8(0, std::string(100, '\x80')));
    write_file(dir / "two.wav", wav8(22050, std::string(100, '\x80')) + "data" + le32(2) + "\x80\x80");
    fs::create_directory(dir / "sub");
    write_file(dir / "plain", "x");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--snapshot", "cut.lsf"}, 1, "the file is cut short, it ends after"},
        {{"--realtape", "rate0.wav"}, 1, "its format chunk gives a sample rate of 0"},
        {{"--realtape", "two.wav"}, 1, "it holds more than one data chunk"},
        {{"--until-screen", "/dev/null"}, 2, "vorn: --until-screen: /dev/null: the file is empty, not a PNG"},
        {{"--until-screen", "/dev/zero"}, 2, "/dev/zero: Larger than 4 MiB"},
        {{"-C", "plain"}, 2, "vorn: --dir: plain: not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--limit-frames", "3"});
        const Result r = run(args);
        EXPECT_EQ(r.end.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("Internal error"), std::string::npos) << r.out << r.err;
    }
    // The monitor's reason is whole, never cut as a long word is.
    write_file(dir / "s.mon", "assert screen == /dev/null\nexit\n");
    const Result r = run({"-x", "s.mon"});
    EXPECT_EQ(r.end.status, 4);
    EXPECT_NE(r.out.find("(/dev/null: the file is empty, not a PNG)"), std::string::npos) << r.out;
}

} // namespace
