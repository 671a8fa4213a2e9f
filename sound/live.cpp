#include "sound/live.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <SDL.h>

namespace {
// One device buffer: about 12 ms at 44.1 kHz, small enough to keep the
// delay short, large enough for a busy host to refill in time.
constexpr Uint16 DEVICE_SAMPLES = 512;
// A device that stops asking (suspended, gone) must not hang the machine;
// a busy host may keep it waiting a while.
constexpr auto WAIT_LIMIT = std::chrono::seconds(1);
} // namespace

bool LiveAudio::open(int rate, std::string& why)
{
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = DEVICE_SAMPLES;
    want.callback = fill;
    want.userdata = this;
    // No obtained format asked for: SDL converts to whatever the device takes.
    if (SDL_OpenAudio(&want, nullptr) != 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    written_ = 0;
    read_ = 0;
    starved_ = 0;
    open_ = true;
    SDL_PauseAudio(0);
    return true;
}

void LiveAudio::close()
{
    if (!open_) return;
    wait_until_queued(0); // what was made is heard
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

void LiveAudio::push(const std::int16_t* samples, std::size_t n)
{
    if (!open_) return;
    while (n > 0) {
        if (!dropping_) wait_until_queued(ring_.size() - std::min(n, ring_.size()));
        const std::size_t room = ring_.size() - queued();
        if (room == 0) return; // the device stopped asking: drop the rest
        const std::size_t take = std::min(n, room);
        std::uint64_t w = written_.load();
        for (std::size_t i = 0; i < take; ++i, ++w) ring_[w % ring_.size()] = samples[i];
        written_.store(w);
        samples += take;
        n -= take;
    }
}

void LiveAudio::wait_until_queued(std::size_t n)
{
    if (!open_ || queued() <= n) return;
    std::unique_lock<std::mutex> lock(mutex_);
    played_.wait_for(lock, WAIT_LIMIT, [&] { return queued() <= n; });
}

// SDL's audio thread: what is queued, then silence if the queue ran dry.
void LiveAudio::fill(void* self, std::uint8_t* stream, int len)
{
    auto* a = static_cast<LiveAudio*>(self);
    const std::size_t want = static_cast<std::size_t>(len) / sizeof(std::int16_t);
    std::uint64_t r = a->read_.load();
    const std::size_t have = std::min(want, static_cast<std::size_t>(a->written_.load() - r));
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    for (std::size_t i = 0; i < have; ++i, ++r) out[i] = a->ring_[r % a->ring_.size()];
    std::memset(out + have, 0, (want - have) * sizeof(std::int16_t));
    if (have < want) a->starved_ += want - have;
    {
        std::lock_guard<std::mutex> lock(a->mutex_);
        a->read_.store(r);
    }
    a->played_.notify_one();
}
