#pragma once
// Measures how clean a played sine is: a least-squares fit of a sine (amplitude, phase,
// offset and frequency) to the sound, then SINAD, the ratio of the fitted sine's power to
// the power of everything else (noise, distortion, aliases), over windows of 4096 samples.
// Comparing players means measuring both with this same fit.
//
// Pure functions over sample spans; no threads.

#include <cstddef>
#include <span>
#include <vector>

namespace velora::sim {

struct ToneFit {
    double frequency = 0;  // Hz
    double amplitude = 0;
    double sinad = 0;  // dB; the median over the windows
    double worstSinad = 0;
    std::size_t windows = 0;  // 0: too little sound to measure
};

constexpr std::size_t kToneWindow = 4096;

// Fits one channel (`mono`, at `rate`): the frequency from the whole span (a second of a
// clean tone gives it to a millionth), SINAD per kToneWindow window. A span without a
// tone (silence, noise, fewer than two windows) gives windows == 0.
ToneFit fitTone(std::span<const float> mono, int rate);

// The left channel of interleaved stereo frames [from, from + frames), as far as there are
// frames.
std::vector<float> leftOf(std::span<const float> stereo, std::size_t from, std::size_t frames);

}  // namespace velora::sim
