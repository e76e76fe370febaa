#pragma once

// Converts a stream's decoded float PCM (any rate, any channel count) to the mixer's
// stereo float at the device rate: SDL_AudioStream maps the channels of any input but
// stereo (at the stream's own rate, so it never resamples), then a Resampler converts the
// rate, at the speed the drift correction sets.
//
// A change of input format mid-stream (an encoder restarted with another rate or channel
// count) would put two unrelated waveforms side by side, which clicks: the last
// kFadeFrames before the seam fade out and the first ones after it fade in. For that the
// converter always holds back the newest kFadeFrames of its output.
//
// Threads: one owner thread (the stream's decoder thread). Not for the audio callback:
// SDL_AudioStreamPut and soxr may allocate.

#include <SDL_audio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/decode/resampler.h"

namespace velora::audio {

class Converter {
public:
    explicit Converter(int outRate) : m_outRate(outRate), m_fadeFrames(outRate / 100) {}

    // Converts frames in (rate, channels); the result is appended to out (interleaved
    // stereo floats). A change of input format drains the previous conversion first.
    // Returns false if this format cannot be converted.
    bool convert(const float* samples, std::size_t frames, int rate, int channels,
                 std::vector<float>& out);
    // End of input: everything still inside the conversion is appended to out.
    void finish(std::vector<float>& out);
    // Plays faster (speed above 1) or slower than the source's own pitch, reaching the new
    // speed over `glideFrames` output frames; kept across format changes. 1 = exact pitch.
    void setSpeed(double speed, std::size_t glideFrames);
    // Output frames the input taken so far still owes: what is held back and inside the
    // conversion. The next frame taken comes out that many frames after what out got.
    double pendingFrames() const;

private:
    struct StreamDeleter {
        void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
    };
    bool drain();    // everything both stages hold, into m_held; false on failure
    bool collect();  // what the channel mapping has made, resampled into m_held
    bool resample(const float* stereo, std::size_t frames);  // into m_held
    // Input the resampler passed through unchanged: into out, but for what stays held.
    void passOn(const float* stereo, std::size_t frames, std::vector<float>& out);
    void fadeIn(std::size_t from);
    void fadeOut();
    void release(std::vector<float>& out, std::size_t keepFrames);

    int m_outRate;
    std::size_t m_fadeFrames;  // 10 ms at the output rate
    int m_rate = 0;
    int m_channels = 0;
    double m_speed = 1.0;
    std::unique_ptr<SDL_AudioStream, StreamDeleter> m_layout;  // none for stereo input
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_mapped;   // stereo at the input rate, on its way to the resampler
    std::size_t m_fadeInDone = 0;  // frames of the fade-in after a seam already applied
    bool m_fadingIn = false;
    std::vector<float> m_held;  // the newest output, not yet released
};

}  // namespace velora::audio
