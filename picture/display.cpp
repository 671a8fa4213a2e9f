#include "picture/display.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "frame/console.h"
#include "lynx/ports.h"

namespace {

// Enter the alternate screen and hide the cursor; the way back.
constexpr const char* SCREEN_ENTER = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr const char* SCREEN_LEAVE = "\x1b[?25h\x1b[?1049l";

constexpr auto MIN_INTERVAL = std::chrono::milliseconds(40); // 25 drawings a second at most

// The printed text as a terminal would show it, the newest lines kept.
constexpr int TEXT_LINES = 64;
constexpr int TEXT_COLS = 160;
struct TextTail {
    std::array<std::array<char, TEXT_COLS>, TEXT_LINES> lines{};
    std::array<int, TEXT_LINES> len{};
    int newest = 0; // index of the line the cursor is on
    int col = 0;
    bool changed = false;

    void put(int c)
    {
        changed = true;
        if (c == '\n') {
            newest = (newest + 1) % TEXT_LINES;
            len[newest] = 0;
            col = 0;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\b') {
            if (col > 0) --col;
        } else if (c >= 32 && c < 127 && col < TEXT_COLS) {
            lines[newest][col] = static_cast<char>(c);
            if (++col > len[newest]) len[newest] = col;
        }
    }
};

struct Live {
    std::unique_ptr<TerminalPicture> term;
    Picture shown;
    Picture now;
    bool drawn = false;
    std::chrono::steady_clock::time_point last{};
    int cols = 0, rows = 0;
    int pic_rows = 0; // cells the picture took when last drawn
    TextTail text;
    std::string out;
};
std::unique_ptr<Live> live;
volatile std::sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

void watch_printed(int c)
{
    live->text.put(c);
}

void draw(bool full)
{
    Live& s = *live;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) ws = {24, 80, 0, 0};
    full = full || ws.ws_col != s.cols || ws.ws_row != s.rows || !s.drawn;
    s.cols = ws.ws_col;
    s.rows = ws.ws_row;
    // A few lines of text beneath the picture, more when the terminal is tall.
    const int text_rows = s.rows >= 30 ? 6 : (s.rows >= 12 ? 3 : 1);
    const int cell_w = ws.ws_xpixel && ws.ws_col ? ws.ws_xpixel / ws.ws_col : 0;
    const int cell_h = ws.ws_ypixel && ws.ws_row ? ws.ws_ypixel / ws.ws_row : 0;
    s.out.clear();
    if (full) s.out += "\x1b[2J";
    // The picture only when it changed: an image sent again for a line of
    // text would cost the terminal the whole image.
    if (full || !(s.now == s.shown)) {
        s.out += "\x1b[H";
        s.out += s.term->render(s.now, s.cols, s.rows - text_rows - 1, s.pic_rows, cell_w, cell_h);
        s.out += "\x1b[0m";
    }
    const int pic_rows = s.pic_rows;
    // The text lines, each cleared to the end of its line.
    for (int i = text_rows - 1; i >= 0; --i) {
        const int li = (s.text.newest - i + TEXT_LINES) % TEXT_LINES;
        char pos[32];
        std::snprintf(pos, sizeof pos, "\x1b[%d;1H", pic_rows + 2 + (text_rows - 1 - i));
        s.out += pos;
        s.out.append(s.text.lines[li].data(), static_cast<std::size_t>(std::min(s.text.len[li], s.cols)));
        s.out += "\x1b[K";
    }
    std::fflush(stdout);
    for (std::size_t done = 0; done < s.out.size();) {
        const ssize_t n = write(STDOUT_FILENO, s.out.data() + done, s.out.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    s.shown = s.now;
    s.drawn = true;
    s.text.changed = false;
}

} // namespace

void display_open(TerminalMode mode)
{
    if (live != nullptr) return;
    live = std::make_unique<Live>();
    live->term = std::make_unique<TerminalPicture>(mode);
    live->out.reserve(512 * 1024);
    console_add_observer(watch_printed);
    set_console_echo(false);
    struct sigaction sa{};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    console_set_screen(SCREEN_ENTER, SCREEN_LEAVE);
}

bool display_is_open()
{
    return live != nullptr;
}

void display_tick()
{
    if (live == nullptr) return;
    Live& s = *live;
    const auto t = std::chrono::steady_clock::now();
    if (s.drawn && t - s.last < MIN_INTERVAL) return;
    picture_build(s.now);
    // Both flags are taken, whichever is set.
    const bool screen_lost = console_screen_lost();
    const bool lost = resized != 0 || screen_lost;
    resized = 0;
    if (s.drawn && !lost && !s.text.changed && s.now == s.shown) return;
    s.last = t;
    draw(lost);
}

void display_close()
{
    if (live == nullptr) return;
    console_set_screen(nullptr, nullptr);
    set_console_echo(true);
    console_remove_observer(watch_printed);
    signal(SIGWINCH, SIG_DFL);
    live.reset();
}
