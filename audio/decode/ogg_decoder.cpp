// Ogg through libogg, fed chunks as they come, with Vorbis, Opus or FLAC inside
// (ogg_codec.h). A chained stream (a new logical stream per song, as Icecast serves
// them, or a source that restarted) starts the codec afresh at each group of
// beginning-of-stream pages; of a group, the first stream of a codec we play is chosen
// (a Skeleton track or a video stream beside it is passed over). The comment header
// gives the song's title, passed to the sink at that point of the input. A logical stream
// ends where the granule position of its last packet says: encoders pad that packet to a
// whole frame, and the padding played would be a dropout between songs.
//
// No packet grows beyond kMaxOggPacket: libogg keeps a packet's pages until it ends, and
// a packet that never ends (continuation pages for ever) would take all memory. One that
// outgrows the cap is dropped with the rest of its pages; a comment header so dropped (a
// large picture in it) only costs the title.

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "audio/base/log.h"
#include "audio/decode/decoder.h"
#include "audio/decode/ogg_codec.h"
#include "audio/format/ogg_comments.h"
#include "audio/format/title_text.h"

namespace velora::audio {

namespace {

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
            if (r > 0 && !onPage(page, sink)) {
                return false;
            }  // r < 0: bytes skipped to the next page
        }
    }

    std::uint64_t headerBytes() const override { return m_headerBytes; }
    // What libogg keeps of a page not yet complete.
    std::uint64_t heldBytes() const override {
        return static_cast<std::uint64_t>(std::max(m_sync.fill - m_sync.returned, 0));
    }

