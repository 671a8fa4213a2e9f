#include "frontend/window_keys.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "frame/console.h"
#include "frontend/media.h"
#include "frontend/pacing.h"
#include "frontend/screen.h"
#include "lynx/keyboard.h"
#include "picture/window.h"
#include "report/file.h"
#include "report/hooks.h"
#include "sound/sound.h"

namespace {

using Clock = std::chrono::steady_clock;

// Typing stops going flat out once the machine has taken no key for this
// long: five emulated seconds.
constexpr int TYPING_STALL_FRAMES = 250;

struct WindowKeys {
    bool paused = false;
    bool warp = false;
    std::string saved;             // "quick save 12:34:56", once there is one
    unsigned long taken = 0;       // typed keys the machine had taken, at the last frame
    int untaken_frames = 0;        // frames since it last took one
    // Warp's speed, measured over half a second at a time.
    Clock::time_point since{};
    int frames = 0;
    double times = 0;
};
WindowKeys keys;

std::string where(const std::string& file)
{
    std::error_code ec;
    return (std::filesystem::current_path(ec) / file).string();
}

void show_status()
{
    std::string status = keys.paused ? "paused" : "";
    if (keys.warp && !keys.paused) {
        char text[32];
        std::snprintf(text, sizeof text, keys.times > 0 ? "warp %.0fx" : "warp", keys.times);
        status = text;
    }
    if (!keys.saved.empty()) status += (status.empty() ? "" : " - ") + keys.saved;
    window_set_status(status);
}

// vorn-0001.png, or the first number after it not taken.
void screenshot()
{
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "vorn-%04d.png", n);
        std::error_code ec;
        if (std::filesystem::exists(name, ec)) continue;
        std::string why;
        if (screen_save(name, why)) report_note(("screenshot in " + where(name)).c_str());
        else report_note(("screenshot: " + why).c_str());
        return;
    }
    report_note("screenshot: vorn-0001.png to vorn-9999.png are all taken");
}

void quick_save()
{
    if (const std::string why = write_file_atomic(QUICK_FILE, session_snapshot()); !why.empty()) {
        report_note(("quick save: could not write " + where(QUICK_FILE) + ": " + why).c_str());
        return;
    }
    const std::time_t now = std::time(nullptr);
    char at[16];
    std::strftime(at, sizeof at, "%H:%M:%S", std::localtime(&now));
    keys.saved = std::string("quick save ") + at;
    report_note(("quick save in " + where(QUICK_FILE)).c_str());
}

void quick_load()
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(QUICK_FILE, ec)) {
        report_note(("quick load: no " + where(QUICK_FILE) + " yet (F5 saves it)").c_str());
        return;
    }
    // A damaged file is refused before anything changes.
    if (load_snapshot_file(QUICK_FILE)) report_note(("quick load from " + where(QUICK_FILE)).c_str());
}

} // namespace

bool window_keys_frame_end()
{
    if (!window_is_open()) return true;
    for (;;) {
        // A paste is typed as -k types.
        if (const std::string text = window_take_paste(); !text.empty()) console_type(text.data(), text.size());
        const WindowHotkeys hot = window_take_hotkeys();
        if (hot.screenshot) screenshot();
        if (hot.quick_save) quick_save();
        if (hot.quick_load) quick_load();
        if (hot.pause) keys.paused = !keys.paused;
        show_status();
        if (!keys.paused) return true;
        // Paused: the window lives on, the machine waits.
        if (console_end_signal() != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!window_tick()) return false;
    }
}

bool warp_frame_end(const Options& o)
{
    // Typed text goes in flat out while the machine takes its keys; one that
    // stops taking them (a program that reads no keys) gets real time back.
    bool typing = !o.type_realtime && (console_typing() || typed_key_down());
    if (const unsigned long taken = console_keys_taken(); taken != keys.taken || !typing) {
        keys.taken = taken;
        keys.untaken_frames = 0;
    } else if (++keys.untaken_frames > TYPING_STALL_FRAMES) {
        typing = false;
    }
    const bool warp = window_warp() || typing;
    if (warp != keys.warp) {
        keys.warp = warp;
        keys.since = Clock::now();
        keys.frames = 0;
        keys.times = 0;
    } else if (warp && ++keys.frames >= 10) {
        const double seconds = std::chrono::duration<double>(Clock::now() - keys.since).count();
        if (seconds >= 0.5) {
            keys.times = keys.frames / (seconds * 50.0);
            keys.since = Clock::now();
            keys.frames = 0;
        }
    }
    pacing_warp(warp);
    sound_flat_out(warp);
    show_status();
    return warp;
}

void reset_window_keys()
{
    keys = WindowKeys{};
}
