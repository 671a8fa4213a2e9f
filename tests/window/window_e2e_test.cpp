// --window through build/vorn with the free firmware, on a virtual X server
// of the test's own: real X key events (xdotool) held and released, F12,
// closing the window, and its picture (ImageMagick's import) against
// --screenshot scaled. Runs without a display are refused before anything
// runs; SDL's dummy driver runs one headless.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/vorn_process.h"
#include "support/xvfb.h"

#include "firmware_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using vorn_test::read_file;
using vorn_test::write_file;

// The output of a shell command.
std::string capture(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

// vorn in the background, its console in a file.
class Vorn {
public:
    Vorn(const fs::path& dir, const std::string& display, const std::vector<std::string>& args) : dir_(dir)
    {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            setenv("VORN_DATA_DIR", "", 1);
            vorn_test::default_signals();
            const int in = open("/dev/null", O_RDONLY);
            const int out = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0) _exit(126);
            vorn_test::exec_program(VORN_EXE, args, in, out);
        }
    }
    ~Vorn()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string out() const { return read_file(dir_ / "console.out"); }

    // Waits until the console holds `text` after `from`; where it starts.
    std::size_t wait_for(const std::string& text, std::size_t from = 0, std::chrono::seconds limit = 30s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t at = out().find(text, from);
            if (at != std::string::npos || std::chrono::steady_clock::now() > end) return at;
            std::this_thread::sleep_for(10ms);
        }
    }

    // The exit status; -1 when it has not ended in time.
    int wait_exit(std::chrono::seconds limit = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

// Prints K and the key INKEY reads each time it changes.
constexpr const char* WATCH_KEYS = "10 k=inkey:if k<>l then print \"K\";k:l=k\r20 goto 10\r";

class WindowRun : public ::testing::Test {
protected:
    static inline std::unique_ptr<vorn_test::Xvfb> x;
    fs::path dir;

    static void SetUpTestSuite()
    {
        x = std::make_unique<vorn_test::Xvfb>();
        if (!vorn_test::have_program("xdotool") || !vorn_test::have_program("import") || !x->start()) x.reset();
    }
    static void TearDownTestSuite() { x.reset(); }

    void SetUp() override
    {
        if (x == nullptr) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/packages-test.txt)";
        dir = vorn_test::scratch_dir("vorn-window");
        copy_firmware_parts(dir);
        write_file(dir / "VORNCONF.CFG", "emu_speed=2\nmc_type=0\n");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::string xdo(const std::string& args) const
    {
        return capture("DISPLAY=" + x->display() + " timeout 30 xdotool " + args + " 2>&1");
    }

public:
    std::string name_of(const std::string& id) const { return xdo("getwindowname " + id); }

protected:
    // How many pixels of the window differ from the PNG `want` (ImageMagick's
    // count), taken again until none do or `end` has passed.
    std::string pixels_apart(const std::string& id, const std::string& want,
                             std::chrono::steady_clock::time_point end) const
    {
        const std::string shot = (dir / "window.png").string();
        std::string differ;
        do {
            capture("DISPLAY=" + x->display() + " import -window " + id + " " + shot);
            differ = capture("compare -metric AE " + shot + " " + want + " null: 2>&1");
        } while (differ != "0" && std::chrono::steady_clock::now() < end);
        return differ;
    }

    // The window's id once it is shown, with the keyboard's focus.
    std::string window() const
    {
        std::string id = xdo("search --sync --onlyvisible --name '^vorn - Lynx'");
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) xdo("windowfocus --sync " + id);
        return id;
    }
};

