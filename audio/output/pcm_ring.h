#pragma once

// Lock-free single-producer single-consumer ring of interleaved stereo float frames at the
// device rate: the decoder thread writes, the audio callback reads.
//
// The reader side never blocks and never allocates, so it is safe in the audio callback.
// Counters are monotonic frame counts; the difference is the fill. The played counter is
// also the channel's audio clock (frames handed to the device).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velora::audio {

class PcmRing {
public:
    static constexpr int kChannels = 2;

    explicit PcmRing(std::size_t frames) : m_frames(frames), m_data(frames * kChannels) {}

    std::size_t capacity() const { return m_frames; }
    std::size_t fill() const {
        return static_cast<std::size_t>(m_written.load(std::memory_order_acquire) - read());
    }
    std::uint64_t written() const { return m_written.load(std::memory_order_acquire); }
    // Frames played or dropped by discard().
    std::uint64_t read() const {
        return std::max(m_read.load(std::memory_order_acquire),
                        m_discardTo.load(std::memory_order_acquire));
    }

    // Producer: everything written so far and not yet read is dropped; the reader goes on
    // from what is written next.
    void discard() { m_discardTo.store(written(), std::memory_order_release); }

    // Producer: stores up to `frames` frames, returns how many fitted.
    std::size_t write(const float* samples, std::size_t frames) {
        const std::uint64_t w = m_written.load(std::memory_order_relaxed);
        const std::uint64_t r = m_read.load(std::memory_order_acquire);
        const std::size_t n =
            std::min<std::size_t>(frames, m_frames - static_cast<std::size_t>(w - r));
        copy(samples, n, static_cast<std::size_t>(w % m_frames));
        m_written.store(w + n, std::memory_order_release);
        return n;
    }

    // Written frames in the ring's own memory, in order: `first` frames at `head`, then
    // the rest (where the ring wraps) at `tail`.
    struct View {
        const float* head = nullptr;
        std::size_t first = 0;
        const float* tail = nullptr;
        std::size_t frames = 0;  // in all
    };

    // Consumer (audio callback): up to `frames` frames from frame `from` (the read
    // position or past it), read where they lie instead of copied out. The producer leaves
    // them alone until the read position passes them (consumeTo()).
    View view(std::uint64_t from, std::size_t frames) const {
        const std::uint64_t w = m_written.load(std::memory_order_acquire);
        View v;
        v.frames =
            from >= w ? 0 : std::min<std::size_t>(frames, static_cast<std::size_t>(w - from));
        const std::size_t start = static_cast<std::size_t>(from % m_frames);
        v.first = std::min(v.frames, m_frames - start);
        v.head = m_data.data() + start * kChannels;
        v.tail = m_data.data();
        return v;
    }

    // Consumer: everything before frame `position` (from a view of the read position on)
    // is played, and the producer may write over it. Positions are absolute, so a
    // discard() meanwhile moves nothing twice.
    void consumeTo(std::uint64_t position) { m_read.store(position, std::memory_order_release); }

private:
    void copy(const float* in, std::size_t n, std::size_t start) {
        const std::size_t first = std::min(n, m_frames - start);
        std::memcpy(m_data.data() + start * kChannels, in, first * kChannels * sizeof(float));
        std::memcpy(m_data.data(), in + first * kChannels, (n - first) * kChannels * sizeof(float));
    }

    const std::size_t m_frames;
    std::vector<float> m_data;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<std::uint64_t> m_discardTo{0};
};

}  // namespace velora::audio
