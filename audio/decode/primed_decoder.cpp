/*
 * Wraps a decoder so that the first kPrimeMs of PCM it produces is dropped before it reaches the
 * caller's sink; all later PCM, titles and the header, held and owed queries pass through
 * unchanged. During each decode call the wrapper puts itself in as the inner decoder's sink and
 * trims frames in onPcm. The count of dropped frames lasts across calls, so the trim may span
 * several pieces and several decode calls.
 */
#include "audio/decode/primed_decoder.h"

#include <algorithm>
#include <cstddef>

namespace velora::audio {

namespace {

class PrimedDecoder final : public Decoder, private PcmSink {
public:
    explicit PrimedDecoder(std::unique_ptr<Decoder> inner) : m_inner(std::move(inner)) {}

    bool decode(std::span<const std::uint8_t> bytes, PcmSink& sink) override {
        // The caller's sink is kept only for this call, because the inner decoder hands back PCM
        // and titles through this object's onPcm and onTitle while decode runs.
        m_sink = &sink;
        const bool ok = m_inner->decode(bytes, *this);
        m_sink = nullptr;
        return ok;
    }

    std::uint64_t headerBytes() const override { return m_inner->headerBytes(); }
    std::uint64_t heldBytes() const override { return m_inner->heldBytes(); }
    double owedSeconds() const override { return m_inner->owedSeconds(); }

private:
    void onPcm(const float* samples, std::size_t frames, int rate, int channels) override {
        if (!m_primed) {
            // The drop length is worked out from each piece's own rate. For example, 44100 Hz
            // gives 44100 × 60 / 1000 = 2646 frames, so pieces of 1152 drop 1152, then 1152, then
            // 342, forwarding 810 of the third.
            const auto prime = static_cast<std::size_t>(std::max(rate, 0)) * kPrimeMs / 1000;
            // The inner min keeps the subtraction from wrapping below zero if a later rate gives a
            // smaller prime than has already been dropped.
            const std::size_t drop = std::min(frames, prime - std::min(prime, m_dropped));
            m_dropped += drop;
            // Samples are interleaved, so skipping `drop` frames moves the pointer by drop ×
            // channels floats.
            samples += drop * static_cast<std::size_t>(std::max(channels, 0));
            frames -= drop;
            m_primed = m_dropped >= prime;
        }
        if (frames > 0) {
            m_sink->onPcm(samples, frames, rate, channels);
        }
    }

    void onTitle(std::string_view text) override { m_sink->onTitle(text); }

    std::unique_ptr<Decoder> m_inner;
    PcmSink* m_sink = nullptr;
    std::size_t m_dropped = 0;  // frames not passed on so far
    bool m_primed = false;
};

}  // namespace

std::unique_ptr<Decoder> primedAfterJoin(std::unique_ptr<Decoder> decoder) {
    if (!decoder) {
        return nullptr;
    }
    return std::make_unique<PrimedDecoder>(std::move(decoder));
}

}  // namespace velora::audio
