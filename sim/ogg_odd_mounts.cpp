/*
 * Builds five unusual Ogg chains for live mounts. Most start from the plain Vorbis or Opus chains:
 * libogg splits them into pages, then a song is re-paged with changed packets or has pages made
 * here spliced in. FLAC is encoded straight into Ogg by libFLAC. chainFrom finishes every chain by
 * finding its song starts from beginning-of-stream flags. Each public chain function keeps its
 * result in a function-local static, so the work is done on the first call and later calls share
 * the same bytes.
 */
#include "sim/ogg_odd_mounts.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velora::sim {

namespace {

// Header then body, back to back, as the page appears in the stream.
std::string pageBytes(const ogg_page& page) {
    return std::string(reinterpret_cast<const char*>(page.header),
                       static_cast<std::size_t>(page.header_len)) +
           std::string(reinterpret_cast<const char*>(page.body),
                       static_cast<std::size_t>(page.body_len));
}

// The pages of `bytes`, in order.
std::vector<std::string> pagesOf(const std::string& bytes) {
    // The whole input goes into one sync state in a single buffer, so complete pages come out in
    // order and trailing bytes that form no full page are left behind.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::vector<std::string> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        pages.push_back(pageBytes(page));
    }
    ogg_sync_clear(&sync);
    return pages;
}

// `chain` with every packet of each logical stream passed through `replace` (which may
// change its bytes), paged anew: header packets (the first three) each end a page.
std::string repacked(const std::string& chain,
                     const std::function<void(long packetNo, std::string& data)>& replace) {
    std::string out;
    // Per serial number, one state reads packets back out and one pages the replaced packets anew,
    // so chained or interleaved streams stay apart.
    std::map<int, std::pair<ogg_stream_state, ogg_stream_state>> streams;
    for (const std::string& bytes : pagesOf(chain)) {
        ogg_page page;
        page.header = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
        // An Ogg page header is 27 fixed bytes plus one lacing byte per segment, and byte 26 holds
        // the segment count: a page of 3 segments has a 30-byte header, and the rest is body.
        page.header_len = 27 + static_cast<unsigned char>(bytes[26]);
        page.body = page.header + page.header_len;
        page.body_len = static_cast<long>(bytes.size()) - page.header_len;
        const int serial = ogg_page_serialno(&page);
        auto [it, fresh] = streams.try_emplace(serial);
        if (fresh) {
            ogg_stream_init(&it->second.first, serial);
            ogg_stream_init(&it->second.second, serial);
        }
        auto& [in, outStream] = it->second;
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) > 0) {
            std::string data(reinterpret_cast<const char*>(packet.packet),
                             static_cast<std::size_t>(packet.bytes));
            // packetno, granulepos and the start and end flags carry over from the packet read;
            // only its bytes may change.
            replace(packet.packetno, data);
            packet.packet = reinterpret_cast<unsigned char*>(data.data());
            packet.bytes = static_cast<long>(data.size());
            ogg_stream_packetin(&outStream, &packet);
            ogg_page o;
            // Packets 0 to 2 and the end packet force their page out even when short; other
            // packets wait until libogg fills a page.
            const bool flush = packet.packetno < 3 || packet.e_o_s != 0;
            while ((flush ? ogg_stream_flush(&outStream, &o)
                          : ogg_stream_pageout(&outStream, &o)) != 0) {
                out += pageBytes(o);
            }
        }
    }
    for (auto& [serial, pair] : streams) {
        ogg_stream_clear(&pair.first);
        ogg_stream_clear(&pair.second);
    }
    return out;
}

// Where each song (a beginning-of-stream page after other pages) starts in `bytes`.
std::vector<std::size_t> songStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    bool lastWasBos = false;
    for (const std::string& page : pagesOf(bytes)) {
        // Byte 5 holds the header type flags, and 0x02 marks a beginning-of-stream page. A run of
        // such pages, as when a Skeleton beginning is followed by an Opus one, counts as one song
        // start at its first page, so the first page gives offset 0.
        const bool bos = (page[5] & 0x02) != 0;
        if (bos && !lastWasBos) {
            starts.push_back(at);
        }
        lastWasBos = bos;
        at += page.size();
    }
    return starts;
}

OggChain chainFrom(std::string bytes, double seconds) {
    OggChain chain;
    chain.songStarts = songStarts(bytes);
    chain.bytes = std::move(bytes);
    chain.seconds = seconds;
    return chain;
}

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
}

// A Vorbis comment header with these comments.
std::string vorbisComments(const std::vector<std::string>& comments) {
    // Packet type 3 and "vorbis", the vendor length and 10-byte vendor, the comment count, each
    // comment length-prefixed, then the framing bit. For the single comment "A=b": 7+4+10+4+4+3+1
    // = 33 bytes.
    std::string h = std::string("\x03vorbis", 7) + le32(10) + "velora-sim" +
                    le32(static_cast<std::uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        h += le32(static_cast<std::uint32_t>(c.size())) + c;
    }
    return h + '\x01';
}

