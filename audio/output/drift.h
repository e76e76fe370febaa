#pragma once

// Clock drift between the server and the sound card: the server sends audio at its own
// clock, the card plays it at another, a few hundred ppm apart. Uncorrected, the cushion
// drains (gaps after hours) or fills up. DriftController corrects it on the decoder
// thread: from the cushion level it measures now and then, the playback rate that brings
// the level back to its target: a slow proportional-integral control on a smoothed
// level, never more than 0.1 % off (inaudible), changing by at most 0.01 % per second so
// no glide can be heard either. The stream's resampler plays at that rate (a change of
// its ratio, never an inserted or dropped frame).
//
// Small corrections are not worth a resampler: a stream at the device's rate plays at
// exactly 1 (passed through unconverted) until the correction the control wants reaches
// kEngage, and keeps correcting until it is back within kRelease. The proportional part
// alone asks for kEngage half a second off target: the level a start's burst and the
// network's lumps leave the cushion at is kept as it is, and a drift below kRelease is
// corrected in episodes, the cushion wandering by about half a second between them; a
// larger drift is corrected all the time, as before.
//
// Pure and single-threaded; time is passed in, so tests run a day in a second.

namespace velora::audio {

class DriftController {
public:
    static constexpr double kMaxCorrection = 0.001;  // 0.1 %
    static constexpr double kMaxSlewPerSecond = 0.0001;
    static constexpr double kEngage = 0.00025;   // 250 ppm
    static constexpr double kRelease = 0.00005;  // 50 ppm

    // The level (seconds of cushion) the control holds.
    void setTarget(double seconds);
    bool hasTarget() const { return m_hasTarget; }
    double target() const { return m_target; }

    // A level measured `dt` seconds after the previous one. Returns the playback rate:
    // input frames consumed per output frame (above 1 plays faster and lowers the level).
    double update(double level, double dt);
    double ratio() const { return m_ratio; }

private:
    bool m_hasTarget = false;
    double m_target = 0;
    double m_smoothed = 0;
    double m_integral = 0;
    double m_ratio = 1.0;
    bool m_correcting = false;
};

}  // namespace velora::audio
