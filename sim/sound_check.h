#pragma once
// Checks the sound a player wrote (interleaved stereo floats, as SDL's disk driver writes
// them): where it started, its gaps (runs of silence between sounds), clicks (steps a
// tone of the simulator's mounts cannot make), and whether a stream's audio came out as
// one continuous stretch of a known loop (nothing missing, nothing twice).
//
// Pure functions over sample spans; no threads.

#include <cstddef>
#include <span>
#include <vector>

namespace velora::sim {

struct SoundReport {
    double firstSound = -1;  // seconds; -1 when there is no sound at all
    double lastSound = -1;   // seconds: where the last sound ends
    int gaps = 0;            // silences of 10 ms or more with sound on both sides
    double silence = 0;      // seconds in those gaps
    double longestGap = 0;   // seconds
    int clicks = 0;          // second differences above the threshold, counted per 10 ms
};

// The fixtures are sines at amplitude 0.5 up to 880 Hz: their second difference stays
// below 0.01 at 44.1 kHz, a hard cut or a jump in phase reaches tenths.
SoundReport checkSound(std::span<const float> stereo, int rate, float clickThreshold = 0.05f);

// One place where the audio did not continue the loop where it should have: `frames`
// more (> 0: missing) or fewer (< 0: heard twice) than the time that passed.
struct Jump {
    std::size_t at;  // output frame (silence removed)
    long long frames;
};

// Follows `stereo` (the left channel) through `loop` (one period of the mount's audio,
// mono, as decoded) in windows of 50 ms, allowing the drift correction's 0.1 %. Runs of
// exact digital silence (the output waiting) are skipped, faded stretches still match.
// The place followed goes on through windows that match nothing (fades); a jump is a
// place elsewhere that matches two windows in a row where the followed one does not. With
// a gliding tone such as the sweep, a move by about a whole number of its periods shows
// only once the tone has glided on, a little later and within a period or two in size.
std::vector<Jump> findJumps(std::span<const float> stereo, std::span<const float> loop);

}  // namespace velora::sim
