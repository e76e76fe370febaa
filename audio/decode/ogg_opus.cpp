// Opus in Ogg through libopus: OpusHead, OpusTags, then audio packets at 48 kHz.

#include <opus/opus_multistream.h>

#include <algorithm>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/ogg_codec.h"

namespace velora::audio {

namespace {

constexpr int kOpusRate = 48000;
constexpr int kMaxOpusFrames = 5760;  // 120 ms at 48 kHz, the longest Opus packet

struct OpusDeleter {
    void operator()(OpusMSDecoder* d) const { opus_multistream_decoder_destroy(d); }
};

class OpusCodec final : public OggCodec {
public:
    bool isHeader(std::size_t index, std::span<const std::uint8_t>) const override {
        return index < 2;
    }

    bool header(ogg_packet& packet, std::size_t index) override {
        if (index == 1) {
            return true;  // the comment header: its title is read by the Ogg layer
        }
        const std::span<const std::uint8_t> bytes(packet.packet,
                                                  static_cast<std::size_t>(packet.bytes));
        if (bytes.size() < 19) {
            logLine("ogg: Opus header cut short");
            return false;
        }
        const int channels = bytes[9];
        m_preSkip = bytes[10] | (bytes[11] << 8);
        const int family = bytes[18];
        unsigned char mapping[2] = {0, 1};
        int streams = 1;
        int coupled = channels - 1;
        if (family == 1 && bytes.size() >= 21u + static_cast<std::size_t>(channels)) {
            streams = bytes[19];
            coupled = bytes[20];
            std::copy_n(bytes.begin() + 21, std::min(channels, 2), mapping);
        } else if (family != 0) {
            logLine("ogg: Opus channel mapping %d not played", family);
            return false;
        }
        if (channels < 1 || channels > 2) {
            logLine("ogg: an Opus stream we cannot play (%d channels)", channels);
            return false;
        }
        // Each stream decodes to a channel or two (a coupled one): more than the channels
        // played is a layout no encoder makes, and a decoder for 255 streams takes as
        // long to make as seconds of audio take to decode, for a header of 23 bytes.
        if (streams < 1 || coupled < 0 || coupled > streams || streams + coupled > channels) {
            logLine("ogg: an Opus stream we cannot play (%d streams, %d coupled, %d channels)",
                    streams, coupled, channels);
            return false;
        }
        int err = OPUS_OK;
        m_decoder.reset(
            opus_multistream_decoder_create(kOpusRate, channels, streams, coupled, mapping, &err));
        if (!m_decoder || err != OPUS_OK) {
            logLine("ogg: Opus decoder refused the header (%d)", err);
            return false;
        }
        m_channels = channels;
        return true;
    }

    bool headerSkipped(std::size_t index) override { return index == 1; }

    int decode(ogg_packet& packet) override {
        if (!m_decoder) {
            return 0;
        }
        m_pcm.resize(static_cast<std::size_t>(kMaxOpusFrames * m_channels));
        const int frames = opus_multistream_decode_float(m_decoder.get(), packet.packet,
                                                         static_cast<opus_int32>(packet.bytes),
                                                         m_pcm.data(), kMaxOpusFrames, 0);
        return std::max(frames, 0);  // a damaged packet is skipped
    }

    const float* pcm() const override { return m_pcm.data(); }
    int rate() const override { return kOpusRate; }
    int channels() const override { return m_channels; }
    int preSkip() const override { return m_preSkip; }

private:
    std::unique_ptr<OpusMSDecoder, OpusDeleter> m_decoder;
    int m_channels = 0;
    int m_preSkip = 0;
    std::vector<float> m_pcm;
};

}  // namespace

std::unique_ptr<OggCodec> makeOpusCodec() {
    return std::make_unique<OpusCodec>();
}

}  // namespace velora::audio
