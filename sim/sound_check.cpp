#include "sim/sound_check.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velora::sim {

namespace {

constexpr float kSilent = 1e-4f;

bool silentFrame(std::span<const float> s, std::size_t frame) {
    return std::abs(s[2 * frame]) < kSilent && std::abs(s[2 * frame + 1]) < kSilent;
}

// 1 - squared correlation of a[0..n) with the loop from `offset`: 0 for the same shape at
// any level, 1 for nothing in common.
double mismatch(const float* a, std::span<const float> loop, std::size_t offset, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i];
        const double y = loop[(offset + i) % loop.size()];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa <= 0 || bb <= 0 ? 1.0 : 1.0 - ab * ab / (aa * bb);
}

struct Best {
    std::size_t offset = 0;
    double mismatch = 2;
};

// mismatch() on every `stride`-th sample: the sweep stays below 800 Hz, far below what
// a stride of 16 (2756 samples a second) still shows, so offsets that do not match at all
// are told apart at a sixteenth of the cost.
double coarseMismatch(const float* a, std::span<const float> loop, std::size_t offset,
                      std::size_t n, std::size_t stride) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; i += stride) {
        const double x = a[i];
        const double y = loop[(offset + i) % loop.size()];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa <= 0 || bb <= 0 ? 1.0 : 1.0 - ab * ab / (aa * bb);
}

Best search(const float* a, std::span<const float> loop, std::size_t from, std::size_t count,
            std::size_t n) {
    // Long searches look at the coarse figure first; only near matches are measured fully.
    constexpr std::size_t kStride = 16;
    constexpr double kCoarseEnough = 0.3;
    Best best;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t offset = (from + k) % loop.size();
        if (count > 64 && coarseMismatch(a, loop, offset, n, kStride) > kCoarseEnough) {
            continue;
        }
        const double m = mismatch(a, loop, offset, n);
        if (m < best.mismatch) {
            best = {offset, m};
        }
    }
    return best;
}

}  // namespace

SoundReport checkSound(std::span<const float> stereo, int rate, float clickThreshold) {
    SoundReport r;
    const std::size_t frames = stereo.size() / 2;
    std::size_t first = 0;
    while (first < frames && silentFrame(stereo, first)) {
        ++first;
    }
    if (first == frames) {
        return r;
    }
    std::size_t last = frames - 1;
    while (silentFrame(stereo, last)) {
        --last;
    }
    r.firstSound = static_cast<double>(first) / rate;
    r.lastSound = static_cast<double>(last + 1) / rate;
    const auto minGap = static_cast<std::size_t>(rate / 100);
    std::size_t silentRun = 0;
    std::optional<std::size_t> lastClick;
    // From the first sound to the last one: a cut into silence counts as much as a jump
    // out of it; the cut where the recording ends does not.
    for (std::size_t f = first; f <= last; ++f) {
        if (silentFrame(stereo, f)) {
            ++silentRun;
        } else {
            if (silentRun >= minGap) {
                ++r.gaps;
                const double seconds = static_cast<double>(silentRun) / rate;
                r.silence += seconds;
                r.longestGap = std::max(r.longestGap, seconds);
            }
            silentRun = 0;
        }
        if (f < 2) {
            continue;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            const float d2 =
                stereo[2 * f + c] - 2 * stereo[2 * (f - 1) + c] + stereo[2 * (f - 2) + c];
            if (std::abs(d2) > clickThreshold && (!lastClick || f - *lastClick > minGap)) {
                ++r.clicks;
                lastClick = f;
            }
        }
    }
    return r;
}

std::vector<Jump> findJumps(std::span<const float> stereo, std::span<const float> loop) {
    // The left channel without runs of exact silence (16 frames or more).
    std::vector<float> sound;
    sound.reserve(stereo.size() / 2);
    std::size_t run = 0;
    for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
        const bool zero = stereo[2 * f] == 0.0f && stereo[2 * f + 1] == 0.0f;
        run = zero ? run + 1 : 0;
        sound.push_back(stereo[2 * f]);
        if (run == 16) {
            sound.resize(sound.size() - 16);
        } else if (run > 16) {
            sound.pop_back();
        }
    }
    constexpr std::size_t kWindow = 1024;
    constexpr std::size_t kStep = 2205;  // 50 ms
    constexpr std::size_t kSlack = 16;   // 0.1 % of the step, and some
    constexpr double kMatch = 0.02;
    std::vector<Jump> jumps;
    std::optional<std::size_t> expected;
    // Start a little after the first sound: the decoder's first frame after a cold start
    // lacks the overlap of the one before.
    for (std::size_t at = 4410; at + kWindow <= sound.size(); at += kStep) {
        const float* a = sound.data() + at;
        Best best;
        if (expected) {
            best = search(a, loop, *expected + loop.size() - kSlack, 2 * kSlack + 1, kWindow);
        }
        if (best.mismatch > kMatch) {
            const Best anywhere = search(a, loop, 0, loop.size(), kWindow);
            if (anywhere.mismatch > kMatch) {
                expected.reset();  // a fade or a decoder's first frame: look again later
                continue;
            }
            if (expected) {
                auto delta = static_cast<long long>(anywhere.offset) -
                             static_cast<long long>(*expected % loop.size());
                const auto half = static_cast<long long>(loop.size() / 2);
                delta = delta > half
                            ? delta - static_cast<long long>(loop.size())
                            : (delta < -half ? delta + static_cast<long long>(loop.size()) : delta);
                jumps.push_back(Jump{at, delta});
            }
            best = anywhere;
        }
        expected = (best.offset + kStep) % loop.size();
    }
    return jumps;
}

}  // namespace velora::sim
