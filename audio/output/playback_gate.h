#pragma once

// What the mixer does with one channel per device buffer, so that sound never stops or
// starts with a hard edge: a fade-out when decoded audio is about to run dry, silence
// (nothing taken, so the channel's clock stands still) until the decoder says enough is
// buffered again, then a fade-in; and a short dip (fade-out, fade-in) around a join where
// the stream continues with audio that does not follow on from what came before.
//
// Pure state machine on frame counts; the audio callback owns it (no lock, no allocation).
// The decoder side talks to it only through the two atomics of ChannelSignals.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace velora::audio {

// Shared between the decoder thread and the audio callback.
struct ChannelSignals {
    // Set by the callback when it faded out for want of audio; cleared by the decoder
    // thread once the resume threshold is buffered (or the input ended).
    std::atomic<bool> starved{false};
    // Set by the decoder thread when no more audio will come: play out, never wait.
    std::atomic<bool> inputEnded{false};
    // Ring frame index where joined audio starts (a dip around it); max = none.
    std::atomic<std::uint64_t> joinFrame{std::numeric_limits<std::uint64_t>::max()};
    // Set when the channel plays again after a pause: the callback fades it in.
    std::atomic<bool> fadeIn{false};
};

class PlaybackGate {
public:
    // Fade length in frames (a few milliseconds at the device rate).
    explicit PlaybackGate(std::size_t fadeFrames) : m_fade(fadeFrames) {}

    struct Plan {
        std::size_t take = 0;  // frames to read from the ring into the buffer's start
        bool fadeOut = false;  // the last min(take, fade) frames fall to silence
    };

    // available: frames in the ring; wanted: frames the device asks for. May set
    // signals.starved.
    Plan plan(std::size_t available, std::size_t wanted, ChannelSignals& signals);

    // Gain of the frame at ring index `index` (the n-th of `take` frames taken by the
    // plan, with the plan's fade-out). Call in order for every frame taken.
    float gain(std::uint64_t index, std::size_t n, const Plan& plan, const ChannelSignals& signals);

    std::size_t fadeFrames() const { return m_fade; }

private:
    std::size_t m_fade;
    std::size_t m_fadeInDone = 0;  // frames of the current fade-in played
    bool m_quiet = true;           // faded out (or never started): the next sound fades in
};

}  // namespace velora::audio
