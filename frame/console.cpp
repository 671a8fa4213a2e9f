// Host console input without echo and without waiting. A terminal is put
// into non-canonical mode with VMIN = VTIME = 0; pipes and files are polled.
// The file status flags of standard input are never changed, so nothing is
// left behind for the shell that started us.
#include "frame/console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <optional>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "lynx/keyboard.h"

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
bool keys_typed = false;        // those keys came from console_type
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

// The kitty keyboard protocol: a terminal that answers its query reports
// every key's press, repeat and release, which vorn then holds on the Lynx
// as a window's keys are held. Asked once; pushed while key mode is on and
// popped on every way out.
enum class KittyAnswer { NotAsked, No, Yes };
KittyAnswer kitty_answer = KittyAnswer::NotAsked;
volatile std::sig_atomic_t kitty_on = 0;
volatile std::sig_atomic_t resume_kitty = 0; // it was on when the job was stopped
// Disambiguate, event types, the shifted key beside the key, all keys as escapes.
constexpr const char* KITTY_PUSH = "\x1b[>15u";
constexpr const char* KITTY_POP = "\x1b[<u";
constexpr int KEY_SYMBOLS = 512;
std::uint8_t kitty_held[KEY_SYMBOLS];
std::uint8_t kitty_pressed[KEY_SYMBOLS];
std::uint8_t kitty_frame[KEY_SYMBOLS];
// The symbolic keymap: a key that types a character the Lynx has holds that
// character (char_key); what each key code holds so, for its release.
bool keys_by_symbol = true;
char kitty_symbol[128];
static_assert(CHAR_KEYS_END <= KEY_SYMBOLS);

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

void kitty_leave()
{
    if (!kitty_on) return;
    kitty_on = 0;
    write_all(KITTY_POP);
}

void kitty_enter()
{
    if (kitty_on || kitty_answer != KittyAnswer::Yes) return;
    // Keys held when it was left were let go meanwhile, unreported.
    std::memset(kitty_held, 0, sizeof kitty_held);
    std::memset(kitty_pressed, 0, sizeof kitty_pressed);
    std::memset(kitty_symbol, 0, sizeof kitty_symbol);
    kitty_on = 1;
    write_all(KITTY_PUSH);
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

// The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP and the
// others of END_SIGNALS), 0 while none has.
volatile std::sig_atomic_t end_signal = 0;

// After the keyboard mode is popped the terminal may still send reports of
// keys let go before it took the pop (the quit key's release): they are read
// and dropped here, not left for the shell or the monitor's prompt. Done when
// the terminal has been quiet for a moment; a bounded wait.
void drop_late_reports()
{
    for (int reads = 0; reads < 16; ++reads) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 40) <= 0 || (p.revents & POLLIN) == 0) return;
        char buf[256];
        if (read(STDIN_FILENO, buf, sizeof buf) <= 0) return;
    }
}

