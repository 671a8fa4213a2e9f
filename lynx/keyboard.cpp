// Typing on the Lynx: characters from the host console through pump_key, and
// the host keyboard state through SDL once per frame.
#include "lynx/keyboard.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <SDL.h>

#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/models.h"

namespace {

struct KeyPos {
    signed char row; // -1: no key
    byte bit;
    bool shift;
};

constexpr KeyPos NO_KEY{-1, 0, false};
constexpr int SHIFT_ROW = 0;
constexpr byte SHIFT_BIT = 7;

constexpr void put(KeyPos* t, unsigned char c, int row, int bit, bool shift = false)
{
    t[c] = KeyPos{static_cast<signed char>(row), static_cast<byte>(bit), shift};
}

struct CharMap {
    KeyPos k[256];
};

// Character -> key; the shifted characters press SHIFT as well.
constexpr CharMap make_char_map()
{
    CharMap m{};
    for (auto& e : m.k) e = NO_KEY;
    KeyPos* t = m.k;
    put(t, '1', 0, 0); put(t, '!', 0, 0, true); put(t, 27, 0, 6);
    put(t, '3', 1, 0); put(t, '#', 1, 0, true); put(t, '4', 1, 1); put(t, '$', 1, 1, true);
    put(t, 'e', 1, 2); put(t, 'x', 1, 3); put(t, 'd', 1, 4); put(t, 'c', 1, 5);
    put(t, '2', 2, 0); put(t, '"', 2, 0, true); put(t, 'q', 2, 1); put(t, 'w', 2, 2);
    put(t, 'z', 2, 3); put(t, 's', 2, 4); put(t, 'a', 2, 5);
    put(t, '5', 3, 0); put(t, '%', 3, 0, true); put(t, 'r', 3, 1); put(t, 't', 3, 2);
    put(t, 'v', 3, 3); put(t, 'g', 3, 4); put(t, 'f', 3, 5);
    put(t, '6', 4, 0); put(t, '&', 4, 0, true); put(t, 'y', 4, 1); put(t, 'h', 4, 2);
    put(t, ' ', 4, 3); put(t, 'n', 4, 4); put(t, 'b', 4, 5);
    put(t, '7', 5, 0); put(t, '\'', 5, 0, true); put(t, '8', 5, 1); put(t, '(', 5, 1, true);
    put(t, 'u', 5, 2); put(t, 'm', 5, 3); put(t, 'j', 5, 5);
    put(t, '9', 6, 0); put(t, ')', 6, 0, true); put(t, 'i', 6, 1); put(t, 'o', 6, 2);
    put(t, ',', 6, 3); put(t, '<', 6, 3, true); put(t, 'k', 6, 5);
    put(t, '0', 7, 0); put(t, 'p', 7, 1); put(t, 'l', 7, 2); put(t, '.', 7, 3);
    put(t, '>', 7, 3, true); put(t, ';', 7, 5); put(t, '+', 7, 5, true);
    put(t, '-', 8, 0); put(t, '=', 8, 0, true); put(t, '@', 8, 1); put(t, '\\', 8, 1, true);
    put(t, '[', 8, 2); put(t, '/', 8, 3); put(t, '?', 8, 3, true); put(t, ':', 8, 5);
    put(t, '*', 8, 5, true);
    put(t, 8, 9, 0); put(t, ']', 9, 1); put(t, 13, 9, 3);
    return m;
}

constexpr CharMap char_map = make_char_map();

void press(int row, byte bit)
{
    z80ports_in[key_row_port(row)] &= static_cast<byte>(~(1u << bit));
}

void run_budgets(int n)
{
    for (int i = 0; i < n; ++i) z80_emulate(emu_cycles);
}

// Host key (SDL 1.2 symbol) -> key, following the host keyboard's positions.
struct HostKey {
    int sym;
    signed char row;
    byte bit;
};

constexpr HostKey host_keys[] = {
    {SDLK_1, 0, 0}, {SDLK_UP, 0, 4}, {SDLK_DOWN, 0, 5}, {SDLK_ESCAPE, 0, 6},
    {SDLK_RSHIFT, 0, 7}, {SDLK_LSHIFT, 0, 7},
    {SDLK_3, 1, 0}, {SDLK_4, 1, 1}, {SDLK_e, 1, 2}, {SDLK_x, 1, 3}, {SDLK_d, 1, 4}, {SDLK_c, 1, 5},
    {SDLK_2, 2, 0}, {SDLK_q, 2, 1}, {SDLK_w, 2, 2}, {SDLK_z, 2, 3}, {SDLK_s, 2, 4}, {SDLK_a, 2, 5},
    {SDLK_RCTRL, 2, 6}, {SDLK_LCTRL, 2, 6},
    {SDLK_5, 3, 0}, {SDLK_r, 3, 1}, {SDLK_t, 3, 2}, {SDLK_v, 3, 3}, {SDLK_g, 3, 4}, {SDLK_f, 3, 5},
    {SDLK_6, 4, 0}, {SDLK_y, 4, 1}, {SDLK_h, 4, 2}, {SDLK_SPACE, 4, 3}, {SDLK_n, 4, 4}, {SDLK_b, 4, 5},
    {SDLK_7, 5, 0}, {SDLK_8, 5, 1}, {SDLK_u, 5, 2}, {SDLK_m, 5, 3}, {SDLK_AT, 5, 4}, {SDLK_j, 5, 5},
    {SDLK_9, 6, 0}, {SDLK_i, 6, 1}, {SDLK_o, 6, 2}, {SDLK_COMMA, 6, 3}, {SDLK_k, 6, 5},
    {SDLK_0, 7, 0}, {SDLK_p, 7, 1}, {SDLK_l, 7, 2}, {SDLK_PERIOD, 7, 3}, {SDLK_SEMICOLON, 7, 5},
    {SDLK_MINUS, 8, 0}, {SDLK_EQUALS, 8, 1}, {SDLK_LEFTBRACKET, 8, 2}, {SDLK_SLASH, 8, 3},
    {SDLK_QUOTE, 8, 5},
    {SDLK_BACKSPACE, 9, 0}, {SDLK_RIGHTBRACKET, 9, 1}, {SDLK_LEFT, 9, 2}, {SDLK_RETURN, 9, 3},
    {SDLK_RIGHT, 9, 5},
};

} // namespace

