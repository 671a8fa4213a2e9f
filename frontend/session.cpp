#include "frontend/session.h"

#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <re2/re2.h>

#include "frame/config.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/exit_status.h"
#include "frontend/media.h"
#include "frontend/monitor.h"
#include "report/file.h"
#include "lynx/memory.h"
#include "lynx/monitor.h"
#include "lynx/ports.h"
#include "sound/sound.h"
#include "tape/lsf.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"

namespace {

const Options* session_options = nullptr;
bool outputs_written = false;

// What the machine printed, for --until-text: only what it printed after it
// took the last key typed so far (that key's echo included), so that the line
// editor's echo of a typed line never matches; and of that only the newest
// text, trimmed in place so that watching never allocates once the run has
// started. The pattern is matched when new text has arrived and no typed key
// is still waiting, over at most PRINTED_KEEP..2*PRINTED_KEEP bytes: RE2
// takes time linear in that, whatever the pattern.
constexpr std::size_t PRINTED_KEEP = 16 * 1024;
std::string printed;
bool printed_changed = false;
unsigned long printed_after_key = 0;

void watch_printed(int c)
{
    if (console_keys_taken() != printed_after_key) {
        printed_after_key = console_keys_taken();
        printed.clear();
    }
    if (printed.size() >= 2 * PRINTED_KEEP) printed.erase(0, printed.size() - PRINTED_KEEP);
    printed.push_back(static_cast<char>(c));
    printed_changed = true;
}

// One whole frame; false once the frame loop has been told to finish.
bool run_frame() { return frame_run() != 0; }

bool dump_ram(const std::string& path)
{
    std::vector<std::uint8_t> ram;
    ram.reserve(3 * BANK_SIZE);
    for (const Bank* b : {&bank1, &bank2, &bank3}) ram.insert(ram.end(), b->begin(), b->end());
    const std::string why = write_file_atomic(path, ram);
    if (!why.empty()) {
        std::fprintf(stderr, "vorn: --dump-ram: could not write %s\n%s\n", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// Frames at the display rate against the steady clock; a host that falls
// behind drops the lost time instead of racing to catch up.
class Pacer {
public:
    void wait()
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (next_ < now - milliseconds(100)) next_ = now;
        std::this_thread::sleep_until(next_);
        next_ += microseconds(1000000 / FRAMES_PER_SECOND);
    }

private:
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

} // namespace

re2::RE2::Options until_text_options()
{
    re2::RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_max_mem(8 << 20); // a bound on what one pattern may take
    return opt;
}

void write_exit_outputs()
{
    if (outputs_written || session_options == nullptr) return;
    outputs_written = true;
    const Options& o = *session_options;
    std::fflush(stdout);
    if (!o.snapshot_on_exit.empty()) {
        std::string fn = o.snapshot_on_exit;
        if (save_LSF(fn.data()) != 1)
            std::fprintf(stderr, "vorn: --snapshot-on-exit: could not write %s\n", fn.c_str());
    }
    if (!o.dump_ram.empty()) dump_ram(o.dump_ram);
    if (!o.tape_out.empty() && !save_sample_file(o.tape_out))
        std::fprintf(stderr, "vorn: --tape-out: could not write %s\n", o.tape_out.c_str());
    if (std::string why; !sound_end(why)) std::fprintf(stderr, "vorn: audio: could not write %s\n", why.c_str());
    std::fflush(stdout);
}

int run_session(const Options& o)
{
    session_options = &o;
    std::atexit(write_exit_outputs);

    // The recording is created before anything runs, so a path that cannot
    // be written stops vorn before the machine does any work.
    if (std::string why; !o.audio_out.empty() && !sound_record(o.audio_out, why)) {
        std::fprintf(stderr, "vorn: --audio-out: cannot write %s: %s\n", o.audio_out.c_str(), why.c_str());
        return EXIT_USAGE;
    }

    // The raw tape engine runs only with the ROM's tape routines unpatched.
    if (!o.realtape.empty() || !o.tape_out.empty()) tape_mode = 3;

    console_open();
    start_up();
    // For this run only: VORNCONF.CFG is left as it is.
    if (o.machine) apply_machine(*o.machine);
    if (o.speed) apply_speed(*o.speed);
    // Without an audio device the run goes on, paced by the clock instead.
    if (std::string why; o.sound && !sound_play(why))
        std::fprintf(stderr, "vorn: --sound: no audio device (%s); running on without sound\n", why.c_str());
    sound_begin();
    if (!o.snapshot.empty() && !load_snapshot_file(o.snapshot)) return EXIT_FAILED;
    if (!o.realtape.empty() && !load_sample_file(o.realtape)) return EXIT_FAILED;
    // TAP files queued for the machine's own LOAD.
    for (const std::string& t : o.tapes) tape_deck_queue(t, take_input(t, TAP_FILE_LIMIT));
    set_eof_grace(o.eof_grace);
    tracedump_limit = o.trace_limit_mib * MIB;

    std::unique_ptr<re2::RE2> until;
    if (!o.until_text.empty()) {
        until = std::make_unique<re2::RE2>(o.until_text, until_text_options());
        printed.reserve(2 * PRINTED_KEEP + 1);
        set_console_observer(watch_printed);
    }

    // [monitor] breakpoints, the script and -d, before the first instruction.
    monitor_begin(o);

    Pacer pacer;
    std::uint64_t frames = 0;
    // The end of each frame: the run's limits, in order of precedence.
    auto frame_end = [&]() -> int {
        ++frames;
        monitor_frame_end(); // [monitor] Ctrl-] and `run N` stop here
        if (until && printed_changed && !console_keys_waiting()) {
            printed_changed = false;
            if (re2::RE2::PartialMatch(printed, *until)) return EXIT_DONE;
        }
        if (o.limit_frames && frames >= *o.limit_frames) return EXIT_LIMIT;
        if (o.limit_cycles && z80_cycles_handed >= *o.limit_cycles) return EXIT_LIMIT;
        // Live sound paces the frames by the audio device's clock.
        if (!sound_frame_end() && (o.realtime || o.sound)) pacer.wait();
        return -1;
    };
    // One frame and its end: -1 to go on, or the run's exit status.
    auto next_frame = [&]() { return run_frame() ? frame_end() : EXIT_DONE; };

    const bool boot_first = !o.file.empty() || !o.level9.empty() || !o.type_keys.empty();
    int status = -1;
    if (boot_first) {
        console_hold(true);
        for (int f = 0; f < BOOT_FRAMES && status < 0; ++f) status = next_frame();
        console_hold(false);
        if (status < 0 && !o.file.empty()) {
            // Only TAP files are left here; the other kinds went to their options.
            const bool ok = load_tap_medium(o.file, classify_file(o.file) == MediumKind::TapNamed);
            if (!ok) status = EXIT_FAILED;
        }
        if (status < 0 && !o.level9.empty() && !load_level9_file(o.level9)) status = EXIT_FAILED;
        if (status < 0 && !o.type_keys.empty()) console_type(o.type_keys.data(), o.type_keys.size());
    }
    while (status < 0) status = next_frame();
    write_exit_outputs();
    std::fflush(stdout);
    console_restore();
    return status;
}
