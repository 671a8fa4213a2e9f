#include "picture/window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <SDL.h>

#include "frame/frame.h"
#include "lynx/keyboard.h"
#include "lynx/model.h"
#include "picture/picture.h"

// Last: X's headers define None, Bool and the like as macros.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

static_assert(SDLK_LAST <= WINDOW_KEY_SYMBOLS && CHAR_KEYS_END <= WINDOW_KEY_SYMBOLS);

namespace {

// 50 drawings a second at most, on a schedule of their own: frames paced
// at 50 a second arrive a little early as often as late, and each of them
// draws. One that comes late moves the schedule, with a little slack.
constexpr auto DRAW_PERIOD = std::chrono::milliseconds(20);
constexpr auto DRAW_SLACK = std::chrono::milliseconds(5);
constexpr int SCALE_MAX = 16;

struct HostWindow {
    SDL_Surface* screen = nullptr;
    int scale = 3;             // the scale asked for; the picture takes the largest that fits
    bool fullscreen = false;
    int desktop_w = 0, desktop_h = 0;
    int picture_width = 0;     // the picture the window was sized for
    Picture shown;
    Picture now;
    bool must_draw = true;     // the whole window, borders too
    std::chrono::steady_clock::time_point next_draw{};
    std::array<Uint32, 8> colours{};
    std::array<std::uint8_t, WINDOW_KEY_SYMBOLS> held{};
    std::array<std::uint8_t, WINDOW_KEY_SYMBOLS> pressed{};
    std::array<std::uint8_t, WINDOW_KEY_SYMBOLS> frame{};
    int title_machine = -1, title_hw = -1, title_speed = -1;
    std::string status, title_status;
    WindowHotkeys hotkeys;
    Keymap keymap = Keymap::Symbolic;
    std::array<char, WINDOW_KEY_SYMBOLS> symbol_of{}; // the character a key held by symbol holds
    bool warp = false;
    std::string pasted;      // what a paste brought, not yet typed
    Uint32 warp_pressed = 0; // when F8 went down
    bool closed = false;
};

Keymap keymap_wanted = Keymap::Symbolic;

// Keys taken by their place in both keymaps.
bool by_position(SDLKey sym)
{
    return (sym >= SDLK_a && sym <= SDLK_z) || sym == SDLK_SPACE || sym == SDLK_UP || sym == SDLK_DOWN ||
           sym == SDLK_LEFT || sym == SDLK_RIGHT || sym == SDLK_RETURN || sym == SDLK_BACKSPACE ||
           sym == SDLK_ESCAPE || sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL;
}

// A key that types a character the Lynx has, held by that character.
bool hold_by_symbol(HostWindow& s, const SDL_keysym& k)
{
    if (s.keymap != Keymap::Symbolic || by_position(k.sym) || k.sym < 0 || k.sym >= SDLK_LAST) return false;
    const Uint16 u = k.unicode;
    if (u <= ' ' || u >= 0x7F || !lynx_has_key(static_cast<char>(u))) return false;
    const int held = char_key(static_cast<char>(u));
    s.held[held] = 1;
    s.pressed[held] = 1;
    s.symbol_of[k.sym] = static_cast<char>(u);
    return true;
}

// The most a paste types.
constexpr std::size_t PASTE_LIMIT = 64 * 1024;

// Asks X for a selection's text; it comes as a SelectionNotify event.
void ask_selection(bool clipboard)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
    info.info.x11.lock_func();
    Display* d = info.info.x11.display;
    const Atom selection = clipboard ? XInternAtom(d, "CLIPBOARD", False) : XA_PRIMARY;
    XConvertSelection(d, selection, XInternAtom(d, "UTF8_STRING", False), XInternAtom(d, "VORN_PASTE", False),
                      info.info.x11.window, CurrentTime);
    XFlush(d);
    info.info.x11.unlock_func();
}

// The selection's text has come: its printable characters and line ends are
// kept for typing.
void take_selection(HostWindow& s, const XEvent& x)
{
    if (x.type != SelectionNotify || x.xselection.property == None) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
    info.info.x11.lock_func();
    Display* d = info.info.x11.display;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, x.xselection.requestor, x.xselection.property, 0, PASTE_LIMIT / 4, True,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        data != nullptr && format == 8) {
        for (unsigned long i = 0; i < n && s.pasted.size() < PASTE_LIMIT; ++i)
            if (data[i] == '\n' || data[i] == '\r' || data[i] == '\t' || (data[i] >= ' ' && data[i] < 0x7F))
                s.pasted += static_cast<char>(data[i]);
    }
    if (data != nullptr) XFree(data);
    info.info.x11.unlock_func();
}

