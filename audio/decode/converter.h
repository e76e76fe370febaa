#pragma once

// Converts a stream's decoded 16-bit PCM (any rate, any channel count) to the mixer's
// stereo float at the device rate, through an SDL_AudioStream.
//
// A change of input format mid-stream (an encoder restarted with another rate or channel
// count) would put two unrelated waveforms side by side, which clicks: the last
// kFadeFrames before the seam fade out and the first ones after it fade in. For that the
// converter always holds back the newest kFadeFrames of its output.
//
// Threads: one owner thread (the stream's decoder thread). Not for the audio callback:
// SDL_AudioStreamPut may allocate.

#include <SDL_audio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace velora::audio {

class Converter {
public:
    explicit Converter(int outRate) : m_outRate(outRate), m_fadeFrames(outRate / 100) {}

    // Converts frames in (rate, channels); the result is appended to out (interleaved
    // stereo floats). A change of input format drains the previous conversion first.
    // Returns false if SDL cannot convert this format.
    bool convert(const std::int16_t* samples, std::size_t frames, int rate, int channels,
                 std::vector<float>& out);
    // End of input: everything still inside the resampler is appended to out.
    void finish(std::vector<float>& out);

private:
    struct StreamDeleter {
        void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
    };
    void flushStream();          // everything the resampler holds, into m_held
    void collect();              // what SDL has converted, into m_held
    void fadeOutToTheRealEnd();  // drops the flush's padding, fades out the rest
    void release(std::vector<float>& out, std::size_t keepFrames);

    int m_outRate;
    std::size_t m_fadeFrames;  // 10 ms at the output rate
    int m_rate = 0;
    int m_channels = 0;
    std::unique_ptr<SDL_AudioStream, StreamDeleter> m_stream;
    std::uint64_t m_inFrames = 0;   // put into m_stream
    std::uint64_t m_outFrames = 0;  // taken out of m_stream
    std::size_t m_fadeInDone = 0;   // frames of the fade-in after a seam already applied
    bool m_fadingIn = false;
    std::vector<float> m_held;  // the newest output, not yet released
};

}  // namespace velora::audio
