// Host console input without echo and without waiting. A terminal is put
// into non-canonical mode with VMIN = VTIME = 0; pipes and files are polled.
// The file status flags of standard input are never changed, so nothing is
// left behind for the shell that started us.
#include "frame/console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved_tty{};
termios raw_tty{};
volatile std::sig_atomic_t tty_changed = 0;
// Key mode was on when the job was stopped: SIGCONT puts it back.
volatile std::sig_atomic_t resume_raw = 0;
bool is_tty = false;
bool at_eof = false;
std::deque<unsigned char> raw;  // bytes read, not yet decoded
std::size_t typed_front = 0;    // how many bytes at the front of raw console_type gave
bool after_return = false;      // the last key decoded was a carriage return
std::deque<int> keys;           // decoded keys, not yet taken
ConsoleKeyFilter key_filter = nullptr;
bool held = false;
// Standard input carries monitor commands, never keys (console_input_to_monitor).
bool input_to_monitor = false;
bool monitor_request = false;
unsigned long keys_taken = 0;

// The front end's own screen, see console_set_screen; written with write(2)
// so that the signal handlers can use them.
const char* volatile screen_enter = nullptr;
const char* volatile screen_leave = nullptr;
volatile std::sig_atomic_t screen_on = 0;
volatile std::sig_atomic_t screen_lost = 0;
volatile std::sig_atomic_t resume_screen = 0; // the screen was on when the job was stopped

void write_all(const char* s)
{
    if (s == nullptr) return;
    std::size_t n = std::strlen(s);
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void leave_screen()
{
    if (!screen_on) return;
    screen_on = 0;
    write_all(screen_leave);
}

void enter_screen()
{
    if (screen_on || screen_enter == nullptr) return;
    screen_on = 1;
    screen_lost = 1;
    write_all(screen_enter);
}

constexpr int ESC = 27;
// Longest escape sequence taken apart; anything longer is typed as it is.
constexpr std::size_t SEQUENCE_MAX = 16;

// The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP), 0 while
// none has.
volatile std::sig_atomic_t end_signal = 0;

void restore_tty_now()
{
    leave_screen();
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
}

// The first request to end is noted, and the run ends at the end of its
// frame with its outputs written; a second one, for a run that does not
// end, ends the program at once.
void on_end_signal(int sig)
{
    if (end_signal == 0) {
        end_signal = sig;
        return;
    }
    restore_tty_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// SIGQUIT: the terminal back, then the default action (a core dump).
void on_quit_signal(int sig)
{
    restore_tty_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Every other signal whose default action ends the program: the terminal
// back, then that default action.
void on_deadly_signal(int sig)
{
    restore_tty_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The signals on_deadly_signal takes; the real-time ones are added where
// they are installed (their numbers are known only when the program runs).
constexpr int DEADLY_SIGNALS[] = {SIGUSR1, SIGUSR2, SIGALRM,   SIGXCPU, SIGTRAP, SIGSYS,
                                  SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR,  SIGIO};

// A fault (or abort): the terminal back, then whatever handled the signal
// before us (the default action, or a sanitizer's report). A fault comes
// again when the handler returns to the instruction that made it; a signal
// that was sent is sent again.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction before_fatal[std::size(FATAL_SIGNALS)];

void on_fatal_signal(int sig, siginfo_t* info, void*)
{
    restore_tty_now();
    for (std::size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        if (FATAL_SIGNALS[i] == sig) sigaction(sig, &before_fatal[i], nullptr);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) std::raise(sig);
}

// fg (or bg): key mode again, taking the terminal's settings afresh in case
// they were changed meanwhile. In the background the terminal stays the
// shell's; the next fg brings another SIGCONT.
void on_continue(int)
{
    const int saved_errno = errno;
    if (resume_screen && tcgetpgrp(STDOUT_FILENO) == getpgrp()) {
        resume_screen = 0;
        enter_screen();
    }
    if (resume_raw && !tty_changed && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        termios now{};
        if (tcgetattr(STDIN_FILENO, &now) == 0) saved_tty = now;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_tty) == 0) {
            tty_changed = 1;
            resume_raw = 0;
        }
    }
    errno = saved_errno;
}

// Ctrl-Z: the shell gets its terminal back as it gave it to us, then we stop
// as the default action would have stopped us.
void on_stop(int)
{
    const int saved_errno = errno;
    resume_raw = tty_changed;
    resume_screen = screen_on;
    leave_screen();
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP);
    // Continued, or never stopped: the kernel refuses to stop an orphaned
    // process group, and then no SIGCONT will come to restore key mode.
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
    on_continue(0);
    errno = saved_errno;
}

void restore_at_exit()
{
    console_restore();
}

void install(int sig, void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Reads what standard input holds right now, without waiting.
void fill()
{
    if (at_eof) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    unsigned char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        raw.insert(raw.end(), buf, buf + n);
        return;
    }
    // End of a pipe or file: no key will ever wait again.
    if (n == 0 && !is_tty) at_eof = true;
    if (p.revents & (POLLERR | POLLNVAL)) at_eof = true;
}

// The byte at `i` of the raw bytes, reading more if it has arrived already;
// -1 when it has not.
int peek(std::size_t i)
{
    // Once standard input is the monitor's, only typed bytes are keys.
    if (input_to_monitor) return i < typed_front ? raw[i] : -1;
    if (i >= raw.size()) fill();
    return i < raw.size() ? raw[i] : -1;
}

// Takes `n` bytes off the front of the raw bytes.
void drop_raw(std::size_t n)
{
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n));
    typed_front -= std::min(typed_front, n);
}

