// The window's keyboard and shape through SDL's dummy video driver: key
// events as SDL delivers them, the key state each frame hands CheckKeys,
// and the window's size as resizes and models change it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL.h>

#include "frame/frame.h"
#include "lynx/keyboard.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "picture/window.h"

namespace {

HostKeyState window_keys()
{
    HostKeyState k;
    k.held = window_frame_keys(k.count);
    return k;
}

class WindowKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        reset_lynx();
        std::string why;
        ASSERT_TRUE(window_open(2, why)) << why;
        set_host_key_source(window_keys);
    }
    void TearDown() override
    {
        set_host_key_source(nullptr);
        window_close();
        reset_lynx();
    }

    static void key(Uint8 type, SDLKey sym, SDLMod mod = KMOD_NONE, Uint16 unicode = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.keysym.unicode = unicode;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    // One frame's end: the window's events, then the keyboard update.
    static void frame()
    {
        ASSERT_TRUE(window_tick());
        CheckKeys();
    }

    static byte row(int r) { return z80ports_in[key_row_port(r)]; }
};

// Row and bit of A on the Lynx: row 2, bit 5.
constexpr byte A_DOWN = static_cast<byte>(~(1u << 5));

TEST_F(WindowKeys, AHeldKeyIsHeldEveryFrameUntilReleased)
{
    key(SDL_KEYDOWN, SDLK_a);
    for (int f = 0; f < 5; ++f) {
        frame();
        EXPECT_EQ(row(2), A_DOWN) << "frame " << f;
    }
    key(SDL_KEYUP, SDLK_a);
    frame();
    EXPECT_EQ(row(2), 0xFF);
}

TEST_F(WindowKeys, AKeyPressedAndReleasedBetweenFramesIsHeldForOne)
{
    key(SDL_KEYDOWN, SDLK_LEFT);
    key(SDL_KEYUP, SDLK_LEFT);
    frame();
    EXPECT_EQ(row(9), static_cast<byte>(~(1u << 2)));
    frame();
    EXPECT_EQ(row(9), 0xFF);
}

TEST_F(WindowKeys, KeysHeldWhenTheWindowLosesTheFocusAreLetGo)
{
    key(SDL_KEYDOWN, SDLK_a);
    frame();
    SDL_Event e{};
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = 0;
    e.active.state = SDL_APPINPUTFOCUS;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    frame();
    EXPECT_EQ(row(2), 0xFF);
}

// The symbolic keymap: a key that types a character the Lynx has holds that
// character's keys, SHIFT added or taken away, until it comes up; the
// positional one takes the key's place.
TEST_F(WindowKeys, SymbolicKeysHoldTheCharacterTheyType)
{
    constexpr byte SHIFT_DOWN = static_cast<byte>(~(1u << 7)); // row 0
    constexpr byte COLON_DOWN = static_cast<byte>(~(1u << 5)); // row 8: ':' and, shifted, '*'
    // Shift+8 types '*' on the host: the Lynx's SHIFT and ':' key.
    key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDLK_8, KMOD_LSHIFT, '*');
    frame();
    EXPECT_EQ(row(8), COLON_DOWN);
    EXPECT_EQ(row(0), SHIFT_DOWN);
    EXPECT_EQ(row(5), 0xFF) << "the 8 key is not held";
    frame();
    EXPECT_EQ(row(8), COLON_DOWN) << "held while the key is";
    key(SDL_KEYUP, SDLK_8, KMOD_LSHIFT);
    frame();
    EXPECT_EQ(row(8), 0xFF);
    // Shift+; types ':', which the Lynx types without SHIFT: taken away.
    key(SDL_KEYDOWN, SDLK_SEMICOLON, KMOD_LSHIFT, ':');
    frame();
    EXPECT_EQ(row(8), COLON_DOWN);
    EXPECT_EQ(row(0), 0xFF);
    key(SDL_KEYUP, SDLK_SEMICOLON, KMOD_LSHIFT);
    // Letters go by place: Shift+A is SHIFT and A.
    key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT, 'A');
    frame();
    EXPECT_EQ(row(2), A_DOWN);
    EXPECT_EQ(row(0), SHIFT_DOWN);
    key(SDL_KEYUP, SDLK_a, KMOD_LSHIFT);
    // Positional: Shift+8 is SHIFT and the Lynx's 8 key, its '('.
    window_set_keymap(Keymap::Positional);
    key(SDL_KEYDOWN, SDLK_8, KMOD_LSHIFT, '*');
    frame();
    EXPECT_EQ(row(5), static_cast<byte>(~(1u << 1)));
    EXPECT_EQ(row(0), SHIFT_DOWN);
    EXPECT_EQ(row(8), 0xFF);
    key(SDL_KEYUP, SDLK_8, KMOD_LSHIFT);
    key(SDL_KEYUP, SDLK_LSHIFT);
    window_set_keymap(Keymap::Symbolic);
}