bool lynx_has_key(char c)
{
    return char_map.k[static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))].row >= 0;
}

bool press_key_for(char c)
{
    const auto lc = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    const KeyPos k = char_map.k[lc];
    if (k.row < 0) return false;
    press(k.row, k.bit);
    if (k.shift) press(SHIFT_ROW, SHIFT_BIT);
    return true;
}

void release_all_keys()
{
    for (int row = 0; row < KEY_ROWS; ++row) z80ports_in[key_row_port(row)] = 0xFF;
}

bool keyboard_watching_rows = false;

namespace {

constexpr KeyPos cursor_keys[] = {{0, 4, false}, {0, 5, false}, {9, 2, false}, {9, 5, false}};

KeyPos typed_key_pos(int key)
{
    if (key >= LYNX_TYPED_CURSOR) return cursor_keys[(key - LYNX_TYPED_CURSOR) & 3];
    return char_map.k[static_cast<unsigned char>(std::tolower(key & 0xFF))];
}

enum class TypingPhase : std::uint8_t { Idle, Held, Gap };

// The key being typed and how far it has got.
struct TypingState {
    KeyPos pos = NO_KEY;
    TypingPhase phase = TypingPhase::Idle;
    // The machine read its keyboard in this phase: the key's row and another
    // row of the matrix. A loop that reads only one row (a tone that looks
    // at ESC alone) has not read the keyboard, and a key waits for it.
    bool key_row_read = false;
    bool other_row_read = false;
    // A shifted key goes down a frame after SHIFT, as a hand presses them:
    // a scan that reads SHIFT before the key's row never sees the key alone.
    bool key_down = false;
    int frames = 0; // frames ended since it did
};
TypingState typing;

void press_typed()
{
    if (typing.pos.row < 0) return;
    if (typing.key_down) press(typing.pos.row, typing.pos.bit);
    if (typing.pos.shift) press(SHIFT_ROW, SHIFT_BIT);
}

void enter_phase(TypingPhase phase)
{
    typing.phase = phase;
    typing.frames = 0;
    // A key without a place in the matrix has no row to wait for.
    typing.key_row_read = typing.other_row_read = typing.pos.row < 0;
    keyboard_watching_rows = phase != TypingPhase::Idle;
}

// Finishes the key in hand without frames, as pump_string types: a key that
// comes while one is still being typed, or a string a loader types.
void finish_typed_key()
{
    if (typing.phase == TypingPhase::Held) {
        typing.key_down = true;
        press_typed();
        run_budgets(100);
        release_all_keys();
    }
    if (typing.phase != TypingPhase::Idle) run_budgets(100);
    enter_phase(TypingPhase::Idle);
}

} // namespace