private:
    bool onPage(ogg_page& page, PcmSink& sink) {
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page) != 0) {
            if (!m_inBosGroup) {
                endStream();  // the next song, or a source that started again
                m_inBosGroup = true;
            }
            if (m_codec) {
                return true;  // a stream beside the one chosen
            }
            const std::span<const std::uint8_t> body(page.body,
                                                     static_cast<std::size_t>(page.body_len));
            const auto kind = oggCodecOf(body);
            if (!kind) {
                return true;  // a Skeleton track, a video stream: passed over
            }
            startStream(serial, *kind);
        } else if (m_inBosGroup) {
            m_inBosGroup = false;
            if (!m_codec) {
                logLine("ogg: no logical stream of a codec we play");
                return false;
            }
        }
        if (!m_codec || serial != m_serial) {
            return true;  // before the first beginning, or another stream multiplexed in
        }
        if (m_inHeaders || m_skipping) {
            m_headerBytes += static_cast<std::uint64_t>(page.header_len + page.body_len);
        }
        ogg_stream_pagein(&m_stream, &page);
        ogg_packet packet;
        int r = 0;
        while ((r = ogg_stream_packetout(&m_stream, &packet)) != 0) {
            if (r < 0) {
                continue;  // a page was lost: the packets after the gap still come
            }
            m_skipping = false;
            if (packet.bytes > static_cast<long>(kMaxOggPacket)) {
                // Ended on the page that took it past the cap.
                if (!packetSkipped()) {
                    return false;
                }
                continue;
            }
            if (!onPacket(packet, sink)) {
                if (m_packets == 1 && m_inBosGroup) {
                    endStream();  // another stream of the group may still be played
                    return true;
                }
                logLine("ogg: a logical stream we cannot play");
                return false;
            }
        }
        if (m_stream.body_fill - m_stream.body_returned > static_cast<long>(kMaxOggPacket)) {
            // Dropped, and the rest of its pages with it (libogg drops a page's
            // continuation of a packet it does not hold).
            ogg_stream_reset(&m_stream);
            m_skipping = true;
            return packetSkipped();
        }
        return true;
    }

    void startStream(int serial, OggCodecKind kind) {
        switch (kind) {
            case OggCodecKind::Vorbis:
                m_codec = makeVorbisCodec();
                break;
            case OggCodecKind::Opus:
                m_codec = makeOpusCodec();
                break;
            case OggCodecKind::Flac:
                m_codec = makeFlacCodec();
                break;
        }
        ogg_stream_init(&m_stream, serial);
        m_serial = serial;
        m_haveStream = true;
        m_packets = 0;
        m_inHeaders = true;
        m_skipping = false;
        m_granule = -1;
        m_preSkip = 0;
    }

    void endStream() {
        m_codec.reset();
        if (m_haveStream) {
            ogg_stream_clear(&m_stream);
            m_haveStream = false;
        }
    }

    // A packet beyond the cap is not played: counted, and done without.
    bool packetSkipped() {
        logLine("ogg: a packet of more than %zu bytes skipped", kMaxOggPacket);
        const std::size_t index = m_packets++;
        if (m_inHeaders && m_codec->isHeader(index, {})) {
            if (!m_codec->headerSkipped(index)) {
                logLine("ogg: a header the stream cannot do without was too large");
                return false;
            }
            return true;
        }
        m_inHeaders = false;
        m_granule = -1;  // where the next packet starts is unknown
        return true;
    }

    bool onPacket(ogg_packet& packet, PcmSink& sink) {
        const std::span<const std::uint8_t> bytes(packet.packet,
                                                  static_cast<std::size_t>(packet.bytes));
        const std::size_t index = m_packets++;
        if (m_inHeaders && m_codec->isHeader(index, bytes)) {
            if (index > 0) {
                if (const auto title = oggCommentTitle(bytes)) {
                    sink.onTitle(titleText(*title));
                }
            }
            if (packet.granulepos >= 0) {
                m_granule = packet.granulepos;
            }
            if (!m_codec->header(packet, index)) {
                return false;
            }
            m_preSkip = m_codec->preSkip();
            return true;
        }
        m_inHeaders = false;
        // The last packet plays up to its granule position, counted from the end of the
        // packet before (known once a page has ended since the headers: a listener
        // joining mid-stream counts from the next page's position on).
        std::int64_t room = std::numeric_limits<std::int64_t>::max();
        if (packet.e_o_s != 0 && packet.granulepos >= 0 && m_granule >= 0) {
            room = std::max<std::int64_t>(packet.granulepos - m_granule, 0);
        }
        const int frames = m_codec->decode(packet);
        if (packet.granulepos >= 0) {
            m_granule = packet.granulepos;
        } else if (m_granule >= 0) {
            // A position at the end of the range (damaged input) is unknown from here.
            m_granule = m_granule <= std::numeric_limits<std::int64_t>::max() - frames
                            ? m_granule + frames
                            : -1;
        }
        const auto kept = static_cast<int>(std::min<std::int64_t>(frames, room));
        const int skip = std::min(kept, m_preSkip);
        m_preSkip -= skip;
        if (kept > skip) {
            const int channels = m_codec->channels();
            sink.onPcm(m_codec->pcm() + static_cast<std::ptrdiff_t>(skip) * channels,
                       static_cast<std::size_t>(kept - skip), m_codec->rate(), channels);
        }
        return true;
    }

    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_haveStream = false;
    int m_serial = 0;
    bool m_inBosGroup = false;          // the last page began a logical stream
    std::unique_ptr<OggCodec> m_codec;  // of the chosen stream; null while none is
    std::size_t m_packets = 0;          // of the chosen stream, skipped ones included
    bool m_inHeaders = false;           // no audio packet of the chosen stream yet
    bool m_skipping = false;            // between a packet dropped and the next one
    std::uint64_t m_headerBytes = 0;    // of every stream so far
    // Granule position (frames at the codec's rate, Opus's pre-skip included) where the
    // last packet ended; -1 while unknown.
    std::int64_t m_granule = -1;
    int m_preSkip = 0;  // frames still to drop at the stream's start
};

}  // namespace

std::unique_ptr<Decoder> makeOggDecoder() {
    return std::make_unique<OggDecoder>();
}

}  // namespace velora::audio
