#include "sim/sound_check.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace velora::sim {

namespace {

constexpr float kSilent = 1e-4f;

bool silentFrame(std::span<const float> s, std::size_t frame) {
    return std::abs(s[2 * frame]) < kSilent && std::abs(s[2 * frame + 1]) < kSilent;
}

// 1 - squared correlation of a[0..n) with the loop from `offset`, on every `stride`-th
// sample: 0 for the same shape at any level, 1 for nothing in common. The sweep stays
// below 800 Hz, far below what a stride of 16 (2756 samples a second) still shows, so
// offsets that do not match at all are told apart at a sixteenth of the cost.
double mismatch(const float* a, std::span<const float> loop, std::size_t offset, std::size_t n,
                std::size_t stride = 1) {
    double ab = 0, aa = 0, bb = 0;
    const std::size_t untilWrap = loop.size() - offset % loop.size();
    for (std::size_t i = 0; i < n; i += stride) {
        const double x = a[i];
        const double y = loop[i < untilWrap ? offset % loop.size() + i : i - untilWrap];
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

Best search(const float* a, std::span<const float> loop, std::size_t from, std::size_t count,
            std::size_t n) {
    Best best;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t offset = (from + k) % loop.size();
        const double m = mismatch(a, loop, offset, n);
        if (m < best.mismatch) {
            best = {offset, m};
        }
    }
    return best;
}

// Every place in the loop that matches a[0..n) (mismatch at most `most`), the best of each
// run of neighbouring offsets. The coarse figure comes first; only near matches are
// measured fully.
std::vector<Best> matchesAnywhere(const float* a, std::span<const float> loop, std::size_t n,
                                  double most) {
    constexpr std::size_t kStride = 16;
    constexpr double kCoarseEnough = 0.3;
    constexpr std::size_t kNeighbours = 8;
    std::vector<Best> found;
    std::optional<std::size_t> last;
    for (std::size_t offset = 0; offset < loop.size(); ++offset) {
        if (mismatch(a, loop, offset, n, kStride) > kCoarseEnough) {
            continue;
        }
        const double m = mismatch(a, loop, offset, n);
        if (m > most) {
            continue;
        }
        if (last && offset - *last <= kNeighbours) {
            if (m < found.back().mismatch) {
                found.back() = {offset, m};
            }
        } else {
            found.push_back({offset, m});
        }
        last = offset;
    }
    return found;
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
    // A window that matches nothing (a fade, a decoder's first frame) leaves the sweep's
    // place unseen for a step: the drift correction may move it by 0.1 % of a step more
    // per step, up to less than a period of the sweep's highest tone (55 frames).
    constexpr double kDriftPerStep = 2.5;
    constexpr std::size_t kMostSlack = 48;
    constexpr double kMatch = 0.02;
    // Where the sweep is found anew, the places that match are told apart by how they go
    // on over this many steps at the rate the sound has been playing at.
    constexpr std::size_t kLookAhead = 10;
    // The rate is measured over up to this much sound (the drift correction changes it
    // by at most 0.01 % a second), from at least the shortest.
    constexpr std::size_t kRateSpan = 2 * 44100;
    constexpr std::size_t kShortestRateSpan = 44100 / 2;
    const auto loopSize = static_cast<long long>(loop.size());
    const auto wrapped = [&](long long d) {
        d %= loopSize;
        return d > loopSize / 2 ? d - loopSize : (d < -loopSize / 2 ? d + loopSize : d);
    };

    // Where the window at the current step should start in the loop, and for how many
    // steps it has not been seen.
    struct Place {
        std::size_t offset = 0;
        int unseen = 0;
        long long played = 0;  // loop frames gone on by since first seen, to `offset`
        std::size_t at = 0;    // candidates: the output frame where they were first seen
        long long moved = 0;   // candidates: against the place followed until then
    };
    const auto seen = [&](const Place& p, const float* a) {
        const std::size_t slack =
            std::min(kMostSlack, kSlack + static_cast<std::size_t>(kDriftPerStep * p.unseen));
        Best best = search(a, loop, p.offset + loop.size() - slack, 2 * slack + 1, kWindow);
        return best.mismatch <= kMatch ? std::optional(best) : std::nullopt;
    };
    // To the next step from where the window was seen (`offset`; p.offset if unseen).
    const auto moveOn = [&](Place& p, std::size_t offset, int unseen) {
        p.played += static_cast<long long>(kStep) +
                    wrapped(static_cast<long long>(offset) - static_cast<long long>(p.offset));
        p.offset = (offset + kStep) % loop.size();
        p.unseen = unseen;
    };
    // The sweep is a tone whose pitch glides slowly: over one window, a place a few of its
    // periods away matches about as well as the right one, and better where the drift
    // correction has stretched the sound the way that place's pitch differs. Such a place
    // drifts off as the pitch glides on; the right one keeps the rate the sound plays at.
    double rate = 1.0;  // loop frames per sound frame: exactly 1 until the drift correction acts
    const auto locate = [&](std::size_t at) -> std::optional<Best> {
        const std::vector<Best> found = matchesAnywhere(sound.data() + at, loop, kWindow, kMatch);
        std::optional<Best> best;
        double bestScore = 0;
        for (const Best& b : found) {
            double score = 0;
            for (std::size_t j = 0; j < kLookAhead && at + j * kStep + kWindow <= sound.size();
                 ++j) {
                const auto ahead =
                    static_cast<long long>(std::llround(static_cast<double>(j * kStep) * rate));
                const auto offset =
                    static_cast<std::size_t>((static_cast<long long>(b.offset) + ahead) % loopSize);
                score += mismatch(sound.data() + at + j * kStep, loop, offset, kWindow);
            }
            if (!best || score < bestScore) {
                best = b;
                bestScore = score;
            }
        }
        return best;
    };
    // Where the followed place was seen: (sound frame, loop frames it had gone on by).
    std::deque<std::pair<std::size_t, long long>> trail;
    const auto sawFollowed = [&](std::size_t at, long long played) {
        trail.emplace_back(at, played);
        while (at - trail.front().first > kRateSpan) {
            trail.pop_front();
        }
        if (at - trail.front().first >= kShortestRateSpan) {
            rate = static_cast<double>(played - trail.front().second) /
                   static_cast<double>(at - trail.front().first);
        }
    };

    std::vector<Jump> jumps;
    std::optional<Place> followed;
    std::optional<Place> candidate;
    // Start a little after the first sound: the decoder's first frame after a cold start
    // lacks the overlap of the one before.
    for (std::size_t at = 4410; at + kWindow <= sound.size(); at += kStep) {
        const float* a = sound.data() + at;
        if (followed) {
            const auto best = seen(*followed, a);
            // Once the followed place went unseen (a fade, a jump), a place a few periods
            // of the glide away from it may match within the slack, and drift off step by
            // step: the place found anywhere, judged over the steps ahead, decides.
            const auto elsewhere = best && followed->unseen > 0 ? locate(at) : std::nullopt;
            const bool alias =
                elsewhere && std::llabs(wrapped(static_cast<long long>(elsewhere->offset) -
                                                static_cast<long long>(best->offset))) >
                                 static_cast<long long>(kMostSlack);
            if (best && !alias) {
                sawFollowed(at,
                            followed->played + wrapped(static_cast<long long>(best->offset) -
                                                       static_cast<long long>(followed->offset)));
                moveOn(*followed, best->offset, 0);
                candidate.reset();
                continue;
            }
        }
        if (candidate) {
            if (const auto best = seen(*candidate, a)) {
                jumps.push_back(Jump{candidate->at, candidate->moved});
                followed = candidate;
                trail.clear();
                moveOn(*followed, best->offset, 0);
                candidate.reset();
                continue;
            }
            moveOn(*candidate, candidate->offset, candidate->unseen + 1);
        }
        if (const auto found = locate(at)) {
            if (!followed) {
                followed.emplace();  // the first sound
                moveOn(*followed, found->offset, 0);
                continue;
            }
            candidate = Place{0, 0, 0, at,
                              wrapped(static_cast<long long>(found->offset) -
                                      static_cast<long long>(followed->offset))};
            moveOn(*candidate, found->offset, 0);
        }
        if (followed) {
            moveOn(*followed, followed->offset, followed->unseen + 1);
        }
    }
    return jumps;
}

}  // namespace velora::sim
