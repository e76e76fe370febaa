// The sound check's search for jumps in the sweep, on sound made here as the engine plays
// it: the drift correction taking the rate from 1 towards its limit by 0.01 % a second,
// and stops (fade-out, silence, fade-in) wherever they fall in the loop.
#include "sim/sound_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sim/sweep_loop.h"

namespace velora::sim {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kFade = 352;  // the playback gate's 8 ms

struct Stop {
    std::size_t at;     // frames of sound before it
    long long moved;    // loop frames skipped (> 0) or played again (< 0) across it
    bool faded = true;  // false: a hard cut, no silence
};

// Stereo output of `frames` frames of sound (silences come on top) from loop frame 256,
// `rate` the drift correction's target.
std::vector<float> played(const std::vector<float>& loop, std::size_t frames, double rate,
                          const std::vector<Stop>& stops) {
    std::vector<float> out;
    double position = 256;
    std::size_t next = 0;
    std::size_t sinceResume = kFade;
    for (std::size_t f = 0; f < frames; ++f) {
        if (next < stops.size() && f == stops[next].at) {
            const Stop& stop = stops[next++];
            if (stop.faded) {
                const std::size_t from = out.size() / 2 - kFade;
                for (std::size_t i = 0; i < kFade; ++i) {  // the last one reaches silence
                    const float gain = static_cast<float>(kFade - 1 - i) / kFade;
                    out[2 * (from + i)] *= gain;
                    out[2 * (from + i) + 1] *= gain;
                }
                out.insert(out.end(), kRate, 0.0f);  // half a second waiting
                sinceResume = 0;
            }
            position += static_cast<double>(stop.moved);
        }
        const auto i = static_cast<std::size_t>(position);
        const auto t = static_cast<float>(position - static_cast<double>(i));
        const float a = loop[i % loop.size()];
        const float b = loop[(i + 1) % loop.size()];
        const float gain = sinceResume < kFade ? static_cast<float>(sinceResume) / kFade : 1.0f;
        ++sinceResume;
        out.push_back((a + (b - a) * t) * gain);
        out.push_back(out.back());
        const double slewed = 0.0001 * static_cast<double>(f) / kRate;
        position += std::clamp(rate, 1.0 - slewed, 1.0 + slewed);
    }
    return out;
}

TEST(SoundCheck, FadedStopsAreNoJumps) {
    // After a stop the sweep is found again where it went on, not a few of its periods
    // away where the gliding tone, stretched by the drift correction, matches as well or
    // better: such a place drifts off and ends in a jump that never was (here at the loop's
    // end, 795 frames "heard twice").
    const std::vector<float> loop = sim::sweepLoop();
    const struct {
        double rate;
        std::vector<Stop> stops;
    } cases[] = {
        {0.999, {{919954, 0}}},
        {1.001, {{919954, 0}}},
        {0.999,
         {{100000, 0},
          {200000, 0},
          {413000, 0},
          {620000, 0},
          {700000, 0},
          {919954, 0},
          {1100000, 0}}},
    };
    for (const auto& c : cases) {
        const std::vector<Jump> jumps = findJumps(played(loop, 30 * kRate, c.rate, c.stops), loop);
        for (const Jump& j : jumps) {
            ADD_FAILURE() << "rate " << c.rate << ", " << c.stops.size() << " stops: " << j.frames
                          << " frames at " << j.at;
        }
    }
}

TEST(SoundCheck, AudioLostOrHeardTwiceIsFound) {
    // Where the audio moved by about a whole number of the tone's periods the place
    // followed still matches for a while: the jump is seen a little later and its size
    // within a period or two of the lowest tone.
    const std::vector<float> loop = sim::sweepLoop();
    const Stop cases[] = {
        {136710, 1021},
        {251370, -936},
        {194040, -2205, false},
        {304290, 700, false},
    };
    for (const Stop& c : cases) {
        const std::vector<Jump> jumps =
            findJumps(played(loop, 10 * kRate, 0.999, {{c.at - kRate, 0}, c}), loop);
        ASSERT_EQ(jumps.size(), 1u) << "moved " << c.moved << " at " << c.at;
        EXPECT_NEAR(static_cast<double>(jumps[0].frames), static_cast<double>(c.moved), 300)
            << "at " << c.at;
    }
}

TEST(SoundCheck, APauseThatHearsItsFadeTwiceIsOneJumpOfItsSize) {
    // A resumed pause plays its fade-out's frames again under the fade-in: a faded stop
    // and a step back by about the fade, at exactly the rate (the sound passed through
    // unresampled). After the stop a place a few periods of the glide from the followed
    // one matches within the slack and drifts off; it must not be taken for the sweep.
    const std::vector<float> loop = sim::sweepLoop();
    for (const std::size_t at : {100000u, 209475u, 300000u, 420000u}) {
        for (const long long moved : {-881LL, -2205LL}) {
            const std::vector<Jump> jumps =
                findJumps(played(loop, 12 * kRate, 1.0, {{at, moved}}), loop);
            ASSERT_EQ(jumps.size(), 1u) << "moved " << moved << " at " << at;
            EXPECT_NEAR(static_cast<double>(jumps[0].frames), static_cast<double>(moved), 48)
                << "at " << at;
        }
    }
}

}  // namespace
}  // namespace velora::sim
