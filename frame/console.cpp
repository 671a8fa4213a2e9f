// Host console input without echo and without waiting. A terminal is put
// into non-canonical mode with VMIN = VTIME = 0; pipes and files are polled.
// The file status flags of standard input are never changed, so nothing is
// left behind for the shell that started us.
#include "frame/console.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <initializer_list>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved_tty{};
volatile std::sig_atomic_t tty_changed = 0;
bool is_tty = false;
bool at_eof = false;
int pending = -1;
bool held = false;
std::deque<unsigned char> typed; // filled once at start-up
bool monitor_request = false;

// Takes a byte from the user; false when it was the monitor key instead.
bool offer(unsigned char c)
{
    if (c == CONSOLE_MONITOR_KEY) {
        monitor_request = true;
        return false;
    }
    pending = c;
    return true;
}

void on_signal(int sig)
{
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void restore_at_exit()
{
    console_restore();
}

} // namespace

void console_open()
{
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_at_exit);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, on_signal);
        registered = true;
    }
    is_tty = isatty(STDIN_FILENO) == 1;
    if (!is_tty || tcgetattr(STDIN_FILENO, &saved_tty) != 0) return;
    termios raw = saved_tty;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Return must arrive as 13, the Lynx's RETURN, not as a line feed.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) tty_changed = 1;
}

void console_restore()
{
    if (tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_changed = 0;
    }
}

void console_type(const char* keys, std::size_t n)
{
    typed.insert(typed.end(), keys, keys + n);
}

void console_hold(bool hold)
{
    held = hold;
}

bool console_kbhit()
{
    if (held) return false;
    if (pending >= 0) return true;
    if (!typed.empty()) {
        const unsigned char c = typed.front();
        typed.pop_front();
        return offer(c);
    }
    if (at_eof) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return offer(c);
    // End of a pipe or file: no key will ever wait again; keep running.
    if (n == 0 && !is_tty) at_eof = true;
    if (p.revents & (POLLERR | POLLNVAL)) at_eof = true;
    return false;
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
    int c = pending;
    pending = -1;
    // A line feed (a piped text line, Ctrl-J) stands for Return.
    if (c == 10) c = 13;
    return c;
}