void type_lynx_key(int key)
{
    finish_typed_key();
    typing.pos = typed_key_pos(key);
    typing.key_down = !typing.pos.shift;
    enter_phase(TypingPhase::Held);
    press_typed();
}

bool typing_key() { return typing.phase != TypingPhase::Idle; }

bool typed_key_down() { return typing.phase == TypingPhase::Held; }

bool typed_key_unread()
{
    return typing.phase != TypingPhase::Idle && !(typing.key_row_read && typing.other_row_read);
}

void keyboard_row_read(int row)
{
    if (row == typing.pos.row) typing.key_row_read = true;
    else if (row < KEY_ROWS) typing.other_row_read = true;
}

bool keyboard_frame_end()
{
    if (typing.phase == TypingPhase::Held && !typing.key_down) {
        typing.key_down = true;
        press_typed();
        enter_phase(TypingPhase::Held); // only reads from now on count
        return false;
    }
    if (typing.phase == TypingPhase::Idle || !typing.key_row_read || !typing.other_row_read) return false;
    ++typing.frames;
    if (typing.phase == TypingPhase::Held) {
        if (typing.frames < KEY_HOLD_FRAMES) return false;
        release_all_keys();
        enter_phase(TypingPhase::Gap);
        return true;
    }
    if (typing.frames >= KEY_GAP_FRAMES) enter_phase(TypingPhase::Idle);
    return false;
}

void reset_keyboard()
{
    typing = TypingState{};
    keyboard_watching_rows = false;
}

void pump_key(char c) { type_lynx_key(static_cast<unsigned char>(c)); }

void pump_cursor(LynxCursor k) { type_lynx_key(LYNX_TYPED_CURSOR + k); }

void pump_string(const char* s)
{
    finish_typed_key();
    if (s != nullptr)
        for (; *s != '\0'; ++s) {
            press_key_for(*s);
            run_budgets(100);
            release_all_keys();
            run_budgets(100);
        }
    run_budgets(5);
}

namespace {
host_key_source_fn host_key_source = nullptr;
} // namespace

void set_host_key_source(host_key_source_fn source)
{
    host_key_source = source;
}

// Without a key source SDL's own key state is read: in a session without a
// window SDL's video is never started, pumping is harmless and the array
// reads all zero, so the matrix is only released once per frame.
void CheckKeys()
{
    HostKeyState keys;
    if (host_key_source != nullptr) {
        keys = host_key_source();
    } else {
        SDL_PumpEvents();
        keys.held = SDL_GetKeyState(&keys.count);
    }
    apply_host_keys(keys.held, keys.count);
}

static_assert(CHAR_KEYS_FIRST > SDLK_LAST);

void apply_host_keys(const std::uint8_t* held, int count)
{
    release_all_keys();
    // A typed key stays down beside the host's until the machine has read it.
    if (typing.phase == TypingPhase::Held) press_typed();
    if (held == nullptr) return;
    auto is_held = [&](int sym) { return sym < count && held[sym] != 0; };

    if (is_held(SDLK_F9)) {
        lynx_reinitialise();
        return;
    }
    if (is_held(SDLK_F11)) {
        z80_reset();
        return;
    }
    if (is_held(SDLK_F12)) {
        request_run_end(RunEnd::HostQuit);
        return;
    }

    // Characters held by symbol bring their own SHIFT, or none; so does a
    // key vorn types (a paste that comes while Ctrl+Shift are still down).
    bool own_shift = typing.phase != TypingPhase::Idle;
    for (int key = CHAR_KEYS_FIRST; key < CHAR_KEYS_END && key < count; ++key)
        if (held[key] != 0 && press_key_for(static_cast<char>(' ' + key - CHAR_KEYS_FIRST))) own_shift = true;
    auto modifier = [](int sym) {
        return sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL;
    };
    for (const HostKey& k : host_keys)
        if (is_held(k.sym) && !(own_shift && modifier(k.sym))) press(k.row, k.bit);
}

void update_keyrate()
{
    if (lynx_model().update_keyrate != nullptr) lynx_model().update_keyrate();
}
