/*
 * Converts float PCM to stereo at the output rate in two stages: an SDL_AudioStream maps any
 * layout but stereo at the input rate, then a Resampler changes the rate into m_held. m_held keeps
 * back the newest m_fadeFrames after each call, released on the next one, so a format change can
 * fade out the old tail and fade in the new start. Stereo input that the resampler passes through
 * unchanged goes to out by passOn, with no stop in the resampler. finish() drains both stages and
 * releases all.
 */
#include "audio/decode/converter.h"

#include <algorithm>

namespace velora::audio {

bool Converter::convert(const float* samples, std::size_t frames, int rate, int channels,
                        std::vector<float>& out) {
    if (!m_resampler || rate != m_rate || channels != m_channels) {
        // Only a format that replaces a running one makes a seam; the first format gets no fades.
        const bool seam = m_resampler != nullptr;
        if (seam) {
            // Drains before fading out, so the fade covers the last frames the old format really
            // gives.
            drain();
            fadeOut();
        }
        // Everything held, the faded tail included, goes out before any frame of the new format.
        release(out, 0);
        m_resampler.reset();
        m_layout.reset();
        if (channels != 2) {
            m_layout.reset(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), rate,
                                              AUDIO_F32SYS, 2, rate));
            if (!m_layout) {
                return false;
            }
        }
        // Made with m_speed, so the drift correction's speed outlives the format change.
        m_resampler = Resampler::create(rate, m_outRate, m_speed);
        if (!m_resampler) {
            m_layout.reset();
            return false;
        }
        m_rate = rate;
        m_channels = channels;
        m_fadingIn = seam;
        m_fadeInDone = 0;
    }
    if (!m_layout) {  // stereo already
        // Pass-through skips fadeIn, so it is only taken once a fade-in is over.
        if (!m_fadingIn && m_resampler->passThrough(samples, frames)) {
            passOn(samples, frames, out);
        } else if (!resample(samples, frames)) {
            return false;
        }
    } else {
        const auto bytes =
            static_cast<int>(frames * static_cast<std::size_t>(channels) * sizeof(float));
        if (SDL_AudioStreamPut(m_layout.get(), samples, bytes) != 0 || !collect()) {
            return false;
        }
    }
    // Holds back the newest m_fadeFrames, ready for a fade-out at a later seam.
    release(out, m_fadeFrames);
    return true;
}

double Converter::pendingFrames() const {
    // m_held is interleaved stereo: two floats a frame.
    double frames = static_cast<double>(m_held.size() / 2);
    if (m_resampler) {
        frames += m_resampler->delay();
    }
    if (m_layout && m_rate > 0) {
        // Mapped but not yet collected: stereo floats at the input rate.
        const double mapped = SDL_AudioStreamAvailable(m_layout.get()) / (2.0 * sizeof(float));
        // Scaled to the output rate: 480 mapped frames at 48000 Hz in and 44100 Hz out count as
        // 441.
        frames += mapped * m_outRate / m_rate;
    }
    return frames;
}

void Converter::finish(std::vector<float>& out) {
    if (m_resampler) {
        drain();
        m_layout.reset();
        m_resampler.reset();
    }
    release(out, 0);
}

void Converter::setSpeed(double speed, std::size_t glideFrames) {
    m_speed = speed;
    if (m_resampler) {
        m_resampler->setSpeed(speed, glideFrames);
    }
}

bool Converter::drain() {
    bool ok = true;
    if (m_layout) {
        SDL_AudioStreamFlush(m_layout.get());
        ok = collect();
    }
    const std::size_t old = m_held.size();
    // Appends the resampler's last output to m_held.
    const bool finished = m_resampler->finish(m_held);
    fadeIn(old);
    return ok && finished;
}

bool Converter::collect() {
    const int available = SDL_AudioStreamAvailable(m_layout.get());
    if (available <= 0) {
        return true;
    }
    m_mapped.resize(static_cast<std::size_t>(available) / sizeof(float));
    const int got = SDL_AudioStreamGet(m_layout.get(), m_mapped.data(), available);
    // Eight bytes per stereo float frame; a failed get counts as none.
    const std::size_t frames = static_cast<std::size_t>(got > 0 ? got : 0) / (2 * sizeof(float));
    return resample(m_mapped.data(), frames);
}

bool Converter::resample(const float* stereo, std::size_t frames) {
    const std::size_t old = m_held.size();
    const bool ok = m_resampler->process(stereo, frames, m_held);
    fadeIn(old);
    return ok;
}

void Converter::passOn(const float* stereo, std::size_t frames, std::vector<float>& out) {
    // What appending to m_held and releasing all but the newest m_fadeFrames would give,
    // with each sample copied once: the oldest held frames and then the input go out, the
    // newest of both stay held.
    const std::size_t held = m_held.size() / 2;
    const std::size_t total = held + frames;
    // With m_fadeFrames 480, 480 held and 1024 new frames: total 1504, 1024 released, all 480 held
    // first, then 544 of the input; the last 480 input frames stay held.
    const std::size_t released = total > m_fadeFrames ? total - m_fadeFrames : 0;
    const std::size_t fromHeld = std::min(held, released);
    const std::size_t fromInput = released - fromHeld;
    const auto heldEnd = m_held.begin() + static_cast<std::ptrdiff_t>(2 * fromHeld);
    out.insert(out.end(), m_held.begin(), heldEnd);
    out.insert(out.end(), stereo, stereo + 2 * fromInput);
    m_held.erase(m_held.begin(), heldEnd);
    m_held.insert(m_held.end(), stereo + 2 * fromInput, stereo + 2 * frames);
}

void Converter::fadeIn(std::size_t from) {
    if (!m_fadingIn) {
        return;
    }
    const std::size_t frames = (m_held.size() - from) / 2;
    // The fade may span several calls; m_fadeInDone carries its place between them.
    for (std::size_t i = 0; i < frames && m_fadeInDone < m_fadeFrames; ++i, ++m_fadeInDone) {
        // Gain climbs from 1/m_fadeFrames to 1: with 480, the first frame gets 1/480 and the 480th
        // full level.
        const float gain = static_cast<float>(m_fadeInDone + 1) / static_cast<float>(m_fadeFrames);
        m_held[from + 2 * i] *= gain;
        m_held[from + 2 * i + 1] *= gain;
    }
    m_fadingIn = m_fadeInDone < m_fadeFrames;
}

void Converter::fadeOut() {
    const std::size_t frames = m_held.size() / 2;
    // Fewer held frames than m_fadeFrames give a shorter fade over all of them.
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
    // Nothing goes out while no more than keepFrames frames are held.
    if (frames <= keepFrames) {
        return;
    }
    const auto n = static_cast<std::ptrdiff_t>(2 * (frames - keepFrames));
    out.insert(out.end(), m_held.begin(), m_held.begin() + n);
    m_held.erase(m_held.begin(), m_held.begin() + n);
}

}  // namespace velora::audio
