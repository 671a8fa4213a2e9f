// The picture in a window of its own, through SDL 1.2: each Lynx pixel a
// block of host pixels at an integer scale, and the window's keyboard as the
// Lynx's host keyboard (keys held there are held on the Lynx).
#pragma once

#include <cstdint>
#include <string>

// The keys a frame sees, indexed by SDL 1.2 key symbol.
constexpr int WINDOW_KEY_SYMBOLS = 512;

// Opens the window at `scale` (each Lynx pixel scale x scale host pixels;
// the 128K's 512 pixels a line are as tall again, so every model shows the
// same shape), smaller when the desktop is too small for it. False with a
// reason when there is no display to open it on; SDL_VIDEODRIVER=dummy
// opens one that nobody sees.
bool window_open(int scale, std::string& why);

// How the window's keys become the Lynx's. Positional: by the key's place
// on the keyboard. Symbolic (for typing): a key that types a character the
// Lynx has types that character, SHIFT added or taken away as the Lynx
// needs; letters, the space bar, the cursor keys, Return, Backspace and ESC
// stay positional in both, so that games reading them play alike.
enum class Keymap { Symbolic, Positional };
void window_set_keymap(Keymap keymap);
bool window_is_open();

// At the end of a frame: takes the window's events (keys, resize, Alt+Enter
// for full screen, closing) and draws the picture when it changed, at most
// 50 times a second. False once the window has been closed.
bool window_tick();

// The host keyboard for this frame: the keys held now and those pressed
// since the last call, so that a key pressed and released between two
// frames is held for one. Forgets the latter.
const std::uint8_t* window_frame_keys(int& count);

// The window's title: the model and speed it shows.
std::string window_title();

// The window's own keys, none of which the Lynx has: Pause, F2 (a
// screenshot), F5 (quick save), F7 (quick load), each pressed since the
// last call; and F8, warp, which a tap toggles and a long press holds while
// held.
struct WindowHotkeys {
    bool pause = false;
    bool screenshot = false;
    bool quick_save = false;
    bool quick_load = false;
};
WindowHotkeys window_take_hotkeys();
// Text pasted into the window (the middle button: X's primary selection;
// Ctrl+Shift+V: the clipboard) since the last call, to be typed.
std::string window_take_paste();
bool window_warp();
// What the title adds after the model and speed ("paused", "warp 12x", the
// last quick save); set each frame, the title changes only when it does.
void window_set_status(const std::string& status);

void window_close();
