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
// Threads: one owner thread. Not for the audio callback (soxr allocates).

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

namespace velora::audio {

class Resampler {
public:
    // The furthest a speed may be from 1 (speeds beyond are clamped): the filter is made
    // for ratios up to this much above the rates' ratio.
    static constexpr double kMaxSpeedChange = 0.005;

    // nullptr (logged) when soxr refuses the rates.
    static std::unique_ptr<Resampler> create(int inRate, int outRate, double speed = 1.0);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void setSpeed(double speed, std::size_t glideFrames);
    double speed() const { return m_speed; }

    // Converts `frames` stereo frames, appending what comes out to `out`. False when soxr
    // reports an error (logged); nothing may be converted after that.
    bool process(const float* in, std::size_t frames, std::vector<float>& out);
    // End of input: appends everything the filter still holds. Nothing may follow.
    bool finish(std::vector<float>& out);
    // Output frames the input taken so far still owes (inside the filter).
    double delay() const;

private:
    struct Deleter {
        void operator()(soxr* s) const;
    };
    Resampler(soxr* handle, double baseRatio, double speed);
    bool run(const float* in, std::size_t frames, std::vector<float>& out);

    std::unique_ptr<soxr, Deleter> m_soxr;
    double m_baseRatio;  // input frames per output frame at speed 1
    double m_speed;
    bool m_failed = false;
};

}  // namespace velora::audio