// The window's own keys reach the session, never the Lynx.
TEST_F(WindowKeys, TheWindowsOwnKeysAreTakenForTheSession)
{
    for (SDLKey k : {SDLK_PAUSE, SDLK_F2, SDLK_F5, SDLK_F7}) key(SDL_KEYDOWN, k);
    key(SDL_KEYDOWN, SDLK_F8);
    frame();
    const WindowHotkeys hot = window_take_hotkeys();
    EXPECT_TRUE(hot.pause && hot.screenshot && hot.quick_save && hot.quick_load);
    EXPECT_FALSE(window_take_hotkeys().pause) << "each press is taken once";
    EXPECT_TRUE(window_warp());
    key(SDL_KEYUP, SDLK_F8); // a tap: warp stays on until the next
    frame();
    EXPECT_TRUE(window_warp());
    key(SDL_KEYDOWN, SDLK_F8);
    frame();
    EXPECT_FALSE(window_warp());
    for (int r = 0; r < 10; ++r) EXPECT_EQ(row(r), 0xFF) << "row " << r;
}

int rebuilt = 0;

// Alt+Enter is the window's own; F9 rebuilds the machine, F11 resets the
// processor, F12 ends the run, each instead of any key held with it.
TEST_F(WindowKeys, AltEnterIsTheWindowsAndTheFunctionKeysTheEmulators)
{
    key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    frame();
    EXPECT_EQ(row(9), 0xFF);
    key(SDL_KEYUP, SDLK_RETURN);

    rebuilt = 0;
    set_reinitialise_hook([] { ++rebuilt; });
    key(SDL_KEYDOWN, SDLK_a);
    key(SDL_KEYDOWN, SDLK_F9);
    frame();
    frame();
    EXPECT_EQ(rebuilt, 2) << "once a frame while held";
    EXPECT_EQ(row(2), 0xFF);
    key(SDL_KEYUP, SDLK_F9);
    set_reinitialise_hook(nullptr);

    z80_set_reg(Z80_REG_PC, 0x1234);
    key(SDL_KEYDOWN, SDLK_F11);
    frame();
    EXPECT_EQ(z80_get_reg(Z80_REG_PC), 0u);
    EXPECT_EQ(row(2), 0xFF);
    key(SDL_KEYUP, SDLK_F11);

    key(SDL_KEYDOWN, SDLK_F12);
    frame();
    EXPECT_EQ(run_end(), RunEnd::HostQuit);
}

TEST_F(WindowKeys, ClosingTheWindowIsSeenAtTheFrameEnd)
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    EXPECT_FALSE(window_tick());
}

TEST_F(WindowKeys, AResizeSnapsToTheLargestWholeScaleThatFits)
{
    ASSERT_TRUE(window_tick());
    EXPECT_EQ(SDL_GetVideoSurface()->w, 512);
    EXPECT_EQ(SDL_GetVideoSurface()->h, 496);
    struct Case {
        int w, h, want_w, want_h;
    };
    for (const Case c : {Case{1000, 800, 768, 744}, Case{300, 900, 256, 248}, Case{100, 100, 256, 248}}) {
        SDL_Event e{};
        e.type = SDL_VIDEORESIZE;
        e.resize.w = c.w;
        e.resize.h = c.h;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        ASSERT_TRUE(window_tick());
        EXPECT_EQ(SDL_GetVideoSurface()->w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(SDL_GetVideoSurface()->h, c.want_h) << c.w << "x" << c.h;
    }
}

TEST_F(WindowKeys, TheTitleNamesTheModelAndSpeed)
{
    emu_speed = 2;
    hw_type = 0;
    EXPECT_EQ(window_title(), "vorn - Lynx 48K - speed 2 (1x)");
    emu_speed = 0;
    hw_type = 2;
    EXPECT_EQ(window_title(), "vorn - Lynx 128K - speed 0 (0.25x)");
}

} // namespace
