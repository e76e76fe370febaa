// Vorbis in Ogg through libvorbis: three headers (identification, comments, codebooks),
// then audio packets.

#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/ogg_codec.h"

namespace velora::audio {

namespace {

// Headers taken in order fill m_info and m_comment. The third header sets up the dsp and block
// state that audio packets are decoded through.
class VorbisCodec final : public OggCodec {
public:
    VorbisCodec() {
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
    }
    // The dsp and block state exist only once m_ready is set, so they are cleared only then. Info
    // and comment are always set up by the constructor.
    ~VorbisCodec() override {
        if (m_ready) {
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
        }
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    // A copy would clear the same libvorbis state twice.
    VorbisCodec(const VorbisCodec&) = delete;
    VorbisCodec& operator=(const VorbisCodec&) = delete;

    bool isHeader(std::size_t index, std::span<const std::uint8_t>) const override {
        return index < 3;
    }

    // libvorbis takes headers strictly in order. The channel check runs on the identification
    // header, before any decoder is made.
    bool header(ogg_packet& packet, std::size_t index) override {
        if (vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0) {
            logLine("ogg: damaged Vorbis header %zu", index);
            return false;
        }
        if (index == 0 && (m_info.channels < 1 || m_info.channels > 2)) {
            logLine("ogg: a Vorbis stream we cannot play (%d channels)", m_info.channels);
            return false;
        }
        if (index == 2) {
            // Synthesis can only start once the codebooks are in. On failure m_ready stays false
            // and decode returns 0.
            if (vorbis_synthesis_init(&m_dsp, &m_info) != 0) {
                return false;
            }
            vorbis_block_init(&m_dsp, &m_block);
            m_ready = true;
        }
        return true;
    }

    // Only the comment header may be missing. A minimal comment packet is passed through header()
    // in its place, so that libvorbis still accepts the codebooks header that follows.
    bool headerSkipped(std::size_t index) override {
        if (index != 1) {
            return false;
        }
        // The codebooks are only taken after a comment header: an empty one stands in.
        static constexpr unsigned char kEmpty[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0,
                                                   0, 0,   0,   0,   0,   0,   0,   1};
        ogg_packet empty{};
        empty.packet = const_cast<unsigned char*>(kEmpty);
        empty.bytes = sizeof kEmpty;
        empty.packetno = 1;
        return header(empty, 1);
    }

    // A packet that fails synthesis adds no block, but any sound already pending in the dsp state
    // is still read out.
    int decode(ogg_packet& packet) override {
        if (!m_ready) {
            return 0;
        }
        if (vorbis_synthesis(&m_block, &packet) == 0) {
            vorbis_synthesis_blockin(&m_dsp, &m_block);
        }  // a damaged packet is skipped
        m_pcm.clear();
        float** pcm = nullptr;
        int frames = 0;
        int total = 0;
        const int channels = m_info.channels;
        // pcmout gives each channel in its own array. These are interleaved into m_pcm, and
        // synthesis_read marks them taken, so the loop ends once nothing is pending. For example,
        // 256 stereo frames become 512 floats.
        while ((frames = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c) {
                    m_pcm.push_back(pcm[c][i]);
                }
            }
            total += frames;
            vorbis_synthesis_read(&m_dsp, frames);
        }
        return total;
    }

    const float* pcm() const override { return m_pcm.data(); }
    int rate() const override { return static_cast<int>(m_info.rate); }
    int channels() const override { return m_info.channels; }

private:
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_ready = false;
    std::vector<float> m_pcm;
};

}  // namespace

// Compares at most the first 8 bytes. A packet shorter than a signature compares as a shorter
// string and matches nothing.
std::optional<OggCodecKind> oggCodecOf(std::span<const std::uint8_t> packet) {
    const std::string_view start(reinterpret_cast<const char*>(packet.data()),
                                 std::min<std::size_t>(packet.size(), 8));
    if (start.substr(0, 7) == std::string_view("\x01vorbis", 7)) {
        return OggCodecKind::Vorbis;
    }
    if (start == "OpusHead") {
        return OggCodecKind::Opus;
    }
    if (start.substr(0, 5) ==
        "\x7F"
        "FLAC") {
        return OggCodecKind::Flac;
    }
    return std::nullopt;
}

// Made without touching libvorbis. The decoder is only ready after all three headers.
std::unique_ptr<OggCodec> makeVorbisCodec() {
    return std::make_unique<VorbisCodec>();
}

}  // namespace velora::audio
