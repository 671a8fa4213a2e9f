// The raw tape engine. The port map steps it; it measures time by the core's
// budget readings, so the tape runs at the pace of the frame loop's runs.
#include "tape/rawtape.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "report/hooks.h"
#include "lynx/model.h"
#include "lynx/ports.h"
#include "tape/tap.h"

namespace {

// The raw tape engine's settings as the program starts, written once.
struct RawTapeStart {
    // Sample rate in Hz until set_raw_samprate or a WAV load changes it.
    std::uint32_t raw_sample_rate = 22050;
    // Starting tape_spd; starting or forcing play or record replaces it from the model.
    std::uint32_t tape_spd = 20;
};
constexpr RawTapeStart RAW_TAPE_START{};

} // namespace

// One unsigned byte per sample, null without a buffer. tape_store owns the memory; this is only a
// view of it.
std::uint8_t* raw_tape = nullptr;
// Length in bytes, or 0 without a buffer. A zero here or a null raw_tape both mean there is no
// tape.
std::uint32_t raw_buflen = 0;
// Head index. set_raw_position may put it anywhere, and update_tape pulls it back below
// raw_buflen.
std::uint32_t raw_position = 0;
std::uint32_t raw_samples = 0;
std::uint32_t raw_sample_rate = RAW_TAPE_START.raw_sample_rate;
std::uint32_t tape_spd = RAW_TAPE_START.tape_spd;
// Added to tape_spd while playing; set_tape_spd_adjust centres it so that a setting of 50 adds
// nothing.
int tape_spd_adjust = 0;
// Only the value 1 inverts samples on play.
std::uint8_t tape_inverted = 0;
std::uint32_t tapecyc = 0;

namespace {

// calloc'd: the kernel's zero pages cost nothing until used, and a head that
// runs past what was loaded or recorded reads a known level, not whatever
// the heap held before.
struct FreeBytes {
    // Frees with std::free because the buffer comes from calloc.
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using TapeStore = std::unique_ptr<std::uint8_t[], FreeBytes>;
TapeStore tape_store; // owns raw_tape

// Budget reading at the previous play step, used to measure the time since that step.
std::int32_t time_last = 0;
std::int32_t time_this = 0;
std::int32_t time_diff = 0;

// 64 steps of 1,024,000 bytes, the step set_raw_buflen uses: 65,536,000 bytes.
constexpr std::uint32_t DEFAULT_BUFLEN = 64u * 1024000u;
constexpr std::uint32_t FALLBACK_BUFLEN = 1000000u;

// A WAV file may bring a rate below 22050; never divide by zero for it.
std::uint32_t rate_divisor()
{
    // 44100 Hz gives 2 and 22050 gives 1. Integer division makes 30000 give 1, and 11025 gives 0,
    // which is raised to 1.
    return std::max<std::uint32_t>(1, raw_sample_rate / 22050);
}

std::uint32_t play_speed()
{
    return lynx_model().tape_play_cycles / rate_divisor();
}

std::uint32_t record_speed()
{
    return lynx_model().tape_record_cycles / rate_divisor();
}

std::uint8_t sample_from_sound()
{
    return sound_level(lynx_model(), sound_port);
}

// The head sticks on the last sample.
void advance_head()
{
    // Needs raw_buflen above 0, which callers check first. With raw_buflen 1000, the head stops at
    // 999 and that sample is read or overwritten again.
    if (raw_position + 1 >= raw_buflen) raw_position = raw_buflen - 1;
    else ++raw_position;
}

bool tape_in_use()
{
    return tape_operation != TapeOperation::Idle || tape_forced_running();
}

TapeStore try_allocate(std::uint64_t size)
{
    // Zero is refused, and so is anything over 32 bits, since raw_buflen is 32-bit.
    if (size == 0 || size > 0xFFFFFFFFu) return nullptr;
    return TapeStore(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1)));
}