// F8 held longer than this is held warp: it ends when the key comes up.
constexpr Uint32 WARP_HOLD_MS = 400;

// The window's own keys; false for a key of the Lynx's.
bool take_hotkey(HostWindow& s, SDLKey sym, bool down)
{
    switch (sym) {
    case SDLK_PAUSE: s.hotkeys.pause |= down; return true;
    case SDLK_F2: s.hotkeys.screenshot |= down; return true;
    case SDLK_F5: s.hotkeys.quick_save |= down; return true;
    case SDLK_F7: s.hotkeys.quick_load |= down; return true;
    case SDLK_F8:
        if (down) {
            s.warp = !s.warp;
            s.warp_pressed = SDL_GetTicks();
        } else if (SDL_GetTicks() - s.warp_pressed > WARP_HOLD_MS) {
            s.warp = false;
        }
        return true;
    default: return false;
    }
}
std::unique_ptr<HostWindow> win;

// SDL's video installs its own SIGINT and SIGTERM handlers where none are
// set, and on the way in and out puts back the ones it found through
// signal(), which changes their flags: the console's handlers are kept
// exactly as they were.
struct KeepEndSignals {
    struct sigaction intr{}, term{};
    KeepEndSignals()
    {
        sigaction(SIGINT, nullptr, &intr);
        sigaction(SIGTERM, nullptr, &term);
    }
    ~KeepEndSignals()
    {
        sigaction(SIGINT, &intr, nullptr);
        sigaction(SIGTERM, &term, nullptr);
    }
};

// A Lynx pixel is `scale` host pixels wide and tall_factor x scale tall.
int tall_factor(int picture_width) { return picture_width > 256 ? 2 : 1; }

int fit_scale(int w, int h, int picture_width)
{
    const int s = std::min(w / picture_width, h / (PICTURE_HEIGHT * tall_factor(picture_width)));
    return std::clamp(s, 1, SCALE_MAX);
}

