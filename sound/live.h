// Live sound through SDL 1.2's audio: the frame loop queues samples, SDL's
// audio thread plays them. The queue is small and the frame loop waits for
// room in it, so the machine runs at the pace the device plays: sound and
// frames cannot drift apart.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class LiveAudio {
public:
    LiveAudio() = default;
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;
    ~LiveAudio() { close(); }

    // Opens SDL's audio device; false with SDL's reason when there is none.
    bool open(int rate, std::string& why);
    bool is_open() const { return open_; }
    void close();

    // Queues samples, waiting while the queue is full (dropping what finds
    // no room instead, while dropping).
    void push(const std::int16_t* samples, std::size_t n);
    void set_dropping(bool on) { dropping_ = on; }
    // Waits until no more than `n` samples are queued.
    void wait_until_queued(std::size_t n);
    // Samples the device asked for and did not get (the queue ran dry).
    std::uint64_t starved() const { return starved_.load(); }

private:
    static void fill(void* self, std::uint8_t* stream, int len);
    std::size_t queued() const { return static_cast<std::size_t>(written_.load() - read_.load()); }

    bool open_ = false;
    bool dropping_ = false;
    std::array<std::int16_t, 8192> ring_{};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> starved_{0};
    std::mutex mutex_;
    std::condition_variable played_;
};
