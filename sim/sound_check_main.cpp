// velora-sound-check FILE [RATE]: what a player wrote through SDL's disk driver
// (interleaved stereo 32-bit floats), as one line: first sound, gaps, silence, longest
// gap, clicks.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/sound_check.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velora-sound-check FILE [RATE]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));
    const int rate = argc > 2 ? std::atoi(argv[2]) : 44100;
    const auto r = velora::sim::checkSound(samples, rate);
    std::printf(
        "first_sound=%.2f gaps=%d silence=%.2f longest_gap=%.2f clicks=%d last_sound=%.1f "
        "seconds=%.1f\n",
        r.firstSound, r.gaps, r.silence, r.longestGap, r.clicks, r.lastSound,
        static_cast<double>(samples.size() / 2) / rate);
    return 0;
}
