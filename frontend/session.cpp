#include "frontend/session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/config.h"
#include "frame/console.h"
#include "frame/frame.h"
#include "frontend/exit_outputs.h"
#include "frontend/exit_status.h"
#include "frontend/media.h"
#include "frontend/monitor.h"
#include "lynx/machine.h"
#include "lynx/memory.h"
#include "lynx/ports.h"
#include "sound/sound.h"
#include "tape/lsf.h"
#include "tape/tap.h"
#include "tape/tapedeck.h"

namespace {

// What the machine printed, for --until-text: the newest text only, trimmed
// in place so that watching never allocates once the run has started.
constexpr std::size_t PRINTED_KEEP = 16 * 1024;
std::string printed;
bool printed_changed = false;

void watch_printed(int c)
{
    if (printed.size() >= 2 * PRINTED_KEEP) printed.erase(0, printed.size() - PRINTED_KEEP);
    printed.push_back(static_cast<char>(c));
    printed_changed = true;
}

// One whole frame; false once the frame loop has been told to finish.
bool run_frame() { return frame_run() != 0; }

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

// The status of a run whose machine asked for its end.
int status_for(RunEnd why)
{
    switch (why) {
    case RunEnd::QuitKey:
    case RunEnd::RomDumped: return EXIT_QUIT_KEY;
    case RunEnd::HostQuit:
    case RunEnd::RomFailed: return EXIT_FAILED;
    case RunEnd::EndOfInput:
    case RunEnd::None: break;
    }
    return EXIT_DONE;
}

// Standard output cannot be written any more (a reader that has gone): the
// status to end with, or -1. Looked at after what a frame printed has been
// flushed; a paced run, which may print nothing for a long time, also asks
// whether a pipe still has a reader.
int output_closed(bool poll_pipe)
{
    if (std::ferror(stdout)) {
        errno = 0;
        if (std::fflush(stdout) == 0 || errno == EPIPE) return EXIT_SIGNAL_BASE + SIGPIPE;
        const int err = errno;
        std::fprintf(stderr, "vorn: standard output: %s\n", std::strerror(err));
        return EXIT_FAILED;
    }
    if (!poll_pipe) return -1;
    pollfd p{STDOUT_FILENO, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) return EXIT_SIGNAL_BASE + SIGPIPE;
    return -1;
}

bool stdout_is_pipe()
{
    struct stat st{};
    return fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

// The machine as the command line asks for it, before the first frame:
// -1 to run, else the status of a start that failed (its reason is shown).
int prepare_machine(const Options& o)
{
    if (!start_up()) return status_for(run_end());
    if (o.machine || o.speed) {
        config_keep_file(true);
        if (o.machine) set_machine(*o.machine);
        if (o.speed) set_speed(*o.speed);
        if (run_end() != RunEnd::None) return status_for(run_end());
    }
    // Without an audio device the run goes on, paced by the clock instead.
    if (std::string why; o.sound && !sound_play(why))
        std::fprintf(stderr, "vorn: --sound: no audio device (%s); running on without sound\n", why.c_str());
    sound_begin();
    if (!o.snapshot.empty() && !load_snapshot_file(o.snapshot)) return EXIT_FAILED;
    if (!o.realtape.empty() && !load_sample_file(o.realtape)) return EXIT_FAILED;
    return -1;
}

// The frames of the run, from the first to its end; the run's exit status.
int run_frames(const Options& o)
{
    // TAP files queued for the machine's own LOAD.
    for (const std::string& t : o.tapes) tape_deck_queue(t);
    set_eof_grace(o.eof_grace);

    std::regex until;
    if (!o.until_text.empty()) {
        until.assign(o.until_text);
        printed.reserve(2 * PRINTED_KEEP + 1);
        set_console_observer(watch_printed);
    }

    // [monitor] breakpoints, the script and -d, before the first instruction.
    monitor_begin(o);

    Pacer pacer;
    const bool poll_pipe = o.realtime && stdout_is_pipe();
    std::uint64_t frames = 0;
    // The end of each frame: the run's limits, in order of precedence.
    auto frame_end = [&]() -> int {
        ++frames;
        if (const int sig = console_end_signal()) return EXIT_SIGNAL_BASE + sig;
        if (const int closed = output_closed(poll_pipe); closed >= 0) return closed;
        monitor_frame_end(); // [monitor] Ctrl-] and `run N` stop here
        if (printed_changed) {
            printed_changed = false;
            if (std::regex_search(printed, until)) return EXIT_DONE;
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
    // What ended the run, in order of precedence: a signal or a closed
    // output, the monitor, the machine, the run's own limits.
    std::fflush(stdout);
    if (const int sig = console_end_signal()) return EXIT_SIGNAL_BASE + sig;
    if (const int closed = output_closed(false); closed >= 0) return closed;
    if (const int m = monitor_end_status(); m >= 0) return m;
    if (run_end() != RunEnd::None) return status_for(run_end());
    return status;
}

} // namespace

int run_session(const Options& o)
{
    // Nothing runs before every output file is known to be writable.
    if (!check_exit_outputs(o)) return EXIT_USAGE;

    // The recording is created before anything runs, so a path that cannot
    // be written stops vorn before the machine does any work.
    if (std::string why; !o.audio_out.empty() && !sound_record(o.audio_out, why)) {
        std::fprintf(stderr, "vorn: --audio-out: cannot write %s: %s\n", o.audio_out.c_str(), why.c_str());
        return EXIT_USAGE;
    }

    // The raw tape engine runs only with the ROM's tape routines unpatched.
    if (!o.realtape.empty() || !o.tape_out.empty()) tape_mode = 3;

    console_open();
    int status = prepare_machine(o);
    // A start that failed ran nothing and writes nothing.
    if (status < 0) {
        status = run_frames(o);
        // A run whose machine could not be rebuilt has lost its memory:
        // nothing of it is worth a file.
        const bool intact = run_end() != RunEnd::RomFailed;
        // A signal's status says more than a lost file: that one stays.
        const int sig = console_end_signal();
        const bool signalled = (sig != 0 && status == EXIT_SIGNAL_BASE + sig) || status == EXIT_SIGNAL_BASE + SIGPIPE;
        if (intact && !write_exit_outputs(o) && !signalled) status = EXIT_FAILED;
    }
    // The recording is closed however the run ended.
    if (std::string why; !sound_end(why)) {
        std::fprintf(stderr, "vorn: audio: could not write %s\n", why.c_str());
        if (status == EXIT_DONE) status = EXIT_FAILED;
    }
    std::fflush(stdout);
    console_restore();
    return status;
}
