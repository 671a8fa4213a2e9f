#include "frontend/screen.h"

#include <cstdio>
#include <memory>

#include <sys/ioctl.h>
#include <unistd.h>

#include "lynx/memory.h"
#include "picture/picture.h"

namespace {

TerminalMode terminal_mode = TerminalMode::Auto;
// Pictures are large; they are made when first asked for, never while the
// machine runs.
std::unique_ptr<Picture> until_ref;
std::unique_ptr<Picture> scratch;

Picture& scratch_picture()
{
    if (!scratch) scratch = std::make_unique<Picture>();
    return *scratch;
}

bool read_ref(const std::string& path, RefPicture& ref, std::string& why)
{
    if (!picture_read_png(path, ref, why)) return false;
    const int w = picture_width(hw_type);
    if (ref.width != w || ref.height != PICTURE_HEIGHT) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: %dx%d pixels, but this machine's screen is %dx%d", path.c_str(),
                      ref.width, ref.height, w, PICTURE_HEIGHT);
        why = buf;
        return false;
    }
    return true;
}

} // namespace

void screen_set_terminal_mode(TerminalMode mode)
{
    terminal_mode = mode;
}

bool screen_until_prepare(const std::string& path, std::string& why)
{
    auto ref = std::make_unique<RefPicture>();
    if (!read_ref(path, *ref, why)) return false;
    until_ref = std::make_unique<Picture>();
    picture_from_ref(*ref, *until_ref);
    scratch_picture();
    return true;
}

bool screen_until_matches()
{
    if (!until_ref) return false;
    Picture& now = scratch_picture();
    picture_build(now);
    return now == *until_ref;
}

bool screen_save(const std::string& path, std::string& why)
{
    Picture& now = scratch_picture();
    picture_build(now);
    return picture_write_png(now, path, why);
}

std::string monitor_screen_text()
{
    Picture& now = scratch_picture();
    picture_build(now);
    int cols = 64;
    int rows = 32;
    winsize ws{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 2) {
        cols = ws.ws_col;
        rows = ws.ws_row - 2; // the prompt stays in sight
    }
    // Into a file or a pipe: plain text, a colour digit a cell.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    TerminalPicture term(terminal ? terminal_mode : TerminalMode::Text);
    int used = 0;
    std::string out = term.render(now, cols, rows, used);
    if (terminal) out += "\x1b[0m\n";
    return out;
}

bool monitor_screen_save(const std::string& path, std::string& why)
{
    return screen_save(path, why);
}

bool monitor_screen_matches(const std::string& path, std::string& failure)
{
    auto ref = std::make_unique<RefPicture>();
    if (!read_ref(path, *ref, failure)) return false;
    Picture& now = scratch_picture();
    picture_build(now);
    const PictureDiff d = picture_compare(now, *ref);
    if (d.count == 0) return true;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%zu pixel%s differ%s, the first at (%d,%d)", d.count, d.count == 1 ? "" : "s",
                  d.count == 1 ? "s" : "", d.first_x, d.first_y);
    failure = buf;
    return false;
}
