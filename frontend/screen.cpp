/*
 * Turns the machine's screen into pictures for the front end. Every call builds the current screen
 * into one scratch Picture, which is reused, and from it hashes, saves PNG files, renders text for
 * the monitor and compares with reference images. --until-screen is prepared once by
 * screen_until_prepare; after that, screen_until_matches builds and compares without allocating.
 * monitor_screen_matches reads its reference again on each call. reset_screen frees both pictures.
 */
#include "frontend/screen.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include <sys/ioctl.h>
#include <unistd.h>

#include "frontend/media.h"
#include "lynx/memory.h"
#include "picture/picture.h"

namespace {

TerminalMode terminal_mode = TerminalMode::Auto;
// Pictures are large; they are made when first asked for, never while the
// machine runs.
std::unique_ptr<Picture> until_ref;
std::unique_ptr<Picture> scratch;

// Allocated on first use and kept until reset_screen, so later builds reuse it.
Picture& scratch_picture()
{
    if (!scratch) scratch = std::make_unique<Picture>();
    return *scratch;
}

// REF checked against this machine's screen size.
bool fits_machine(const std::string& path, const RefPicture& ref, std::string& why)
{
    // The reference must match exactly: its width against this hardware type's picture width, and
    // its height against PICTURE_HEIGHT. Otherwise `why` names the file and both sizes.
    const int w = picture_width(hw_type);
    if (ref.width != w || ref.height != PICTURE_HEIGHT) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%dx%d pixels, but this machine's screen is %dx%d", ref.width, ref.height, w,
                      PICTURE_HEIGHT);
        why = path + ": " + buf;
        return false;
    }
    return true;
}

bool read_ref(const std::string& path, RefPicture& ref, std::string& why)
{
    return picture_read_png(path, ref, why) && fits_machine(path, ref, why);
}

} // namespace

void screen_set_terminal_mode(TerminalMode mode)
{
    terminal_mode = mode;
}

bool screen_until_prepare(const std::string& path, std::string& why)
{
    // The bytes the option check read: a pipe gives them only once.
    const FileBytes file = take_input(path, PNG_FILE_LIMIT);
    if (!file.ok()) {
        why = path + ": " + file.why;
        return false;
    }
    auto ref = std::make_unique<RefPicture>();
    if (!picture_decode_png(file.bytes, *ref, why)) {
        why = path + ": " + why;
        return false;
    }
    if (!fits_machine(path, *ref, why)) return false;
    // until_ref is replaced only after every check passes, so a refused file leaves any earlier
    // reference in place. The scratch picture is made here too, so that matching while the machine
    // runs allocates nothing.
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

std::uint32_t screen_hash(int& width, int& height)
{
    Picture& now = scratch_picture();
    picture_build(now);
    width = now.width;
    height = now.height;
    return picture_hash(now);
}

std::uint32_t screen_hash()
{
    int w = 0;
    int h = 0;
    return screen_hash(w, h);
}

std::string screen_hash_text(std::uint32_t hash)
{
    char buf[16];
    // Always eight lowercase digits, zero-padded, in a form screen_hash_parse reads back.
    std::snprintf(buf, sizeof buf, "%08x", hash);
    return buf;
}

bool screen_hash_parse(const std::string& text, std::uint32_t& hash)
{
    std::string_view t = text;
    // A bare "0x" is not stripped and then fails on the x. At most eight digits are taken, so the
    // value fits in 32 bits; "1f", "1F" and "0x1F" all give 31.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.empty() || t.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char c : t) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    hash = v;
    return true;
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
    // 64 by 32 cells unless standard output is a terminal that reports its size.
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
    // Resets the terminal's attributes, so text after the picture is not drawn in its last colour.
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
    // One differing pixel reads "1 pixel differs, the first at (X,Y)"; more read "N pixels
    // differ".
    std::snprintf(buf, sizeof buf, "%zu pixel%s differ%s, the first at (%d,%d)", d.count, d.count == 1 ? "" : "s",
                  d.count == 1 ? "s" : "", d.first_x, d.first_y);
    failure = buf;
    return false;
}

void reset_screen()
{
    terminal_mode = TerminalMode::Auto;
    until_ref.reset();
    scratch.reset();
}

bool screen_until_ready()
{
    return until_ref != nullptr;
}
