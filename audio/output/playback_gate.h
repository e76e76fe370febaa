#pragma once

// What the mixer does with one channel per device buffer, so that sound never stops or
// starts with a hard edge: a fade-out when decoded audio is about to run dry, silence
// (nothing taken, so the channel's clock stands still) until the decoder says enough is
// buffered again, then a fade-in; and a short dip (fade-out, fade-in) around a join where
// the stream continues with audio that does not follow on from what came before; and a
// pause that fades out over the frames next to play without taking them, so that the
// resume's fade-in plays them again: the two fades add up to the sound as it was, nothing
// lost and nothing heard twice at full level.
//
// Pure state machine on frame counts; the audio callback owns it (no lock, no allocation).
// The decoder side talks to it only through the two atomics of ChannelSignals.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/base/doorbell.h"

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
    // Set by the owner to pause: the callback fades out over the pause fade from the next
    // frame to play on, taking nothing (the clock stands at the paused frame), then stays
    // silent until it is cleared.
    std::atomic<bool> hold{false};
    // Set by the callback once the pause's fade-out has been played (the owner may stop
    // the channel without a hard edge); cleared by the owner with `hold`.
    std::atomic<bool> held{false};
    // Rung by the callback when it sets `held`: the owner sleeps on it, not on a clock.
    Doorbell heldBell;

    // The owner's: holds the channel (a fade-out from the next frame, then silence).
    void startHold() {
        held = false;
        hold = true;
    }
    // The owner's: ends a hold, fading in from the held frame; false when none was set.
    bool endHold() {
        if (!hold.load()) {
            return false;
        }
        fadeIn = true;
        hold = false;
        held = false;
        return true;
    }
};

class PlaybackGate {
public:
    // Fade length in frames (a few milliseconds at the device rate), and that of a pause
    // and its resume (tens of milliseconds; 0: the same).
    explicit PlaybackGate(std::size_t fadeFrames, std::size_t pauseFadeFrames = 0)
        : m_fade(fadeFrames),
          m_pauseFade(pauseFadeFrames > 0 ? pauseFadeFrames : fadeFrames),
          m_fadeInLength(fadeFrames) {}

    struct Plan {
        std::size_t take = 0;  // frames to read from the ring into the buffer's start
        bool fadeOut = false;  // the last min(take, fade) frames fall to silence
        // A pause's fade-out: the frames are copied from `skip` frames past the read
        // position and left in the ring.
        bool peek = false;
        std::size_t skip = 0;
    };

    // available: frames in the ring; wanted: frames the device asks for. May set
    // signals.starved.
    Plan plan(std::size_t available, std::size_t wanted, ChannelSignals& signals);

    // Gain of the frame at ring index `index` (the n-th of `take` frames taken by the
    // plan, with the plan's fade-out). Call in order for every frame taken.
    float gain(std::uint64_t index, std::size_t n, const Plan& plan, const ChannelSignals& signals);
    // Whether every frame the plan takes, the first at ring index `first`, has a gain of
    // exactly 1 (no fade, no dip near a join): the caller may then leave gain() uncalled
    // for them, and mix them at full level.
    bool unity(std::uint64_t first, const Plan& plan, const ChannelSignals& signals) const;

    std::size_t fadeFrames() const { return m_fade; }
    std::size_t pauseFadeFrames() const { return m_pauseFade; }

private:
    Plan holdPlan(std::size_t available, std::size_t wanted, ChannelSignals& signals);
    void fadeInAfterPause();

    std::size_t m_fade;
    std::size_t m_pauseFade;
    std::size_t m_fadeInLength;    // frames of the current (or next) fade-in
    std::size_t m_fadeInDone = 0;  // frames of the current fade-in played
    bool m_holding = false;        // a pause's fade-out has begun
    std::size_t m_holdLength = 0;  // its frames (fewer when the ring held fewer)
    std::size_t m_holdDone = 0;    // its frames played
    bool m_quiet = true;           // faded out (or never started): the next sound fades in
};

}  // namespace velora::audio