void allocate_buffer(std::uint64_t size)
{
    // The old buffer is freed before the new one is allocated, so the two are never held at once.
    // If both attempts fail, raw_tape and raw_buflen stay null and 0.
    tape_store.reset();
    raw_tape = nullptr;
    raw_buflen = 0;
    auto fresh = try_allocate(size);
    // Any failure falls back once to 1,000,000 bytes, then gives up with no buffer.
    if (!fresh) {
        gui_error("Couldn't Allocate enough Memory for the TAPE buffer");
        size = FALLBACK_BUFLEN;
        fresh = try_allocate(size);
        if (!fresh) {
            gui_error("Couldn't Allocate enough Memory for ANY tape buffer :(");
            return;
        }
    }
    tape_store = std::move(fresh);
    raw_tape = tape_store.get();
    raw_buflen = static_cast<std::uint32_t>(size);
}

void reallocate_checked(std::uint64_t size)
{
    // Resizing a running tape is refused. set_rawbuflen calls allocate_buffer directly and skips
    // this check.
    if (tape_in_use()) {
        gui_error("STOP the tape before changing Buffer Length");
        return;
    }
    allocate_buffer(size);
}

} // namespace

// Frees the buffer and resets every setting from RAW_TAPE_START. There is no tape again until
// init_tapestuff or a buffer length call.
void reset_rawtape()
{
    tape_store.reset();
    raw_tape = nullptr;
    raw_buflen = 0;
    raw_position = 0;
    raw_samples = 0;
    raw_sample_rate = RAW_TAPE_START.raw_sample_rate;
    reset_cassette_state();
    tape_spd = RAW_TAPE_START.tape_spd;
    tape_spd_adjust = 0;
    tape_inverted = 0;
    tapecyc = 0;
    time_last = time_this = time_diff = 0;
}

void update_tape()
{
    // tape_mode values up to 2 leave the raw engine idle.
    if (tape_mode <= 2) return;
    if (tape_override == TapeOverride::Stop) return;
    // Without a buffer there is nothing to play or record into.
    if (raw_tape == nullptr || raw_buflen == 0) return;
    // A shrunk buffer or set_raw_position can leave the head past the end.
    if (raw_position >= raw_buflen) raw_position = raw_buflen - 1;

    if (tape_operation == TapeOperation::Recording || tape_override == TapeOverride::Record) {
        // Each recording step writes the sound level twice: from 10 it writes 10 and 11 and leaves
        // the head at 12.
        for (int i = 0; i < 2; ++i) {
            raw_tape[raw_position] = sample_from_sound();
            advance_head();
        }
    }
    if (tape_operation == TapeOperation::Playing || tape_override == TapeOverride::Play) {
        const std::int32_t now = z80_get_run_budget();
        // A reading below the last one is taken as the difference itself. Last 500 and now 700
        // give 200; last 700 and now 150 give 150.
        const std::int32_t diff = now >= time_last ? now - time_last : now;
        time_this = now;
        // time_last moves on at every step, so diff measures from the previous step, not from the
        // last sample played.
        time_last = now;
        time_diff = diff;
        // A negative adjust wraps in unsigned arithmetic, but the sum is still tape_spd plus
        // adjust. With 20 and -5 the threshold is 15, so the difference must exceed 15 to play.
        const std::uint32_t needed = tape_spd + static_cast<std::uint32_t>(tape_spd_adjust);
        // At most one sample is played per step.
        if (static_cast<std::uint32_t>(diff) > needed) {
            const std::uint8_t s = raw_tape[raw_position];
            // Inversion flips every bit: 0x30 plays as 0xCF.
            tape_level = tape_inverted == 1 ? static_cast<std::uint8_t>(~s) : s;
            advance_head();
        }
    }
    update_tape_gui();
}

void start_tape_play()
{
    tape_operation = TapeOperation::Playing;
    raw_motor = 1;
    // Recomputed from the model and the sample rate, which replaces any set_tape_spd value.
    tape_spd = play_speed();
    update_tape_gui();
}

void start_tape_record()
{
    tape_operation = TapeOperation::Recording;
    raw_motor = 1;
    tape_spd = record_speed();
    update_tape_gui();
}

void stop_tape()
{
    tape_operation = TapeOperation::Idle;
    raw_motor = 0;
    // The level goes back to 0 so that no stale sample stays on the input.
    tape_level = 0;
    update_tape_gui();
}

void force_raw_play()
{
    // Sets only the override and leaves tape_operation as it was.
    tape_override = TapeOverride::Play;
    tape_spd = play_speed();
    update_tape_gui();
}