TEST_F(WindowRun, AKeyHeldInTheWindowIsHeldOnTheLynxUntilReleased)
{
    Vorn v(dir, x->display(), {"--window", "--record-keys", "rec.txt", "-k", WATCH_KEYS, "-k", "run\r"});
    ASSERT_NE(v.wait_for("> RUN\n"), std::string::npos) << v.out();
    ASSERT_FALSE(window().empty());
    // Held for a second, fifty frames: one press, no release until keyup.
    const std::size_t from = v.out().size();
    xdo("keydown a");
    const std::size_t pressed = v.wait_for("K65", from);
    ASSERT_NE(pressed, std::string::npos) << v.out();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(v.out().find('K', pressed + 1), std::string::npos) << "released while held:\n" << v.out();
    xdo("keyup a");
    ASSERT_NE(v.wait_for("K0", pressed), std::string::npos) << v.out();
    // A key pressed and released at once still reaches the Lynx; with
    // SHIFT, the shifted character.
    const std::size_t tapped = v.out().size();
    xdo("key space");
    EXPECT_NE(v.wait_for("K32", tapped), std::string::npos) << v.out();
    EXPECT_NE(v.wait_for("K0", tapped), std::string::npos) << v.out();
    xdo("keydown Shift_L keydown 1");
    EXPECT_NE(v.wait_for("K33", tapped), std::string::npos) << v.out();
    xdo("keyup 1 keyup Shift_L");
    // The cursor keys, as INKEY gives them.
    xdo("key Left");
    EXPECT_NE(v.wait_for("K28", tapped), std::string::npos) << v.out();
    // F12 ends the run with status 1.
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();

    // The held keys were recorded with the typed ones; played back flat out
    // without a window, the Lynx reads the same keys in the same order.
    const std::string recording = read_file(dir / "rec.txt");
    EXPECT_NE(recording.find(" press a\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" release lshift\n"), std::string::npos) << recording;
    auto read_keys = [](const std::string& out) {
        std::string ks;
        for (std::size_t at = out.find("\nK"); at != std::string::npos; at = out.find("\nK", at + 1))
            ks += out.substr(at + 1, out.find('\n', at + 1) - at);
        return ks;
    };
    const std::string live = read_keys(v.out());
    const auto replay = vorn_test::run_program(VORN_EXE, dir, {"--play-keys", "rec.txt"}, "", 60);
    EXPECT_EQ(replay.status, 1) << replay.out;
    EXPECT_EQ(read_keys(replay.out), live) << recording;
    EXPECT_EQ(replay.out.find("gone another way"), std::string::npos) << replay.out;
}

// Closing the window (the window manager's close button) ends the session
// as the quit key does: status 255, the machine kept for --resume; the
// result names the window.
TEST_F(WindowRun, ClosingTheWindowEndsTheSessionAsTheQuitKeyDoes)
{
    Vorn v(dir, x->display(), {"--window", "--result", (dir / "result.json").string()});
    ASSERT_NE(v.wait_for("bytes free"), std::string::npos) << v.out();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(id));
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XCloseDisplay(d);
    EXPECT_EQ(v.wait_exit(), 255) << v.out();
    EXPECT_TRUE(fs::exists(dir / "VORNRESUME.LSF")) << v.out();
    EXPECT_NE(read_file(dir / "result.json").find(R"("reason": "window_closed")"), std::string::npos)
        << read_file(dir / "result.json");
}

// What the window shows is the picture, each pixel a block of the scale
// (the 128K's twice as tall), as --screenshot writes it.
TEST_F(WindowRun, TheWindowShowsTheScreenshotScaled)
{
    struct Case {
        const char* machine;
        const char* scale;
        const char* size; // of the window
        const char* resize; // ImageMagick's, from the screenshot
        const char* drawing;
    };
    const Case cases[] = {
        {"48", "2", "512x496", "200%x200%", "paper 1\rcls\rink 6\rline 0,0,255,247\rink 2\rplot 3,200\r"},
        {"128", "1", "512x496", "100%x200%", "paper 4\rcls\rink 3\rline 511,0,0,247\rink 7\rplot 500,3\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const std::string program = std::string(c.drawing) + "print \"DR\";\"AWN\"\r";
        // The screen once the prompt and its cursor are drawn as well.
        auto ref = vorn_test::run_program(VORN_EXE, dir,
                                          {"-m", c.machine, "-k", program, "--eof-grace", "1", "--screenshot", "ref.png"},
                                          "");
        ASSERT_EQ(ref.status, 0) << ref.out;
        const std::string scaled = (dir / "scaled.png").string();
        ASSERT_EQ(std::system(("convert " + (dir / "ref.png").string() + " -scale " + c.resize + " " + scaled).c_str()),
                  0);

        Vorn v(dir, x->display(), {"--window", "--scale", c.scale, "-m", c.machine, "-k", program});
        ASSERT_NE(v.wait_for("DRAWN"), std::string::npos) << v.out();
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        // The window takes the model's shape and draws within a frame or
        // two of a change.
        std::string geometry;
        const auto end = std::chrono::steady_clock::now() + 20s;
        do geometry = xdo("getwindowgeometry " + id);
        while (geometry.find(c.size) == std::string::npos && std::chrono::steady_clock::now() < end);
        EXPECT_NE(geometry.find(c.size), std::string::npos) << geometry;
        EXPECT_EQ(pixels_apart(id, scaled, end), "0") << "pixels differ";
        xdo("key F12");
        EXPECT_EQ(v.wait_exit(), 1) << v.out();
    }
}

// After boot the window shows what the firmware printed: the banner and the
// prompt with its cursor, the screen of a run stopped there.
TEST_F(WindowRun, TheBootPromptIsDrawnInTheWindow)
{
    const auto ref = vorn_test::run_program(VORN_EXE, dir, {"--limit-frames", "100", "--screenshot", "boot.png"}, "");
    ASSERT_EQ(ref.status, 3) << ref.out;
    EXPECT_EQ(capture("convert " + (dir / "boot.png").string() + " -format %k info:"), "2") << "white on black";
    const std::string scaled = (dir / "scaled.png").string();
    ASSERT_EQ(std::system(("convert " + (dir / "boot.png").string() + " -scale 200%x200% " + scaled).c_str()), 0);

    Vorn v(dir, x->display(), {"--window", "--scale", "2"});
    ASSERT_NE(v.wait_for("bytes free"), std::string::npos) << v.out();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(pixels_apart(id, scaled, std::chrono::steady_clock::now() + 20s), "0") << "pixels differ";
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();
}

// The window's title, once it holds `text` (or not, with `absent`).
std::string title_when(const WindowRun& t, const std::string& id, const std::string& text, bool absent = false);

// The window's own keys: F2 writes the screen as --screenshot does, F5 keeps
// the machine and F7 brings it back, Pause holds it and F8 runs it flat out,
// each said in the title.
TEST_F(WindowRun, TheWindowsOwnKeysShootSaveLoadPauseAndWarp)
{
    const std::string drawing = "paper 1\rcls\rink 6\rline 0,0,255,247\rprint \"DR\";\"AWN\"\r";
    const auto ref =
        vorn_test::run_program(VORN_EXE, dir, {"-k", drawing, "--eof-grace", "1", "--screenshot", "ref.png"}, "");
    ASSERT_EQ(ref.status, 0) << ref.out;
    Vorn v(dir, x->display(), {"--window", "-k", drawing});
    ASSERT_NE(v.wait_for("DRAWN"), std::string::npos) << v.out();
    const std::string id = window();
    ASSERT_FALSE(id.empty());

    // F2 takes the picture as it stands at the frame's end; right after the
    // prompt is printed that may be the firmware's blanked display, so it is
    // taken again until the drawing is there.
    bool same = false;
    for (int n = 1; n <= 10 && !same; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "vorn-%04d.png", n);
        xdo("key F2");
        ASSERT_NE(v.wait_for("vorn: screenshot in " + (dir / name).string()), std::string::npos) << v.out();
        same = read_file(dir / name) == read_file(dir / "ref.png");
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(same) << "no screenshot is the one --screenshot writes";

    // Saved before a line is typed, loaded after it: the line is gone.
    xdo("key F5");
    ASSERT_NE(v.wait_for("vorn: quick save in " + (dir / "VORNQUICK.LSF").string()), std::string::npos) << v.out();
    EXPECT_NE(title_when(*this, id, "quick save ").find("quick save "), std::string::npos);
    xdo("type --delay 120 '10 rem'");
    xdo("key Return");
    ASSERT_NE(v.wait_for("10 REM\n"), std::string::npos) << v.out();
    xdo("key F7");
    ASSERT_NE(v.wait_for("vorn: quick load from "), std::string::npos) << v.out();
    // The screen is the one saved: the typed line is gone from it too.
    bool restored = false;
    for (int n = 0; n < 5 && !restored; ++n) {
        const std::size_t from = v.out().size();
        xdo("key F2");
        const std::string said = "vorn: screenshot in ";
        const std::size_t at = v.wait_for(said, from);
        ASSERT_NE(at, std::string::npos) << v.out();
        const std::string rest = v.out().substr(at + said.size());
        restored = read_file(rest.substr(0, rest.find('\n'))) == read_file(dir / "ref.png");
    }
    EXPECT_TRUE(restored) << "the screen after the quick load is not the one saved";
    const std::size_t listed = v.out().size();
    xdo("type --delay 120 'list'");
    xdo("key Return");
    ASSERT_NE(v.wait_for("LIST\n", listed), std::string::npos) << v.out();
    std::this_thread::sleep_for(1s); // a line would be listed within a frame or two
    EXPECT_EQ(v.out().find("REM", listed), std::string::npos) << v.out().substr(listed);

    xdo("key Pause");
    EXPECT_NE(title_when(*this, id, " - paused").find(" - paused"), std::string::npos);
    xdo("key Pause");
    EXPECT_EQ(title_when(*this, id, "paused", true).find("paused"), std::string::npos);
    xdo("key F8");
    EXPECT_NE(title_when(*this, id, " - warp").find(" - warp"), std::string::npos);
    xdo("key F8");
    EXPECT_EQ(title_when(*this, id, "warp", true).find("warp"), std::string::npos);
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();
}

std::string title_when(const WindowRun& t, const std::string& id, const std::string& text, bool absent)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::string title;
    do {
        title = t.name_of(id);
        if ((title.find(text) == std::string::npos) == absent) break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return title;
}

// The symbolic keymap types what the host's keys show; the positional one
// what the Lynx's keys in those places show.
TEST_F(WindowRun, TypingBySymbolGivesTheCharactersTyped)
{
    struct Case {
        const char* keymap;
        const char* shows;
    };
    for (const Case& c : {Case{"symbolic", "HI9\n"}, Case{"positional", "Syntax error"}}) {
        SCOPED_TRACE(c.keymap);
        Vorn v(dir, x->display(), {"--window", "--keymap", c.keymap});
        ASSERT_NE(v.wait_for("bytes free"), std::string::npos) << v.out();
        ASSERT_FALSE(window().empty());
        const std::size_t from = v.out().size();
        xdo("type --delay 150 'print \"hi\";(1+2)*3'");
        xdo("key Return");
        EXPECT_NE(v.wait_for(c.shows, from), std::string::npos) << v.out().substr(from);
        xdo("key F12");
        EXPECT_EQ(v.wait_exit(), 1) << v.out();
    }
}

// A paste is typed: the middle button types X's primary selection,
// Ctrl+Shift+V the clipboard (xclip holds each for one request).
TEST_F(WindowRun, APasteIsTyped)
{
    if (!vorn_test::have_program("xclip")) GTEST_SKIP() << "needs xclip (tools/packages-test.txt)";
    Vorn v(dir, x->display(), {"--window"});
    ASSERT_NE(v.wait_for("bytes free"), std::string::npos) << v.out();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    // xclip holds the selection until it is asked twice: once here, to
    // know that it holds it, once by vorn.
    auto hold = [&](const char* selection, const char* text) {
        const std::string cmd = "printf '" + std::string(text) + "' | DISPLAY=" + x->display() +
                                " timeout 30 xclip -selection " + selection + " -loops 2 >/dev/null 2>&1 &";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (capture("DISPLAY=" + x->display() + " timeout 5 xclip -o -selection " + selection + " 2>/dev/null")
                   .find("print") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
    };
    hold("primary", "print \"PAS\";\"TED\"\\n");
    xdo("mousemove --window " + id + " 40 40 click 2");
    EXPECT_NE(v.wait_for("PASTED\n"), std::string::npos) << v.out();
    hold("clipboard", "print \"CLIP\";\"BOARD\"\\n");
    xdo("key ctrl+shift+v");
    EXPECT_NE(v.wait_for("CLIPBOARD\n"), std::string::npos) << v.out();
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();
}

// Text vorn types goes in flat out: a 40-line listing takes far less wall
// time than the emulated time it takes, and the run is paced again after it.
TEST_F(WindowRun, TypedTextGoesInFlatOut)
{
    std::string listing;
    for (int line = 1; line <= 40; ++line) listing += std::to_string(line * 10) + " rem a line of the listing\n";
    listing += "print \"TY\";\"PED\"\n";
    write_file(dir / "listing.txt", listing);
    const auto start = std::chrono::steady_clock::now();
    Vorn v(dir, x->display(), {"--window", "--type-file", "listing.txt", "--result", (dir / "result.json").string()});
    ASSERT_NE(v.wait_for("TYPED\n", 0, 120s), std::string::npos) << v.out();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(title_when(*this, id, "warp", true).find("warp"), std::string::npos);
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();
    const std::string result = read_file(dir / "result.json");
    const std::size_t at = result.find("\"frames\": ");
    ASSERT_NE(at, std::string::npos) << result;
    const double emulated = std::stod(result.substr(at + 10)) / 50.0;
    EXPECT_GT(emulated, 2 * wall) << "emulated " << emulated << " s, wall " << wall << " s";
}

// A resize takes the largest whole scale that fits.
TEST_F(WindowRun, AResizeTakesTheLargestWholeScaleThatFits)
{
    Vorn v(dir, x->display(), {"--window"});
    ASSERT_NE(v.wait_for("bytes free"), std::string::npos) << v.out();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    EXPECT_NE(xdo("getwindowgeometry " + id).find("768x744"), std::string::npos);
    xdo("windowsize " + id + " 700 600");
    std::string geometry;
    const auto end = std::chrono::steady_clock::now() + 20s;
    do geometry = xdo("getwindowgeometry " + id);
    while (geometry.find("512x496") == std::string::npos && std::chrono::steady_clock::now() < end);
    EXPECT_NE(geometry.find("512x496"), std::string::npos) << geometry;
    xdo("key F12");
    EXPECT_EQ(v.wait_exit(), 1) << v.out();
}

// Without a display the run is refused before anything runs or is written;
// SDL's dummy driver opens a window nobody sees.
TEST(WindowRefused, WithoutADisplayTheRunIsRefusedBeforeItStarts)
{
    const fs::path dir = vorn_test::scratch_dir("vorn-window");
    copy_firmware_parts(dir);
    struct Case {
        std::vector<std::string> env;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"}, 2,
         "vorn: --window: no display to open a window on"},
        {{"-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=:65000"}, 2,
         "vorn: --window: cannot open a window on X display :65000: "},
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"}, 3, "bytes free"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.env;
        for (const char* a : {VORN_EXE, "--window", "--limit-frames", "150", "--audio-out", "sound.wav"})
            args.emplace_back(a);
        const auto r = vorn_test::run_program("/usr/bin/env", dir, args, "");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(fs::exists(dir / "sound.wav"), c.status != 2) << r.out;
        fs::remove(dir / "sound.wav");
    }
    fs::remove_all(dir);
}

} // namespace
