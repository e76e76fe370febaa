// velora-sound-check FILE [RATE] [--sweep]: what a player wrote through SDL's disk driver
// (interleaved stereo 32-bit floats), as one line: first sound, gaps, silence, longest
// gap, clicks. With --sweep (the player played the simulator's sweep mount) also the
// places where the sweep did not continue (jumps: audio lost or heard twice) and the
// seconds they moved it by (modulo the 8 s loop), and each jump as output frame:frames
// (frames > 0: missing, < 0: heard twice).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "sim/sound_check.h"
#include "sim/sweep_loop.h"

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
    const bool sweep = std::string_view(argv[argc - 1]) == "--sweep";
    const int rate = argc > 2 + sweep ? std::atoi(argv[2]) : 44100;
    const auto r = velora::sim::checkSound(samples, rate);
    std::printf(
        "first_sound=%.2f gaps=%d silence=%.2f longest_gap=%.2f clicks=%d last_sound=%.1f "
        "seconds=%.1f",
        r.firstSound, r.gaps, r.silence, r.longestGap, r.clicks, r.lastSound,
        static_cast<double>(samples.size() / 2) / rate);
    if (sweep) {
        const std::vector<velora::sim::Jump> jumps =
            velora::sim::findJumps(samples, velora::sim::sweepLoop());
        double moved = 0;
        for (const velora::sim::Jump& j : jumps) {
            moved += std::abs(static_cast<double>(j.frames)) / 44100.0;
        }
        std::printf(" jumps=%zu moved=%.2f each=", jumps.size(), moved);
        for (std::size_t i = 0; i < jumps.size(); ++i) {
            std::printf("%s%zu:%lld", i > 0 ? "," : "", jumps[i].at, jumps[i].frames);
        }
    }
    std::printf("\n");
    return 0;
}
