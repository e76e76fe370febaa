// Ogg Vorbis and Ogg Opus through libogg, libvorbis and libopus, fed chunks as they come.
// A chained stream (a new logical stream per song, as Icecast serves them) starts the
// codec afresh at each beginning-of-stream page; its comment header gives the song's
// title, passed to the sink at that point of the input. A logical stream ends where the
// granule position of its last packet says: encoders pad that packet to a whole frame,
// and the padding played would be a dropout between songs.

#include <ogg/ogg.h>
#include <opus/opus_multistream.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/decoder.h"
#include "audio/format/ogg_comments.h"

namespace velora::audio {

namespace {

constexpr int kOpusRate = 48000;
constexpr int kMaxOpusFrames = 5760;  // 120 ms at 48 kHz, the longest Opus packet

struct OpusDeleter {
    void operator()(OpusMSDecoder* d) const { opus_multistream_decoder_destroy(d); }
};

class OggDecoder final : public Decoder {
public:
    OggDecoder() { ogg_sync_init(&m_sync); }
    ~OggDecoder() override {
        endStream();
        ogg_sync_clear(&m_sync);
    }
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    bool decode(std::span<const std::uint8_t> bytes, PcmSink& sink) override {
        char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(bytes.size()));
        if (buffer == nullptr) {
            return false;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&m_sync, static_cast<long>(bytes.size()));
        ogg_page page;
        for (;;) {
            const int r = ogg_sync_pageout(&m_sync, &page);
            if (r == 0) {
                return true;  // needs more input
            }
            if (r < 0) {
                continue;  // bytes skipped to the next page
            }
            if (ogg_page_bos(&page) != 0) {
                startStream(ogg_page_serialno(&page));
            }
            if (!m_haveStream || ogg_page_serialno(&page) != m_serial) {
                continue;  // before the first beginning, or another stream multiplexed in
            }
            ogg_stream_pagein(&m_stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&m_stream, &packet) > 0) {
                if (!onPacket(packet, sink)) {
                    return false;
                }
            }
        }
    }

private:
    enum class Codec { Unknown, Vorbis, Opus };

    void startStream(int serial) {
        endStream();
        ogg_stream_init(&m_stream, serial);
        m_serial = serial;
        m_haveStream = true;
        m_packets = 0;
        m_codec = Codec::Unknown;
        m_granule = -1;
    }

    void endStream() {
        if (m_vorbisReady) {
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
            m_vorbisReady = false;
        }
        if (m_codec == Codec::Vorbis) {
            vorbis_comment_clear(&m_comment);
            vorbis_info_clear(&m_info);
        }
        m_opus.reset();
        m_codec = Codec::Unknown;
        if (m_haveStream) {
            ogg_stream_clear(&m_stream);
            m_haveStream = false;
        }
    }

    bool onPacket(ogg_packet& packet, PcmSink& sink) {
        const std::span<const std::uint8_t> bytes(packet.packet,
                                                  static_cast<std::size_t>(packet.bytes));
        const std::size_t index = m_packets++;
        if (index == 0) {
            m_granule = packet.granulepos;
            return identify(packet, bytes);
        }
        if (index == 1) {
            if (const auto title = oggCommentTitle(bytes)) {
                sink.onTitle(icyTitleText(*title));
            }
        }
        // The last packet plays up to its granule position, counted from the end of the
        // packet before (known once a page has ended since the headers: a listener
        // joining mid-stream counts from the next page's position on).
        m_room = std::numeric_limits<std::int64_t>::max();
        if (packet.e_o_s != 0 && packet.granulepos >= 0 && m_granule >= 0) {
            m_room = std::max<std::int64_t>(packet.granulepos - m_granule, 0);
        }
        m_decoded = 0;
        const bool ok = m_codec == Codec::Vorbis ? vorbisPacket(packet, index, sink)
                                                 : opusPacket(bytes, index, sink);
        if (packet.granulepos >= 0) {
            m_granule = packet.granulepos;
        } else if (m_granule >= 0) {
            // A position at the end of the range (damaged input) is unknown from here.
            m_granule = m_granule <= std::numeric_limits<std::int64_t>::max() - m_decoded
                            ? m_granule + m_decoded
                            : -1;
        }
        return ok;
    }

    // How many of `frames` just decoded the stream still plays; counts them as decoded.
    int playable(int frames) {
        m_decoded += frames;
        const auto kept = static_cast<int>(std::min<std::int64_t>(frames, m_room));
        m_room -= kept;
        return kept;
    }