// Decodes one key from the front of the raw bytes into `keys`.
void decode_one()
{
    const int b = raw.front();
    const bool typed = typed_front > 0;
    // CRLF is one Return: the line feed behind a carriage return is dropped.
    const bool line_feed_of_crlf = b == 10 && after_return;
    after_return = b == 13;
    if (b == CONSOLE_MONITOR_KEY) {
        drop_raw(1);
        monitor_request = true;
        return;
    }
    if (b != ESC) {
        drop_raw(1);
        if (line_feed_of_crlf) return;
        if (b == 'O' && typed) keys.push_back(CONSOLE_TYPED_O);
        else keys.push_back(b == 0x7F ? 8 : b == 10 ? 13 : b);
        return;
    }
    const int kind = peek(1);
    if (kind == '[' || kind == 'O') {
        // ESC [ parameters intermediates final, or ESC O final.
        std::size_t i = 2;
        if (kind == '[')
            while (i < SEQUENCE_MAX && peek(i) >= 0x20 && peek(i) <= 0x3F) ++i;
        const int fin = peek(i);
        if (fin >= 0x40 && fin <= 0x7E) {
            drop_raw(i + 1);
            switch (fin) {
            case 'A': keys.push_back(CONSOLE_CURSOR_UP); break;
            case 'B': keys.push_back(CONSOLE_CURSOR_DOWN); break;
            case 'C': keys.push_back(CONSOLE_CURSOR_RIGHT); break;
            case 'D': keys.push_back(CONSOLE_CURSOR_LEFT); break;
            default: break; // a key the Lynx does not have
            }
            return;
        }
    }
    // A lone ESC, or one that starts no sequence: the Lynx's ESC key.
    drop_raw(1);
    keys.push_back(ESC);
}

// Stops at a monitor request: what follows is for the monitor to read.
void decode()
{
    while (keys.empty() && !monitor_request) {
        if (input_to_monitor && typed_front == 0) return;
        if (raw.empty()) fill();
        if (raw.empty()) return;
        decode_one();
        while (!keys.empty() && key_filter != nullptr && key_filter(keys.front())) keys.pop_front();
    }
}

} // namespace

