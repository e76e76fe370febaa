// ADTS AAC (LC and HE) through FAAD2. FAAD2 must only ever see whole ADTS frames, so we
// cut the byte stream into frames ourselves and resynchronise on damaged headers. FAAD2
// keeps the format of the frame it was initialised with, so a header announcing another
// sample rate or channel configuration (an encoder restarted behind the server) gets a
// fresh decoder.

#include <neaacdec.h>

#include <algorithm>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/decoder.h"

namespace velora::audio {

namespace {

struct FaadDeleter {
    void operator()(void* h) const { NeAACDecClose(static_cast<NeAACDecHandle>(h)); }
};

class AacDecoder final : public Decoder {
public:
    // A frame length has 13 bits: nothing we keep waiting for is larger.
    static constexpr std::size_t kMaxFrame = 8191;
    // Consecutive undecodable frames after which we call the stream broken.
    static constexpr int kMaxBadFrames = 32;

    bool open() {
        m_pending.reserve(2 * kMaxFrame);
        return reopen();
    }

    bool decode(std::span<const std::uint8_t> bytes, PcmSink& sink) override {
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        std::size_t pos = 0;
        while (m_pending.size() - pos >= 7) {
            const auto header = parseAdtsHeader(std::span(m_pending).subspan(pos));
            if (!header) {
                ++pos;  // lost sync: search for the next header
                continue;
            }
            if (m_pending.size() - pos < header->length) {
                break;  // wait for the rest of the frame
            }
            if (!decodeFrame(*header, m_pending.data() + pos, sink)) {
                return false;
            }
            pos += header->length;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(pos));
        if (m_pending.size() > 2 * kMaxFrame) {
            return false;  // unreachable with valid headers; keeps memory bounded regardless
        }
        return true;
    }

    // FAAD2 gives each frame's sound with the next frame: one frame (its samples at the
    // header's rate, also when SBR doubles the output) is owed once a frame has been taken.
    double owedSeconds() const override {
        return m_taken && m_format.sampleRate > 0
                   ? static_cast<double>(m_format.samples) / m_format.sampleRate
                   : 0.0;
    }

private:
    NeAACDecHandle handle() const { return static_cast<NeAACDecHandle>(m_handle.get()); }

    // A decoder that has seen nothing yet.
    bool reopen() {
        m_handle.reset(NeAACDecOpen());
        if (!m_handle) {
            return false;
        }
        NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle());
        config->outputFormat = FAAD_FMT_FLOAT;
        config->downMatrix = 0;
        NeAACDecSetConfiguration(handle(), config);
        m_initialised = false;
        m_taken = false;
        return true;
    }

    bool decodeFrame(const FrameHeader& header, std::uint8_t* frame, PcmSink& sink) {
        const std::size_t length = header.length;
        if (m_initialised &&
            (header.sampleRate != m_format.sampleRate || header.channels != m_format.channels)) {
            logLine("faad2: the stream changes to %d Hz, channel configuration %d",
                    header.sampleRate, header.channels);
            if (!reopen()) {
                return false;
            }
        }
        if (!m_initialised) {
            unsigned long rate = 0;
            unsigned char channels = 0;
            if (NeAACDecInit(handle(), frame, length, &rate, &channels) < 0) {
                // A failed initialisation may already have set up the decoder's filter
                // bank, and another one on the same handle would set it up again over the
                // first (FAAD2 frees only the last): the next try gets a fresh decoder.
                if (!reopen()) {
                    return false;
                }
                return ++m_badFrames < kMaxBadFrames;
            }
            m_initialised = true;
            m_format = header;
        }
        NeAACDecFrameInfo info{};
        auto* samples = static_cast<float*>(NeAACDecDecode(handle(), &info, frame, length));
        if (info.error != 0 || samples == nullptr) {
            logLine("faad2: %s", NeAACDecGetErrorMessage(info.error));
            return ++m_badFrames < kMaxBadFrames;
        }
        m_badFrames = 0;
        m_taken = true;
        if (info.samples == 0 || info.channels == 0) {
            return true;
        }
        const std::size_t frames = info.samples / info.channels;
        if (header.channels == 1 && info.channels == 2 && info.ps == 0) {
            // FAAD2 hands mono out as two equal channels (in case of parametric stereo):
            // keep one, so the stream reports what it is.
            m_mono.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                m_mono[i] = samples[2 * i];
            }
            sink.onPcm(m_mono.data(), frames, static_cast<int>(info.samplerate), 1);
        } else {
            sink.onPcm(samples, frames, static_cast<int>(info.samplerate), info.channels);
        }
        return true;
    }

    std::unique_ptr<void, FaadDeleter> m_handle;
    std::vector<std::uint8_t> m_pending;
    std::vector<float> m_mono;
    bool m_initialised = false;
    bool m_taken = false;  // a frame went in since the decoder was made
    FrameHeader m_format;  // the header the decoder was initialised with
    int m_badFrames = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeAacDecoder() {
    auto d = std::make_unique<AacDecoder>();
    if (!d->open()) {
        return nullptr;
    }
    return d;
}

}  // namespace velora::audio
