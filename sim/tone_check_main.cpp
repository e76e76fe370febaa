// velora-tone-check FILE [SKIP [SECONDS]]: how clean the sine is that a player wrote
// through SDL's disk driver (interleaved stereo 32-bit floats at 44.1 kHz), as one line:
// its frequency, and SINAD (median and worst over 4096-sample windows) of the left
// channel, measured over SECONDS (default 1) from SKIP seconds (default 0.5) after the
// first sound, clear of the start's fade-in and of the encoder's priming.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/sound_check.h"
#include "sim/tone_fit.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velora-tone-check FILE [SKIP [SECONDS]]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    constexpr int kRate = 44100;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));
    const double skip = argc > 2 ? std::atof(argv[2]) : 0.5;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;
    const double first = velora::sim::checkSound(samples, kRate).firstSound;
    if (first < 0) {
        std::printf("no sound\n");
        return 1;
    }
    const auto from = static_cast<std::size_t>((first + skip) * kRate);
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    const velora::sim::ToneFit fit =
        velora::sim::fitTone(velora::sim::leftOf(samples, from, frames), kRate);
    if (fit.windows == 0) {
        std::printf("no tone\n");
        return 1;
    }
    std::printf("frequency=%.3f sinad=%.1f worst=%.1f amplitude=%.3f windows=%zu\n", fit.frequency,
                fit.sinad, fit.worstSinad, fit.amplitude, fit.windows);
    return 0;
}