// The Vorbis songs, the first one's comment header replaced by `comments`.
OggChain vorbisWithComments(const std::vector<std::string>& comments) {
    // songStarts[1] is the second song's first byte: only the first song is re-paged, and the rest
    // is appended as it is.
    const std::string first = vorbisChain().bytes.substr(0, vorbisChain().songStarts[1]);
    const std::string rest = vorbisChain().bytes.substr(vorbisChain().songStarts[1]);
    std::string bytes = repacked(first, [&](long packetNo, std::string& data) {
        // Packet 1 of a Vorbis stream is its comment header; packets 0 and 2 pass unchanged.
        if (packetNo == 1) {
            data = vorbisComments(comments);
        }
    });
    return chainFrom(bytes + rest, vorbisChain().seconds);
}

// A page of `serial` carrying 255 segments of 255 bytes: a packet that goes on.
std::string runOnPage(int serial, long pageNo, bool continued) {
    // 27 header bytes plus 255 lacing values of 255. A lacing value of 255 means the packet goes
    // on into the next segment, so no packet ends here: 282 header bytes plus 65025 body bytes
    // gives a 65307-byte page.
    std::string header = "OggS";
    header.push_back('\0');
    // Header type 0x01 marks a page that continues the previous page's packet.
    header.push_back(continued ? '\x01' : '\0');
    header += std::string(8, '\xFF');  // granule position -1: no packet ends here
    header += le32(static_cast<std::uint32_t>(serial));
    header += le32(static_cast<std::uint32_t>(pageNo));
    header += le32(0);  // the checksum, set below
    header.push_back(static_cast<char>(255));
    header += std::string(255, '\xFF');
    std::string body(255 * 255, '\x5A');
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(header.data());
    page.header_len = static_cast<long>(header.size());
    page.body = reinterpret_cast<unsigned char*>(body.data());
    page.body_len = static_cast<long>(body.size());
    // libogg computes the CRC with the checksum field zero and writes it into the header string,
    // which is why the field starts as zero.
    ogg_page_checksum_set(&page);
    return header + body;
}

OggChain endlessPacket() {
    const OggChain& opus = opusChain();
    // The first song up to its first page past a second, then the packet that runs on.
    std::string bytes;
    int serial = 0;
    long pageNo = 0;
    // Raw page fields: granule position at offset 6, serial at 14, page sequence at 18. The last
    // page kept supplies the serial and number that the run-on pages continue.
    for (const std::string& page : pagesOf(opus.bytes.substr(0, opus.songStarts[1]))) {
        bytes += page;
        std::int64_t granule = 0;
        std::memcpy(&granule, page.data() + 6, 8);
        std::memcpy(&serial, page.data() + 14, 4);
        std::memcpy(&pageNo, page.data() + 18, 4);
        // Opus granules count 48 kHz samples, so the loop stops after the first page ending past
        // one second, and the first song's later pages are left out.
        if (granule > 48000) {
            break;
        }
    }
    // 16 MiB / 65025 gives 258 whole pages, which carry 16,776,450 bytes of the one packet.
    const std::size_t pages = kEndlessPacketBytes / (255 * 255);
    for (std::size_t i = 0; i < pages; ++i) {
        bytes += runOnPage(serial, ++pageNo, i > 0);
    }
    bytes += opus.bytes.substr(opus.songStarts[1]);
    // Sent at about 1 MB/s: the run of pages takes its 16 s, the songs pass in a blink
    // (a listener's cushion bridges them).
    return chainFrom(std::move(bytes), 16.0 + kOggSongSeconds);
}