bool set_mode(HostWindow& s, int w, int h, std::string& why)
{
    const Uint32 flags = SDL_SWSURFACE | (s.fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
    SDL_Surface* screen = SDL_SetVideoMode(w, h, 32, flags);
    if (screen == nullptr) {
        why = SDL_GetError();
        return false;
    }
    s.screen = screen;
    for (std::size_t c = 0; c < s.colours.size(); ++c)
        s.colours[c] = SDL_MapRGB(screen->format, PICTURE_PALETTE[c][0], PICTURE_PALETTE[c][1], PICTURE_PALETTE[c][2]);
    s.must_draw = true;
    return true;
}

// The window at the scale asked for, or the largest that fits the desktop.
bool size_window(HostWindow& s, std::string& why)
{
    const int pw = s.picture_width;
    int scale = s.scale;
    if (s.desktop_w > 0 && s.desktop_h > 0) scale = std::min(scale, fit_scale(s.desktop_w, s.desktop_h, pw));
    return set_mode(s, pw * scale, PICTURE_HEIGHT * tall_factor(pw) * scale, why);
}

void draw(HostWindow& s)
{
    SDL_Surface* scr = s.screen;
    const Picture& p = s.now;
    const int k = tall_factor(p.width);
    const int scale = fit_scale(scr->w, scr->h, p.width);
    const int x0 = std::max(0, (scr->w - p.width * scale) / 2);
    const int y0 = std::max(0, (scr->h - p.height * k * scale) / 2);
    const int w = std::min(scr->w - x0, p.width * scale);
    if (SDL_MUSTLOCK(scr) && SDL_LockSurface(scr) != 0) return;
    auto row_at = [&](int y) { return reinterpret_cast<Uint32*>(static_cast<Uint8*>(scr->pixels) + y * scr->pitch); };
    if (s.must_draw)
        for (int y = 0; y < scr->h; ++y) std::fill_n(row_at(y), scr->w, s.colours[0]);
    for (int py = 0; py < p.height; ++py) {
        const int y = y0 + py * k * scale;
        if (y >= scr->h) break;
        Uint32* first = row_at(y) + x0;
        for (int x = 0; x < w; ++x) first[x] = s.colours[p.at(x / scale, py) & 7];
        for (int r = 1; r < k * scale && y + r < scr->h; ++r)
            std::memcpy(row_at(y + r) + x0, first, static_cast<std::size_t>(w) * sizeof(Uint32));
    }
    if (SDL_MUSTLOCK(scr)) SDL_UnlockSurface(scr);
    SDL_UpdateRect(scr, 0, 0, 0, 0);
    s.shown = s.now;
    s.must_draw = false;
}

void toggle_fullscreen(HostWindow& s)
{
    std::string why;
    s.fullscreen = !s.fullscreen;
    const bool ok = s.fullscreen && s.desktop_w > 0 ? set_mode(s, s.desktop_w, s.desktop_h, why) : size_window(s, why);
    if (ok) return;
    // The mode was refused: back to the one that worked.
    s.fullscreen = !s.fullscreen;
    if (!size_window(s, why)) s.closed = true;
}

void take_event(HostWindow& s, const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT: s.closed = true; break;
    case SDL_KEYDOWN: {
        const SDLKey sym = e.key.keysym.sym;
        if (sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0) {
            toggle_fullscreen(s);
            break;
        }
        // Ctrl+Shift+V pastes the clipboard, as terminals do.
        if (sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) != 0 && (e.key.keysym.mod & KMOD_SHIFT) != 0) {
            ask_selection(true);
            break;
        }
        if (take_hotkey(s, sym, true) || hold_by_symbol(s, e.key.keysym)) break;
        if (sym >= 0 && sym < SDLK_LAST) {
            s.held[sym] = 1;
            s.pressed[sym] = 1;
        }
        break;
    }
    case SDL_KEYUP:
        if (take_hotkey(s, e.key.keysym.sym, false)) break;
        if (const SDLKey sym = e.key.keysym.sym; sym >= 0 && sym < SDLK_LAST && s.symbol_of[sym] != 0) {
            s.held[char_key(s.symbol_of[sym])] = 0;
            s.symbol_of[sym] = 0;
            break;
        }
        if (e.key.keysym.sym >= 0 && e.key.keysym.sym < SDLK_LAST) s.held[e.key.keysym.sym] = 0;
        break;
    case SDL_VIDEORESIZE:
        if (!s.fullscreen) {
            std::string why;
            const int scale = fit_scale(e.resize.w, e.resize.h, s.picture_width);
            const int pw = s.picture_width;
            if (!set_mode(s, pw * scale, PICTURE_HEIGHT * tall_factor(pw) * scale, why)) s.closed = true;
        }
        break;
    case SDL_ACTIVEEVENT:
        // Keys released elsewhere never reach us: nothing stays held.
        if ((e.active.state & SDL_APPINPUTFOCUS) != 0 && e.active.gain == 0) {
            s.held.fill(0);
            s.symbol_of.fill(0);
        }
        break;
    case SDL_VIDEOEXPOSE: s.must_draw = true; break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_MIDDLE) ask_selection(false);
        break;
    case SDL_SYSWMEVENT:
        if (e.syswm.msg != nullptr) take_selection(s, e.syswm.msg->event.xevent);
        break;
    default: break;
    }
}

void update_title(HostWindow& s)
{
    if (s.title_machine == mc_type && s.title_hw == hw_type && s.title_speed == emu_speed && s.title_status == s.status)
        return;
    s.title_machine = mc_type;
    s.title_hw = hw_type;
    s.title_speed = emu_speed;
    s.title_status = s.status;
    const std::string title = window_title() + (s.status.empty() ? "" : " - " + s.status);
    SDL_WM_SetCaption(title.c_str(), "vorn");
}

} // namespace

// libX11 keeps a few bytes from opening the display (its locale and input
// method names) until the process ends; in a build with LeakSanitizer they
// are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n";
}

std::string window_title()
{
    char speed[32];
    const int setting = std::clamp(emu_speed, 0, 9);
    const double times = static_cast<double>(emuspeeds[setting]) / 100.0;
    std::snprintf(speed, sizeof speed, "speed %d (%gx)", setting, times);
    return std::string("vorn - Lynx ") + lynx_model().name + " - " + speed;
}