    bool identify(ogg_packet& packet, std::span<const std::uint8_t> bytes) {
        constexpr std::string_view kVorbis("\x01vorbis", 7);
        constexpr std::string_view kOpus("OpusHead");
        const std::string_view start(reinterpret_cast<const char*>(bytes.data()),
                                     std::min<std::size_t>(bytes.size(), 8));
        if (start.substr(0, 7) == kVorbis) {
            m_codec = Codec::Vorbis;
            vorbis_info_init(&m_info);
            vorbis_comment_init(&m_comment);
            if (vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0 ||
                m_info.channels < 1 || m_info.channels > 2) {
                logLine("ogg: a Vorbis stream we cannot play (%d channels)", m_info.channels);
                return false;
            }
            return true;
        }
        if (start == kOpus && bytes.size() >= 19) {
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
            int err = OPUS_OK;
            m_opus.reset(opus_multistream_decoder_create(kOpusRate, channels, streams, coupled,
                                                         mapping, &err));
            if (!m_opus || err != OPUS_OK) {
                logLine("ogg: Opus decoder refused the header (%d)", err);
                return false;
            }
            m_codec = Codec::Opus;
            m_channels = channels;
            return true;
        }
        logLine("ogg: a logical stream of a codec we do not play");
        return false;
    }

    bool vorbisPacket(ogg_packet& packet, std::size_t index, PcmSink& sink) {
        if (index < 3) {
            if (vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0) {
                logLine("ogg: damaged Vorbis header");
                return false;
            }
            if (index == 2) {
                if (vorbis_synthesis_init(&m_dsp, &m_info) != 0) {
                    return false;
                }
                vorbis_block_init(&m_dsp, &m_block);
                m_vorbisReady = true;
            }
            return true;
        }
        if (vorbis_synthesis(&m_block, &packet) == 0) {
            vorbis_synthesis_blockin(&m_dsp, &m_block);
        }  // a damaged packet is skipped
        float** pcm = nullptr;
        int frames = 0;
        const int channels = m_info.channels;
        while ((frames = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
            const int kept = playable(frames);
            m_pcm.resize(static_cast<std::size_t>(kept) * static_cast<std::size_t>(channels));
            for (int i = 0; i < kept; ++i) {
                for (int c = 0; c < channels; ++c) {
                    m_pcm[static_cast<std::size_t>(i * channels + c)] = pcm[c][i];
                }
            }
            if (kept > 0) {
                sink.onPcm(m_pcm.data(), static_cast<std::size_t>(kept),
                           static_cast<int>(m_info.rate), channels);
            }
            vorbis_synthesis_read(&m_dsp, frames);
        }
        return true;
    }

    bool opusPacket(std::span<const std::uint8_t> bytes, std::size_t index, PcmSink& sink) {
        if (index == 1) {
            return true;  // the comment header
        }
        m_pcm.resize(static_cast<std::size_t>(kMaxOpusFrames * m_channels));
        const int frames = opus_multistream_decode_float(m_opus.get(), bytes.data(),
                                                         static_cast<opus_int32>(bytes.size()),
                                                         m_pcm.data(), kMaxOpusFrames, 0);
        if (frames <= 0) {
            return true;  // a damaged packet is skipped
        }
        const int kept = playable(frames);
        const int skip = std::min(kept, m_preSkip);
        m_preSkip -= skip;
        if (kept > skip) {
            sink.onPcm(m_pcm.data() + skip * m_channels, static_cast<std::size_t>(kept - skip),
                       kOpusRate, m_channels);
        }
        return true;
    }

    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_haveStream = false;
    int m_serial = 0;
    std::size_t m_packets = 0;  // of the current logical stream
    Codec m_codec = Codec::Unknown;
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_vorbisReady = false;
    std::unique_ptr<OpusMSDecoder, OpusDeleter> m_opus;
    int m_channels = 0;
    int m_preSkip = 0;
    // Granule position (samples at the codec's rate, Opus's pre-skip included) where the
    // last packet ended; -1 while unknown.
    std::int64_t m_granule = -1;
    std::int64_t m_room = 0;  // samples the current packet may still play
    int m_decoded = 0;        // samples the current packet decoded
    std::vector<float> m_pcm;
};

}  // namespace

std::unique_ptr<Decoder> makeOggDecoder() {
    return std::make_unique<OggDecoder>();
}

}  // namespace velora::audio
