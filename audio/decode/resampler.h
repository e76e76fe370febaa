#pragma once

// Rate conversion of interleaved stereo floats, from a stream's rate to the device's,
// through libsoxr in its variable-rate mode: its ratio may change while it runs, so the
// drift correction is a small change of speed rather than an inserted or dropped frame.
//
// Speed 1 is the two rates' exact ratio: the pitch is the source's. Another speed plays
// that much faster (above 1) or slower, and soxr glides to it linearly over the output
// frames given, so a change is never a step. The output's length follows the input
// exactly: N input frames at speed 1 give N × outRate / inRate output frames once
// finish() has drained the filter, with the filter's delay already taken off the front.
//
// Between equal rates at speed 1 nothing needs converting, and the input passes through
// bit for bit: soxr then costs nothing. A speed other than 1 (the drift correction) engages
// soxr, primed with the newest input already passed through, so its filter starts on the
// stream's own past instead of silence and its first output continues that past exactly.
// Once the speed is back at 1 and soxr has played its glide out, the pass-through takes
// over again: the piece that follows crossfades from soxr's output into the input at the
// position soxr had reached (a fraction of a frame from a whole one), so neither change is
// a click, and the output's length still follows the speeds it was played at.
//
// Threads: one owner thread. Not for the audio callback (soxr allocates).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace velora::audio {

class Resampler {
public:
    // The furthest a speed may be from 1 (speeds beyond are clamped): the filter is made
    // for ratios up to this much above the rates' ratio.
    static constexpr double kMaxSpeedChange = 0.005;

    // nullptr (logged) when soxr refuses the rates (or when they are not positive).
    static std::unique_ptr<Resampler> create(int inRate, int outRate, double speed = 1.0);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void setSpeed(double speed, std::size_t glideFrames);
    double speed() const { return m_speed; }

    // Converts `frames` stereo frames, appending what comes out to `out`. False when soxr
    // reports an error (logged); nothing may be converted after that.
    bool process(const float* in, std::size_t frames, std::vector<float>& out);
    // When the input passes through unchanged (equal rates at speed 1, nothing engaged),
    // takes `frames` stereo frames as process() would and returns true: the output is the
    // input itself, for the caller to use where it lies instead of a copy in `out`. False,
    // taking nothing, when the input must go through process().
    bool passThrough(const float* in, std::size_t frames);
    // End of input: appends everything the filter still holds. Nothing may follow.
    bool finish(std::vector<float>& out);
    // Output frames the input taken so far still owes (inside the filter).
    double delay() const;
    // Whether soxr converts now; false while the input passes through unchanged.
    bool converting() const { return m_soxr != nullptr; }

private:
    struct Deleter {
        void operator()(soxr* s) const;
    };
    // The ratio soxr glides along, and how far it has come: which input position each
    // output frame was taken from, to within a fraction of a frame.
    struct Glide {
        double from = 1.0;
        double to = 1.0;
        std::size_t length = 0;
        std::size_t done = 0;
        double advance(std::size_t frames);  // input frames that many output frames took
        bool over() const { return done >= length; }
    };

    Resampler(int inRate, int outRate, double speed);
    bool openSoxr();
    bool applySpeed(std::size_t glideFrames);
    bool run(const float* in, std::size_t frames, std::vector<float>& out);
    // Equal rates only.
    bool engage();
    void keepRecent(const float* in, std::size_t frames);
    bool kept(std::uint64_t from, std::uint64_t to) const;  // input frames [from, to) kept
    const float* recentFrame(std::uint64_t index) const;
    void appendRecent(std::uint64_t from, std::uint64_t to, std::vector<float>& out) const;
    void fadeIntoConversion(float* converted, std::size_t frames);
    bool handBack(const float* in, std::size_t frames, std::vector<float>& out);
    bool convertOwn(const float* in, std::size_t frames, std::vector<float>& out);

    std::unique_ptr<soxr, Deleter> m_soxr;
    double m_baseRatio;  // input frames per output frame at speed 1
    double m_speed;
    bool m_failed = false;
    const bool m_sameRate;
    // Equal rates: the newest input (a ring, allocated with the first frame), the input
    // frames taken in all, and while soxr converts: the input frame it began with, the
    // input position of its next output frame relative to that (before soxr's lag), the
    // output frames still to drop (soxr's output for the priming), the crossfade into its
    // output, and whether the speed waits for both.
    std::vector<float> m_recent;
    std::uint64_t m_taken = 0;
    std::uint64_t m_soxrFrom = 0;
    double m_position = 0;
    std::size_t m_discard = 0;
    std::size_t m_fadeLeft = 0;    // frames of the crossfade into soxr's output still to come
    std::uint64_t m_fadeFrom = 0;  // the input frame the crossfade takes next
    bool m_speedWaits = false;
    std::size_t m_waitingGlide = 0;
    Glide m_glide;
};

}  // namespace velora::audio