void console_open()
{
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_at_exit);
        // Without SA_RESTART: a wait (the monitor's prompt) returns at once.
        // A signal ignored when we started (nohup, a background job) stays
        // ignored.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old{};
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            struct sigaction sa{};
            sa.sa_handler = on_end_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
        std::signal(SIGQUIT, on_quit_signal);
        auto take_deadly = [](int sig) {
            struct sigaction old{};
            if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
            install(sig, on_deadly_signal);
        };
        for (int sig : DEADLY_SIGNALS) take_deadly(sig);
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take_deadly(sig);
        // A file grown past the size limit (ulimit -f) is a write that
        // fails, reported as any other, not a death.
        std::signal(SIGXFSZ, SIG_IGN);
        for (std::size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
            struct sigaction sa{};
            sa.sa_sigaction = on_fatal_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigaction(FATAL_SIGNALS[i], &sa, &before_fatal[i]);
        }
        // A reader that has gone is seen as a write error, not as a death.
        std::signal(SIGPIPE, SIG_IGN);
        install(SIGTSTP, on_stop);
        install(SIGCONT, on_continue);
        registered = true;
    }
    is_tty = isatty(STDIN_FILENO) == 1;
    enter_screen();
    if (tty_changed || !is_tty || tcgetattr(STDIN_FILENO, &saved_tty) != 0) return;
    raw_tty = saved_tty;
    raw_tty.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Return must arrive as 13, the Lynx's RETURN, not as a line feed.
    raw_tty.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    raw_tty.c_cc[VMIN] = 0;
    raw_tty.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_tty) == 0) tty_changed = 1;
}

void console_restore()
{
    resume_raw = 0;
    std::fflush(stdout);
    restore_tty_now();
}

int console_end_signal()
{
    return end_signal;
}

void reset_console()
{
    console_restore();
    end_signal = 0;
    is_tty = false;
    at_eof = false;
    raw.clear();
    typed_front = 0;
    after_return = false;
    keys.clear();
    key_filter = nullptr;
    held = false;
    input_to_monitor = false;
    monitor_request = false;
    keys_taken = 0;
    screen_enter = nullptr;
    screen_leave = nullptr;
    screen_lost = 0;
    resume_screen = 0;
}

void console_set_screen(const char* enter, const char* leave)
{
    if (enter == nullptr) leave_screen();
    screen_enter = enter;
    screen_leave = leave;
    enter_screen();
}

bool console_screen_lost()
{
    const bool lost = screen_lost != 0;
    screen_lost = 0;
    return lost;
}

void console_hold(bool hold)
{
    held = hold;
}

bool console_kbhit()
{
    if (held) return false;
    decode();
    return !keys.empty();
}

bool console_monitor_requested()
{
    const bool r = monitor_request;
    monitor_request = false;
    return r;
}

int console_getch()
{
    if (!console_kbhit()) return -1;
    const int c = keys.front();
    keys.pop_front();
    ++keys_taken;
    return c;
}

int console_peek()
{
    return console_kbhit() ? keys.front() : -1;
}

unsigned long console_keys_taken() { return keys_taken; }

bool console_keys_waiting()
{
    return (input_to_monitor ? typed_front > 0 : !raw.empty()) || !keys.empty();
}

bool console_at_end()
{
    // The monitor's lines are not read while the machine runs: the end is
    // looked for here.
    if (input_to_monitor && raw.size() == typed_front) fill();
    return at_eof && raw.empty() && keys.empty();
}

void console_input_to_monitor()
{
    input_to_monitor = true;
}

void console_type(const char* bytes, std::size_t n)
{
    raw.insert(raw.begin(), bytes, bytes + n);
    typed_front += n;
}

void console_set_key_filter(ConsoleKeyFilter filter)
{
    key_filter = filter;
}

int console_wait_raw_byte()
{
    for (;;) {
        const int b = console_raw_byte();
        if (b >= 0 || at_eof || end_signal != 0) return b;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

int console_raw_byte()
{
    if (!input_to_monitor) {
        if (raw.empty()) fill();
        if (raw.empty()) return -1;
        const int b = raw.front();
        drop_raw(1);
        return b;
    }
    // Typed bytes wait at the front for the Lynx; what standard input sent
    // lies behind them.
    if (raw.size() == typed_front) fill();
    if (raw.size() == typed_front) return -1;
    const auto at = raw.begin() + static_cast<std::ptrdiff_t>(typed_front);
    const int b = *at;
    raw.erase(at);
    return b;
}