void force_raw_rec()
{
    // Unlike force_raw_play, this sets tape_operation as well.
    tape_operation = TapeOperation::Recording;
    tape_override = TapeOverride::Record;
    tape_spd = record_speed();
    update_tape_gui();
}

void force_raw_stop()
{
    tape_level = 0;
    tape_override = TapeOverride::Stop;
    update_tape_gui();
}

void force_raw_auto()
{
    // Under Auto, tape_operation alone decides, since update_tape checks either it or the
    // override.
    tape_override = TapeOverride::Auto;
    update_tape_gui();
}

void rewind_raw()
{
    raw_position = 0;
    update_tape_gui();
}

void raw_clear()
{
    // 0x80 is the middle of the unsigned 8-bit range. raw_samples is left as it was.
    if (raw_tape != nullptr) std::fill_n(raw_tape, raw_buflen, std::uint8_t{0x80});
    raw_position = 0;
}

void tape_clear()
{
    raw_clear();
    update_tape_gui();
}

void init_tapestuff()
{
    // Refused while the tape is in use, and no buffer is made.
    reallocate_checked(DEFAULT_BUFLEN);
    update_tape_gui();
}

int set_raw_buflen(int gt)
{
    if (gt <= 0) {
        report_note("Invalid tape buffer length");
        return 0;
    }
    // gt 64 gives the default 65,536,000 bytes. Returns 0 whatever happens.
    reallocate_checked(static_cast<std::uint64_t>(gt) * 1024000u);
    update_tape_gui();
    return 0;
}

int set_rawbuflen(unsigned gt)
{
    // gt 0 asks for 0 bytes, which try_allocate refuses, so the 1,000,000-byte fallback is used.
    allocate_buffer(static_cast<std::uint64_t>(gt) * 1024000u);
    update_tape_gui();
    return 0;
}

int get_tape_monitor(unsigned char* tapemon, unsigned gt)
{
    // Copies the gt samples just before the head: with the head at 5000 and gt 1024, that is
    // 3976..4999. With the head at or below gt, tapemon is untouched; 1 is returned either way.
    if (tapemon != nullptr && raw_tape != nullptr && raw_position > gt && raw_position <= raw_buflen)
        std::copy_n(raw_tape + (raw_position - gt), gt, tapemon);
    return 1;
}

int set_raw_samprate(unsigned gt)
{
    // A rate out of range is reported and replaced by 22050.
    if (gt < 22050 || gt > 100000) {
        gui_error("Invalid Sample Rate");
        gt = 22050;
    }
    raw_sample_rate = gt;
    update_tape_gui();
    return 0;
}

unsigned get_raw_samprate(int)
{
    return raw_sample_rate;
}

unsigned get_raw_samprate_index(int)
{
    // 22050 gives 0, 44100 gives 1 and 88200 gives 3.
    return raw_sample_rate / 22050 - 1;
}

unsigned get_raw_position() { return raw_position; }
int set_raw_position(unsigned v)
{
    raw_position = v;
    update_tape_gui();
    return 0;
}
unsigned get_raw_samples() { return raw_samples; }
unsigned get_raw_motor() { return raw_motor; }
unsigned get_tape_level() { return tape_level; }
unsigned get_tapecyc() { return tapecyc; }
// The same counter that get_tapecyc returns.
unsigned get_tape_icount() { return tapecyc; }
void set_tapecyc(unsigned v) { tapecyc = v; }
int set_tape_spd(int v)
{
    // Holds only until the next start, forced play or forced record recomputes it.
    tape_spd = static_cast<std::uint32_t>(v);
    update_tape_gui();
    return 0;
}
void set_tape_spd_adjust(int gt)
{
    // 50 gives 0 and 45 gives -5.
    tape_spd_adjust = gt - 50;
    update_tape_gui();
}
int set_tape_inverted(int v)
{
    // Only the low byte is kept: 0x101 becomes 1 and so inverts.
    tape_inverted = static_cast<std::uint8_t>(v & 0xFF);
    update_tape_gui();
    return 0;
}
unsigned get_raw_threshold(int) { return raw_threshold; }
void set_raw_thresh(int v)
{
    // Only the low byte is kept.
    raw_threshold = static_cast<std::uint8_t>(v & 0xFF);
    update_tape_gui();
}