OggChain withSkeleton() {
    // A Skeleton track's beginning (its "fishead") before the Opus stream's, its
    // "fisbone" after every beginning, its end after that: as the Skeleton mapping lays
    // the first pages out.
    const OggChain& opus = opusChain();
    const std::vector<std::string> pages = pagesOf(opus.bytes);
    ogg_stream_state skeleton;
    ogg_stream_init(&skeleton, 0x5E1E);
    // Feeds one Skeleton packet and flushes it at once, so each packet lands on its own page and
    // can sit between Opus pages. The string is taken by value so its bytes stay alive through
    // ogg_stream_packetin.
    const auto packet = [&](std::string data, bool bos, bool eos, long no) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(data.data());
        p.bytes = static_cast<long>(data.size());
        p.b_o_s = bos ? 1 : 0;
        p.e_o_s = eos ? 1 : 0;
        p.granulepos = 0;
        p.packetno = no;
        ogg_stream_packetin(&skeleton, &p);
        ogg_page page;
        std::string out;
        while (ogg_stream_flush(&skeleton, &page) != 0) {
            out += pageBytes(page);
        }
        return out;
    };
    std::string head = "fishead";
    head.push_back('\0');
    // "fishead\0" is 8 bytes, plus 4 more, then zeros pad the packet to 64 bytes.
    head += std::string("\x03\0\0\0", 4) + std::string(64 - 12, '\0');
    std::string bone = "fisbone";
    bone.push_back('\0');
    bone += le32(44) + le32(2000) + le32(3) + std::string(8, '\0') + le32(48000) + le32(0) +
            std::string(8, '\0') + le32(0) + "Content-Type: audio/opus\r\n";
    std::string bytes = packet(head, true, false, 0);  // one at a time: in this order
    // pages[0] is the Opus beginning page, so the two beginning pages are adjacent and make a
    // single song start.
    bytes += pages[0];
    bytes += packet(bone, false, false, 1);
    // An empty packet with the end flag closes the Skeleton track.
    bytes += packet("", false, true, 2);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        bytes += pages[i];
    }
    ogg_stream_clear(&skeleton);
    return chainFrom(std::move(bytes), opus.seconds);
}

// One song of FLAC in Ogg through libFLAC's encoder.
void encodeFlacSong(double hz, const char* title, int serial, std::string& out) {
    // Each call appends a complete Ogg FLAC stream with its own serial to `out` through the write
    // callback; two calls with different serials make a chain of two songs.
    constexpr int kRate = 44100;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, kRate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_ogg_serial_number(encoder, serial);
    // With copy false, append_comment takes each entry's storage into the block, which is deleted
    // after the encoder is finished.
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& [key, value] :
         {std::pair<const char*, const char*>{"ARTIST", "Ogg Sanatci"}, {"TITLE", title}}) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key, value);
        FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
    }
    FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                          uint32_t, uint32_t, void* data) {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    FLAC__stream_encoder_init_ogg_stream(encoder, nullptr, write, nullptr, nullptr, nullptr, &out);
    // 2.5 s at 44100 Hz gives 110250 frames, so pcm holds 220500 samples, each value written twice
    // for identical left and right.
    const long frames = static_cast<long>(kOggSongSeconds * kRate);
    std::vector<FLAC__int32> pcm;
    for (long k = 0; k < frames; ++k) {
        // Half full scale: the peak is lrint(16383.5) = 16384.
        const auto v = static_cast<FLAC__int32>(
            std::lrint(0.5 * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(k) / kRate)));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    FLAC__stream_encoder_process_interleaved(encoder, pcm.data(), static_cast<uint32_t>(frames));
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    FLAC__metadata_object_delete(comments);
}

}  // namespace

const OggChain& flacChain() {
    // Two songs of 2.5 s give a 5 s loop.
    static const OggChain chain = [] {
        std::string bytes;
        encodeFlacSong(440.0, "Kayipsiz Bir", 3000, bytes);
        encodeFlacSong(660.0, "Kayipsiz Iki", 3001, bytes);
        return chainFrom(std::move(bytes), 2 * kOggSongSeconds);
    }();
    return chain;
}

const OggChain& skeletonChain() {
    static const OggChain chain = withSkeleton();
    return chain;
}

const OggChain& bigPictureChain() {
    // The picture value is 300*1024 = 307200 bytes, so the comment header spans many pages once
    // repacked.
    static const OggChain chain =
        vorbisWithComments({"ARTIST=Ogg Sanatci", "TITLE=Birinci Sarki",
                            "METADATA_BLOCK_PICTURE=" + std::string(300 * 1024, 'A')});
    return chain;
}

const OggChain& bigTitleChain() {
    // A TITLE value of 1048576 bytes.
    static const OggChain chain =
        vorbisWithComments({"ARTIST=Ogg Sanatci", "TITLE=" + std::string(1024 * 1024, 'T')});
    return chain;
}

const OggChain& endlessPacketChain() {
    static const OggChain chain = endlessPacket();
    return chain;
}

void addOggOddMounts(Server& server) {
    // Chain functions are passed uncalled, so nothing is encoded until a listener asks.
    addLazyOggMount(server, "/stream/ogg-flac", flacChain, "Diraz Velora Ogg FLAC", 700);
    addLazyOggMount(server, "/odd/ogg-skeleton", skeletonChain, "Skeleton first", 64);
    addLazyOggMount(server, "/odd/ogg-big-picture", bigPictureChain, "Big picture", 96);
    addLazyOggMount(server, "/odd/ogg-big-title", bigTitleChain, "Big title", 96);
    addLazyOggMount(server, "/odd/ogg-endless-packet", endlessPacketChain, "Endless packet", 64);
}

}  // namespace velora::sim