constexpr int OPEN_TRIES = 10;

bool window_open(int scale, std::string& why)
{
    if (win != nullptr) return true;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool named_driver = driver != nullptr && *driver != '\0';
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!named_driver && (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        why = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
        return false;
    }
    if (!named_driver && (display == nullptr || *display == '\0')) {
        why = "no X display to open a window on (DISPLAY is unset; under Wayland the window needs Xwayland)";
        return false;
    }
    auto s = std::make_unique<HostWindow>();
    s->scale = std::clamp(scale, 1, SCALE_MAX);
    {
        // Where X cannot be had SDL would try its other drivers, which draw
        // in the terminal or on the console's frame buffer: only X, unless
        // a driver was named.
        if (!named_driver) setenv("SDL_VIDEODRIVER", "x11", 1);
        const KeepEndSignals keep;
        // SDL 1.2 now and then fails to reach a display that is there
        // ("Couldn't open X11 display"; about one start in seven under Xvfb):
        // it is asked again before the run gives up.
        int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
        for (int again = 0; failed != 0 && again < OPEN_TRIES && std::strstr(SDL_GetError(), "X11 display"); ++again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
        }
        if (!named_driver) unsetenv("SDL_VIDEODRIVER");
        if (failed != 0) {
            why = std::string("cannot open a window") + (named_driver ? "" : std::string(" on X display ") + display) +
                  ": " + SDL_GetError();
            return false;
        }
    }
    if (const SDL_VideoInfo* info = SDL_GetVideoInfo(); info != nullptr) {
        s->desktop_w = info->current_w;
        s->desktop_h = info->current_h;
    }
    picture_build(s->now);
    s->picture_width = s->now.width;
    if (!size_window(*s, why)) {
        why = "cannot open a window: " + why;
        const KeepEndSignals keep;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_EnableKeyRepeat(0, 0);
    SDL_EnableUNICODE(1); // the characters keys type, for the symbolic keymap
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // a paste's text comes as an X event
    s->keymap = keymap_wanted;
    win = std::move(s);
    update_title(*win);
    return true;
}

bool window_is_open() { return win != nullptr; }

bool window_tick()
{
    if (win == nullptr) return true;
    HostWindow& s = *win;
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) take_event(s, e);
    if (s.closed) return false;
    update_title(s);
    const auto t = std::chrono::steady_clock::now();
    if (!s.must_draw && t < s.next_draw) return true;
    picture_build(s.now);
    if (s.now.width != s.picture_width) {
        // Another model: the window takes its shape.
        s.picture_width = s.now.width;
        if (std::string why; !s.fullscreen && !size_window(s, why)) return false;
        s.must_draw = true;
    }
    if (!s.must_draw && s.now == s.shown) return true;
    s.next_draw = std::max(s.next_draw + DRAW_PERIOD, t + DRAW_PERIOD - DRAW_SLACK);
    draw(s);
    return true;
}

const std::uint8_t* window_frame_keys(int& count)
{
    if (win == nullptr) {
        count = 0;
        return nullptr;
    }
    HostWindow& s = *win;
    for (std::size_t k = 0; k < s.frame.size(); ++k) s.frame[k] = s.held[k] | s.pressed[k];
    s.pressed.fill(0);
    count = WINDOW_KEY_SYMBOLS; // SDL's keys, then the characters held by symbol
    return s.frame.data();
}

void window_set_keymap(Keymap keymap)
{
    keymap_wanted = keymap;
    if (win != nullptr) win->keymap = keymap;
}

WindowHotkeys window_take_hotkeys()
{
    if (win == nullptr) return {};
    return std::exchange(win->hotkeys, WindowHotkeys{});
}

std::string window_take_paste()
{
    if (win == nullptr) return {};
    return std::exchange(win->pasted, std::string());
}

bool window_warp()
{
    return win != nullptr && win->warp;
}

void window_set_status(const std::string& status)
{
    if (win == nullptr || win->status == status) return;
    win->status = status;
    update_title(*win);
}

void window_close()
{
    if (win == nullptr) return;
    win.reset();
    const KeepEndSignals keep;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
