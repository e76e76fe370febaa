#include "audio/decode/converter.h"

#include <algorithm>

namespace velora::audio {

bool Converter::convert(const std::int16_t* samples, std::size_t frames, int rate, int channels,
                        std::vector<float>& out) {
    if (!m_stream || rate != m_rate || channels != m_channels) {
        const bool seam = m_stream != nullptr;
        if (seam) {
            flushStream();
            fadeOutToTheRealEnd();
        }
        release(out, 0);
        m_stream.reset(SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(channels), rate,
                                          AUDIO_F32SYS, 2, m_outRate));
        if (!m_stream) {
            return false;
        }
        m_rate = rate;
        m_channels = channels;
        m_inFrames = 0;
        m_outFrames = 0;
        m_fadingIn = seam;
        m_fadeInDone = 0;
    }
    const auto bytes = static_cast<int>(frames * static_cast<std::size_t>(channels) * 2);
    if (SDL_AudioStreamPut(m_stream.get(), samples, bytes) != 0) {
        return false;
    }
    m_inFrames += frames;
    collect();
    release(out, m_fadeFrames);
    return true;
}

void Converter::finish(std::vector<float>& out) {
    if (m_stream) {
        flushStream();
        m_stream.reset();
    }
    release(out, 0);
}

void Converter::flushStream() {
    if (m_rate != m_outRate) {
        // The resampler keeps a tail that a bare flush drops (about 12 ms): push some
        // silence so every decoded sample comes out.
        std::vector<std::int16_t> silence(static_cast<std::size_t>(m_channels) * 600, 0);
        SDL_AudioStreamPut(m_stream.get(), silence.data(),
                           static_cast<int>(silence.size() * sizeof(std::int16_t)));
    }
    SDL_AudioStreamFlush(m_stream.get());
    collect();
}

void Converter::collect() {
    const int available = SDL_AudioStreamAvailable(m_stream.get());
    if (available <= 0) {
        return;
    }
    const std::size_t old = m_held.size();
    m_held.resize(old + static_cast<std::size_t>(available) / sizeof(float));
    const int got = SDL_AudioStreamGet(m_stream.get(), m_held.data() + old, available);
    m_held.resize(old + static_cast<std::size_t>(got > 0 ? got : 0) / sizeof(float));
    const std::size_t frames = (m_held.size() - old) / 2;
    if (m_fadingIn) {
        for (std::size_t i = 0; i < frames && m_fadeInDone < m_fadeFrames; ++i, ++m_fadeInDone) {
            const float gain =
                static_cast<float>(m_fadeInDone + 1) / static_cast<float>(m_fadeFrames);
            m_held[old + 2 * i] *= gain;
            m_held[old + 2 * i + 1] *= gain;
        }
        m_fadingIn = m_fadeInDone < m_fadeFrames;
    }
    m_outFrames += frames;
}

void Converter::fadeOutToTheRealEnd() {
    // Output beyond what the decoded input makes at the output rate is the padding of the
    // flush: the real sound ends there.
    const std::uint64_t real =
        m_inFrames * static_cast<std::uint64_t>(m_outRate) / static_cast<std::uint64_t>(m_rate);
    const std::size_t padding = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_outFrames - std::min(m_outFrames, real), m_held.size() / 2));
    m_held.resize(m_held.size() - 2 * padding);
    const std::size_t frames = m_held.size() / 2;
    const std::size_t fade = std::min(frames, m_fadeFrames);
    for (std::size_t i = 0; i < fade; ++i) {
        // The last frame reaches silence.
        const float gain = static_cast<float>(fade - 1 - i) / static_cast<float>(fade);
        const std::size_t at = frames - fade + i;
        m_held[2 * at] *= gain;
        m_held[2 * at + 1] *= gain;
    }
}

void Converter::release(std::vector<float>& out, std::size_t keepFrames) {
    const std::size_t frames = m_held.size() / 2;
    if (frames <= keepFrames) {
        return;
    }
    const auto n = static_cast<std::ptrdiff_t>(2 * (frames - keepFrames));
    out.insert(out.end(), m_held.begin(), m_held.begin() + n);
    m_held.erase(m_held.begin(), m_held.begin() + n);
}

}  // namespace velora::audio