void restore_tty_now()
{
    const bool reporting = kitty_on != 0;
    kitty_leave();
    if (reporting) drop_late_reports();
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

// Every other signal whose default action ends the program: the terminal
// back, then that default action.
void on_deadly_signal(int sig)
{
    restore_tty_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The signals that ask the program to end, as SIGTERM does: on_end_signal
// takes them, so the run ends with its outputs written (a CPU time limit
// leaves the time to finish a frame). The real-time ones are added where
// they are installed (their numbers are known only when the program runs).
constexpr int END_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGXCPU,   SIGVTALRM, SIGPROF, SIGPWR,  SIGIO};
// Those that stand for a fault in the program rather than a request: the
// terminal back, then their default action.
constexpr int DEADLY_SIGNALS[] = {SIGTRAP, SIGSYS, SIGSTKFLT};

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
    if (resume_kitty && tty_changed) {
        resume_kitty = 0;
        kitty_enter();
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
    resume_kitty = kitty_on;
    kitty_leave();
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

// SDL 1.2's key symbols, which the host keyboard update reads: printable
// keys are their lower-case character.
enum HostSym : int {
    SYM_BACKSPACE = 8, SYM_TAB = 9, SYM_RETURN = 13, SYM_ESCAPE = 27,
    SYM_UP = 273, SYM_DOWN = 274, SYM_RIGHT = 275, SYM_LEFT = 276,
    SYM_F9 = 290, SYM_F11 = 292, SYM_F12 = 293,
    SYM_RSHIFT = 303, SYM_LSHIFT = 304, SYM_RCTRL = 305, SYM_LCTRL = 306, SYM_RALT = 307, SYM_LALT = 308,
};

// A kitty key code (the final 'u' form) as a host key symbol; -1: none.
int kitty_code_sym(long code)
{
    struct Named {
        long code;
        int sym;
    };
    static constexpr Named named[] = {
        {13, SYM_RETURN}, {27, SYM_ESCAPE}, {127, SYM_BACKSPACE}, {8, SYM_BACKSPACE}, {9, SYM_TAB},
        {57441, SYM_LSHIFT}, {57447, SYM_RSHIFT}, {57442, SYM_LCTRL}, {57448, SYM_RCTRL},
        {57443, SYM_LALT}, {57449, SYM_RALT},
    };
    for (const Named& n : named)
        if (n.code == code) return n.sym;
    if (code >= 'A' && code <= 'Z') return static_cast<int>(code - 'A' + 'a');
    if (code > ' ' && code < 0x7F) return static_cast<int>(code);
    if (code == ' ') return ' ';
    return -1;
}

// Up to three fields of numbers separated by ';', each of up to two parts
// separated by ':'; absent ones are 0.
struct KittyParams {
    long v[3][2] = {};
};

bool parse_kitty_params(std::size_t from, std::size_t to, KittyParams& p)
{
    int field = 0, part = 0;
    for (std::size_t i = from; i < to; ++i) {
        const int c = raw[i];
        if (c >= '0' && c <= '9') {
            if (field < 3 && part < 2 && p.v[field][part] < 10000000) p.v[field][part] = p.v[field][part] * 10 + (c - '0');
        } else if (c == ';') {
            ++field;
            part = 0;
        } else if (c == ':') {
            ++part;
        } else {
            return false; // '?', '>', '<' and the like: an answer, not a key
        }
    }
    return true;
}

// The symbolic keymap at a kitty terminal: the character a key types (the
// shifted key the terminal reports beside it while SHIFT is down), held as
// that character when the Lynx has it; letters and the space bar go by
// place, and so does a shifted key whose shifted form is not reported.
bool kitty_by_symbol(const KittyParams& p, long event, bool modified, bool ctrl_or_alt)
{
    const long code = p.v[0][0];
    if (code <= ' ' || code >= 0x7F) return false;
    if (event == 3) {
        const char held = kitty_symbol[code];
        if (held == 0) return false;
        kitty_held[char_key(held)] = 0;
        kitty_symbol[code] = 0;
        return true;
    }
    if (!keys_by_symbol || ctrl_or_alt || std::isalpha(static_cast<int>(code)) != 0) return false;
    const long typed = modified ? p.v[0][1] : code;
    if (typed <= ' ' || typed >= 0x7F || !lynx_has_key(static_cast<char>(typed))) return false;
    kitty_symbol[code] = static_cast<char>(typed);
    kitty_held[char_key(static_cast<char>(typed))] = 1;
    kitty_pressed[char_key(static_cast<char>(typed))] = 1;
    return true;
}

// A key event of the kitty keyboard protocol: ESC [ code ; mods:event u,
// ESC [ 1 ; mods:event A..D (the cursor keys), ESC [ n ; mods:event ~
// (F9, F11, F12). The keys held go to the host keyboard; an upper-case O
// still ends the program, Ctrl-] asks for the monitor, and Ctrl-C, Ctrl-Z
// and Ctrl-\ send their signals as the terminal would have.
bool kitty_key(std::size_t params_end, int fin)
{
    KittyParams p;
    if (!parse_kitty_params(2, params_end, p)) return false;
    const long code = p.v[0][0];
    const long mods = p.v[1][0] > 0 ? p.v[1][0] - 1 : 0;
    const long event = p.v[1][1] > 0 ? p.v[1][1] : 1; // 1 press, 2 repeat, 3 release
    int sym = -1;
    switch (fin) {
    case 'u': sym = kitty_code_sym(code); break;
    case 'A': sym = SYM_UP; break;
    case 'B': sym = SYM_DOWN; break;
    case 'C': sym = SYM_RIGHT; break;
    case 'D': sym = SYM_LEFT; break;
    case '~': sym = code == 20 ? SYM_F9 : code == 23 ? SYM_F11 : code == 24 ? SYM_F12 : -1; break;
    default: break;
    }
    if (sym < 0) return true; // a key the Lynx does not have
    const bool shift = (mods & 1) != 0, alt = (mods & 2) != 0, ctrl = (mods & 4) != 0;
    if (event == 1 && fin == 'u') {
        if (ctrl && !alt && code == ']') {
            monitor_request = true;
            return true;
        }
        if (ctrl && !alt && (code == 'c' || code == 'z' || code == '\\')) {
            std::raise(code == 'c' ? SIGINT : code == 'z' ? SIGTSTP : SIGQUIT);
            return true;
        }
        if (shift && !ctrl && !alt && code == 'o') {
            keys.push_back('O');
            return true;
        }
    }
    if (fin == 'u' && kitty_by_symbol(p, event, shift || ctrl || alt, ctrl || alt)) return true;
    const auto k = static_cast<std::size_t>(sym);
    if (event == 3) {
        kitty_held[k] = 0;
    } else {
        kitty_held[k] = 1;
        kitty_pressed[k] = 1;
    }
    return true;
}

// A sequence that the end of what the terminal has sent so far cuts short
// (ESC [ 9 7, its rest a read later) waits this long for the rest before its
// ESC is taken as the ESC key.
constexpr auto SEQUENCE_WAIT = std::chrono::milliseconds(50);
std::optional<std::chrono::steady_clock::time_point> unfinished_since;

// Whether the sequence at the front is cut short and may still be waited for.
bool wait_for_rest(bool cut)
{
    if (!cut) {
        unfinished_since.reset();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!unfinished_since) unfinished_since = now;
    if (now - *unfinished_since < SEQUENCE_WAIT) return true;
    unfinished_since.reset();
    return false;
}

// Decodes one key from the front of the raw bytes into `keys`; false when
// the front is a sequence whose rest has not come yet.
bool decode_one()
{
    const int b = raw.front();
    const bool typed = typed_front > 0;
    keys_typed = typed;
    // CRLF is one Return: the line feed behind a carriage return is dropped.
    const bool line_feed_of_crlf = b == 10 && after_return;
    after_return = b == 13;
    if (b == CONSOLE_MONITOR_KEY) {
        drop_raw(1);
        monitor_request = true;
        return true;
    }
    if (b != ESC) {
        drop_raw(1);
        if (line_feed_of_crlf) return true;
        if (b == 'O' && typed) keys.push_back(CONSOLE_TYPED_O);
        else keys.push_back(b == 0x7F ? 8 : b == 10 ? 13 : b);
        return true;
    }
    const int kind = peek(1);
    if (kind == '[' || kind == 'O') {
        // ESC [ parameters intermediates final, or ESC O final.
        std::size_t i = 2;
        if (kind == '[')
            while (i < SEQUENCE_MAX && peek(i) >= 0x20 && peek(i) <= 0x3F) ++i;
        const int fin = peek(i);
        if (!typed && wait_for_rest(fin < 0)) return false;
        if (fin >= 0x40 && fin <= 0x7E && kind == '[' && kitty_on && kitty_key(i, fin)) {
            drop_raw(i + 1);
            return true;
        }
        if (fin >= 0x40 && fin <= 0x7E) {
            drop_raw(i + 1);
            switch (fin) {
            case 'A': keys.push_back(CONSOLE_CURSOR_UP); break;
            case 'B': keys.push_back(CONSOLE_CURSOR_DOWN); break;
            case 'C': keys.push_back(CONSOLE_CURSOR_RIGHT); break;
            case 'D': keys.push_back(CONSOLE_CURSOR_LEFT); break;
            default: break; // a key the Lynx does not have
            }
            return true;
        }
    } else if (!typed && wait_for_rest(kind < 0)) {
        return false; // an ESC alone so far: a sequence's start, or the ESC key
    }
    // A lone ESC, or one that starts no sequence: the Lynx's ESC key.
    drop_raw(1);
    keys.push_back(ESC);
    return true;
}

// Stops at a monitor request: what follows is for the monitor to read.
void decode()
{
    while (keys.empty() && !monitor_request) {
        if (input_to_monitor && typed_front == 0) return;
        if (raw.empty()) fill();
        if (raw.empty()) return;
        if (!decode_one()) return; // the rest of a sequence, at a later look
        while (!keys.empty() && key_filter != nullptr && key_filter(keys.front())) keys.pop_front();
    }
}

// Asks the terminal whether it speaks the kitty keyboard protocol: its
// flags query, then the primary device attributes, which every terminal
// answers. Whatever else arrives meanwhile is kept as typed.
void kitty_ask()
{
    kitty_answer = KittyAnswer::No;
    write_all("\x1b[?u\x1b[c");
    std::deque<unsigned char> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
        pollfd p{STDIN_FILENO, POLLIN, 50};
        if (poll(&p, 1, 50) <= 0) continue;
        unsigned char buf[64];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
        // Answers are ESC [ ? parameters u (the flags) and ESC [ ? ... c.
        for (std::size_t i = 0; i + 2 < got.size();) {
            if (got[i] != ESC || got[i + 1] != '[' || got[i + 2] != '?') {
                ++i;
                continue;
            }
            std::size_t j = i + 3;
            while (j < got.size() && ((got[j] >= '0' && got[j] <= '9') || got[j] == ';')) ++j;
            if (j == got.size()) break; // not all here yet
            if (got[j] == 'u') kitty_answer = KittyAnswer::Yes;
            if (got[j] == 'c') done = true;
            if (got[j] == 'u' || got[j] == 'c')
                got.erase(got.begin() + static_cast<std::ptrdiff_t>(i), got.begin() + static_cast<std::ptrdiff_t>(j + 1));
            else
                ++i;
        }
    }
    raw.insert(raw.end(), got.begin(), got.end());
}

} // namespace

