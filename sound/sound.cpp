#include "sound/sound.h"

#include "frame/config.h"
#include "frame/frame.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "report/hooks.h"
#include "sound/live.h"
#include "sound/signal.h"
#include "sound/wavfile.h"

namespace {

void to_outputs(const std::int16_t* samples, std::size_t n);

struct SoundState {
    SoundSignal signal{to_outputs};
    WavFile wav;
    LiveAudio live;
    bool begun = false; // the run's clock has started
    bool failure_told = false; // the recording's failed write has been asked for
    bool flat_out = false;     // warp: the device's pace is not waited for
};

SoundState& state()
{
    static SoundState s;
    return s;
}

void to_outputs(const std::int16_t* samples, std::size_t n)
{
    SoundState& s = state();
    if (s.wav.is_open()) s.wav.write(samples, n);
    if (s.live.is_open()) s.live.push(samples, n);
}

// What the speaker does: while enabled, the level port 0x84 sets, scaled as
// the raw tape engine records it (the 48K and 96K take six bits unsigned,
// the 128K five around the middle); at rest otherwise.
std::int32_t speaker_level()
{
    return speaker_enable != 0 ? std::int32_t{sound_level(lynx_model(), sound_port)} - 128 : 0;
}

std::int64_t cycles_per_second()
{
    return frame_cycles_per_frame() * FRAMES_PER_SECOND;
}

void on_update_sound()
{
    state().signal.set_level(frame_cycles_now(), speaker_level());
}

bool wanted()
{
    return state().wav.is_open() || state().live.is_open();
}

// Starts or stops the stream as outputs come and go.
void follow_outputs()
{
    SoundState& s = state();
    if (s.begun && wanted() && !s.signal.running()) {
        config_sound_for_run(true);
        s.signal.start(frame_cycles_now(), speaker_level(), cycles_per_second());
        set_update_sound_hook(on_update_sound);
    } else if (!wanted() && s.signal.running()) {
        set_update_sound_hook(nullptr);
        s.signal.stop();
        config_sound_for_run(false);
    }
}

} // namespace

bool sound_record(const std::string& path, std::string& why)
{
    SoundState& s = state();
    std::string ignored;
    if (s.wav.is_open()) sound_record_stop(ignored);
    if (!s.wav.open(path, SOUND_RATE, why)) return false;
    s.failure_told = false;
    follow_outputs();
    return true;
}

bool sound_record_stop(std::string& why)
{
    SoundState& s = state();
    if (!s.wav.is_open()) return true;
    s.signal.run_to(frame_cycles_now());
    s.signal.flush();
    const bool ok = s.wav.close();
    if (!ok) why = s.wav.path() + ": " + s.wav.error() + "; the recording is not kept, and any older file of that name is left as it was";
    follow_outputs();
    return ok;
}

bool sound_record_failed(std::string& why)
{
    SoundState& s = state();
    if (s.failure_told || !s.wav.is_open() || s.wav.error().empty()) return false;
    s.failure_told = true;
    why = s.wav.error();
    return true;
}

bool sound_recording()
{
    return state().wav.is_open();
}

const std::string& sound_record_path()
{
    return state().wav.path();
}

bool sound_play(std::string& why)
{
    SoundState& s = state();
    if (s.live.is_open()) return true;
    if (!s.live.open(SOUND_RATE, why)) return false;
    follow_outputs();
    return true;
}

bool sound_playing()
{
    return state().live.is_open();
}

void sound_begin()
{
    state().begun = true;
    follow_outputs();
}

bool sound_frame_end()
{
    SoundState& s = state();
    if (!s.signal.running()) return false;
    const std::uint64_t before = s.signal.samples_made();
    s.signal.run_to(frame_cycles_now());
    s.signal.flush();
    s.signal.set_cycles_per_second(cycles_per_second());
    if (!s.live.is_open() || s.flat_out) return false;
    // Wait until about two frames are left to play: enough to ride out a
    // late frame, little enough to hear a key's effect at once.
    constexpr std::size_t SAMPLES_PER_FRAME = SOUND_RATE / FRAMES_PER_SECOND;
    const bool ran = s.signal.samples_made() - before >= SAMPLES_PER_FRAME / 2;
    if (ran) s.live.wait_until_queued(2 * SAMPLES_PER_FRAME);
    return ran;
}

void sound_flat_out(bool on)
{
    SoundState& s = state();
    s.flat_out = on;
    s.live.set_dropping(on);
}

bool sound_end(std::string& why)
{
    SoundState& s = state();
    const bool ok = sound_record_stop(why);
    s.live.close();
    follow_outputs();
    return ok;
}

void reset_sound()
{
    std::string ignored;
    sound_end(ignored);
    state().begun = false;
    sound_flat_out(false);
}

std::uint64_t sound_samples_made()
{
    return state().signal.samples_made();
}
