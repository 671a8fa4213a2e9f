// Running build/vorn as a user does, for the end-to-end tests: a working
// directory, keys on standard input, the console captured to a file.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, const std::string& s)
{
    std::ofstream out(p, std::ios::binary);
    out << s;
}

// A new empty directory /tmp/<prefix>-XXXXXX of the caller's own.
inline std::filesystem::path scratch_dir(const std::string& prefix)
{
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a directory in /tmp");
    return path;
}

// Every signal at its default action and none blocked, as an interactive
// shell leaves them for a job it starts: a test run started in the background
// or under nohup inherits SIGINT, SIGQUIT or SIGHUP ignored, and vorn keeps a
// signal ignored that it was started with.
inline void default_signals()
{
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct VornProcess {
    int status = -1; // exit status, or -1 when killed by the timeout
    std::string out; // standard output and standard error together
};

// How a child ended: its exit status, or the signal that ended it.
struct Ended {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
};

// Waits for `pid`; kills it after the timeout, so a hang fails the test.
inline Ended wait_child(pid_t pid, int timeout_s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int st = 0;
    Ended e;
    while (waitpid(pid, &st, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            e.timed_out = true;
            return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e.exited = WIFEXITED(st);
    e.status = e.exited ? WEXITSTATUS(st) : -1;
    e.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return e;
}

// In a forked child: `in` as standard input, `out` as standard output and
// `err` (by default `out`) as standard error; `in_child` then runs, and
// `exe` with `args`. Never returns.
[[noreturn]] inline void exec_program(const char* exe, const std::vector<std::string>& args, int in, int out,
                                      int err = -1, const std::function<void()>& in_child = {})
{
    dup2(in, 0);
    dup2(out, 1);
    dup2(err < 0 ? out : err, 2);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>("vorn")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe, argv.data());
    _exit(127);
}

// Starts `exe` with `args` in `dir`: standard input, output and error on the
// descriptors given, VORN_DATA_DIR empty (only the test's own ROM files), the
// signals at their defaults; `in_child` runs just before it starts.
inline pid_t spawn_program(const char* exe, const std::filesystem::path& dir, const std::vector<std::string>& args,
                           int in, int out, int err, const std::function<void()>& in_child = {})
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("VORN_DATA_DIR", "", 1);
    default_signals();
    exec_program(exe, args, in, out, err, in_child);
}

// How a run ended, its standard output and its standard error apart.
struct ApartRun {
    Ended end;
    std::string out, err;
};

// `exe` as spawn_program starts it, with `input` on standard input (the file
// keys.in), its output in out.txt and its errors in err.txt; killed after the
// timeout.
inline ApartRun run_apart(const char* exe, const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& input = "", const std::function<void()>& in_child = {},
                          int timeout_s = 60)
{
    write_file(dir / "keys.in", input);
    const int in = open((dir / "keys.in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = spawn_program(exe, dir, args, in, out, err, in_child);
    close(in);
    close(out);
    close(err);
    ApartRun r;
    r.end = wait_child(pid, timeout_s);
    r.out = read_file(dir / "out.txt");
    r.err = read_file(dir / "err.txt");
    return r;
}

// Starts `exe` with `args` in `dir`, `input` as standard input, standard
// output and error captured together; kills it after the timeout so a
// hanging emulator fails the test instead of blocking it. VORN_DATA_DIR is
// set to `data_dir` (by default empty: no installed firmware stands in for
// the test's own ROM files), or removed when `data_dir` is null.
inline VornProcess run_program(const char* exe, const std::filesystem::path& dir,
                               const std::vector<std::string>& args, const std::string& input,
                               int timeout_s = 60, const char* data_dir = "")
{
    write_file(dir / "keys.in", input);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        default_signals();
        if (data_dir != nullptr) setenv("VORN_DATA_DIR", data_dir, 1);
        else unsetenv("VORN_DATA_DIR");
        const int in = open("keys.in", O_RDONLY);
        const int out = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        exec_program(exe, args, in, out);
    }
    VornProcess r;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.out = read_file(dir / "console.out");
    return r;
}

// vorn with `keys` on standard input and `args` on its command line.
inline VornProcess run_vorn(const char* exe, const std::filesystem::path& dir,
                            const std::string& keys, int timeout_s = 60,
                            const std::vector<std::string>& args = {})
{
    return run_program(exe, dir, args, keys, timeout_s);
}

} // namespace vorn_test