const std::uint8_t* console_held_keys(int& count)
{
    if (!kitty_on) {
        count = 0;
        return nullptr;
    }
    for (int k = 0; k < KEY_SYMBOLS; ++k) kitty_frame[k] = kitty_held[k] | kitty_pressed[k];
    std::memset(kitty_pressed, 0, sizeof kitty_pressed);
    count = KEY_SYMBOLS;
    return kitty_frame;
}

void console_open()
{
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_at_exit);
        // Without SA_RESTART: a wait (the monitor's prompt) returns at once.
        // A signal ignored when we started (nohup, a background job) stays
        // ignored.
        auto take_end = [](int sig) {
            struct sigaction old{};
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
            struct sigaction sa{};
            sa.sa_handler = on_end_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        };
        for (int sig : END_SIGNALS) take_end(sig);
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take_end(sig);
        for (int sig : DEADLY_SIGNALS) {
            struct sigaction old{};
            if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            install(sig, on_deadly_signal);
        }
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
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_tty) != 0) return;
    tty_changed = 1;
    // Only a person's terminal on both sides is asked.
    if (kitty_answer == KittyAnswer::NotAsked && isatty(STDOUT_FILENO) == 1) kitty_ask();
    kitty_enter();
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
    keys_typed = false;
    keys_by_symbol = true;
    key_filter = nullptr;
    held = false;
    input_to_monitor = false;
    monitor_request = false;
    keys_taken = 0;
    screen_enter = nullptr;
    screen_leave = nullptr;
    kitty_answer = KittyAnswer::NotAsked;
    resume_kitty = 0;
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

void console_keys_by_symbol(bool on)
{
    keys_by_symbol = on;
}

bool console_typing()
{
    return typed_front > 0 || (keys_typed && !keys.empty());
}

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
