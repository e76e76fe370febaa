/*
 * Encodes two sine tones as a chain of logical Ogg streams, one per song, each with its own serial
 * and ARTIST/TITLE comments, in either Vorbis or Opus. chainOf records the byte offset where each
 * song begins. Each chain is built once, on first use, through a function-local static.
 * addLazyOggMount waits for a route's first request before building its chain, then serves it as
 * an Icecast-style audio mount that uses the song offsets as start points.
 */
#include "sim/ogg_mounts.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace velora::sim {

namespace {

struct Song {
    double hz;
    const char* artist;
    const char* title;
};
constexpr Song kSongs[] = {{440.0, "Ogg Sanatci", "Birinci Sarki"},
                           {660.0, "Ogg Sanatci", "Ikinci Sarki"}};

float tone(double hz, int rate, long k) {
    // A sine at half amplitude; sample k of a tone of `hz` at `rate` samples per second.
    return static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(k) / rate));
}

void appendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header),
               static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

// One logical stream of Vorbis: headers (with the song's comments), then the tone.
void encodeVorbisSong(const Song& song, int serial, std::string& out) {
    constexpr int kRate = 44100;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 2, kRate, 0.2f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ARTIST", song.artist);
    vorbis_comment_add_tag(&comment, "TITLE", song.title);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &codebooks);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing right after the three header packets puts them on pages of their own, so the audio
    // begins on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }
    // Song length in sample frames per channel: kOggSongSeconds × 44 100.
    const long frames = static_cast<long>(kOggSongSeconds * kRate);
    const auto drain = [&] {
        ogg_packet packet;
        // Takes every block the analyser has ready, encodes it, and pages out what is complete.
        // pageout emits only full pages; the rest waits for more packets or the final flush.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                }
            }
        }
    };
    for (long at = 0; at < frames; at += 1024) {
        const int n = static_cast<int>(std::min<long>(1024, frames - at));
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int i = 0; i < n; ++i) {
            // The same sample goes to both channels.
            buffer[0][i] = buffer[1][i] = tone(song.hz, kRate, at + i);
        }
        vorbis_analysis_wrote(&dsp, n);
        drain();
    }
    // Writing 0 frames marks the end of input so the last blocks come out; the flush after that
    // emits the final partial page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

// Little-endian, as the OpusHead and OpusTags fields are laid out. For example, 48000 (0xBB80)
// becomes 80 BB 00 00.
void putLe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// One logical stream of Opus: OpusHead, OpusTags with the song's comments, the tone in
// 20 ms packets.
void encodeOpusSong(const Song& song, int serial, std::string& out) {
    constexpr int kRate = 48000;
    constexpr int kFrame = 960;
    int err = 0;
    std::unique_ptr<OpusEncoder, void (*)(OpusEncoder*)> encoder(
        opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &err), opus_encoder_destroy);
    opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(64000));
    opus_int32 preSkip = 0;
    // The encoder's lookahead becomes the pre-skip. It is written into OpusHead and added to the
    // samples encoded and to the final granule.
    opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&preSkip));

    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_page page;
    std::int64_t packetNo = 0;
    // Each call numbers the packet in order. With flush true the packet ends its page at once;
    // otherwise pages come out only when full.
    const auto add = [&](std::string& data, bool bos, bool eos, std::int64_t granule, bool flush) {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(data.data());
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = bos ? 1 : 0;
        packet.e_o_s = eos ? 1 : 0;
        packet.granulepos = granule;
        packet.packetno = packetNo++;
        ogg_stream_packetin(&stream, &packet);
        while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) !=
               0) {
            appendPage(out, page);
        }
    };
    std::string head = "OpusHead";
    head.push_back(1);  // version
    head.push_back(2);  // channels
    putLe(head, static_cast<std::uint32_t>(preSkip), 2);
    putLe(head, kRate, 4);
    putLe(head, 0, 2);  // output gain
    head.push_back(0);  // channel mapping family
    // OpusHead comes first, carrying the beginning-of-stream flag and granule 0, and is flushed
    // onto a page of its own, as is OpusTags after it.
    add(head, true, false, 0, true);
    std::string tags = "OpusTags";
    const std::string vendor = "velora-sim";
    putLe(tags, static_cast<std::uint32_t>(vendor.size()), 4);
    tags += vendor;
    putLe(tags, 2, 4);
    for (const std::string& c :
         {std::string("ARTIST=") + song.artist, std::string("TITLE=") + song.title}) {
        putLe(tags, static_cast<std::uint32_t>(c.size()), 4);
        tags += c;
    }
    add(tags, false, false, 0, true);

    // As encoders do: the song and the encoder's lookahead, in whole frames (zeros after
    // the song's end), the last packet's granule position naming where the song ends.
    const long frames = static_cast<long>(kOggSongSeconds * kRate);
    std::vector<opus_int16> pcm(2 * kFrame);
    std::string packet(4000, '\0');
    // Runs over frames + preSkip rounded up to whole 960-sample frames. For example, with 240 000
    // frames and a lookahead of 312, that is 251 packets.
    for (long at = 0; at < frames + preSkip; at += kFrame) {
        for (int i = 0; i < kFrame; ++i) {
            const auto v =
                at + i < frames
                    ? static_cast<opus_int16>(std::lrint(tone(song.hz, kRate, at + i) * 32767))
                    : opus_int16{0};
            pcm[2 * static_cast<std::size_t>(i)] = pcm[2 * static_cast<std::size_t>(i) + 1] = v;
        }
        const int n = opus_encode(encoder.get(), pcm.data(), kFrame,
                                  reinterpret_cast<unsigned char*>(packet.data()), 4000);
        // A negative result from opus_encode leaves an empty packet.
        std::string data = packet.substr(0, static_cast<std::size_t>(std::max(n, 0)));
        const bool last = at + kFrame >= frames + preSkip;
        // Each packet's granule counts 48 kHz samples to its end, so the first is 960. The last
        // carries eos, is flushed, and names preSkip + frames, which is short of its padded end.
        add(data, false, last, last ? preSkip + frames : at + kFrame, last);
    }
    ogg_stream_clear(&stream);
}

// Offsets are taken before each song is appended; serials run up from firstSerial, one per song.
OggChain chainOf(void (*encode)(const Song&, int, std::string&), int firstSerial) {
    OggChain chain;
    for (const Song& song : kSongs) {
        chain.songStarts.push_back(chain.bytes.size());
        encode(song, firstSerial++, chain.bytes);
    }
    // Total duration is kOggSongSeconds × 2 songs.
    chain.seconds = kOggSongSeconds * std::size(kSongs);
    return chain;
}

}  // namespace

void addLazyOggMount(Server& server, const std::string& path, const OggChain& (*chain)(),
                     const char* name, int kbps) {
    struct Lazy {
        std::once_flag once;
        Handler handler;
    };
    // `lazy` is shared by every connection to this route. chain() is called and the handler built
    // only on the first request, and concurrent requests wait for it.
    server.route(path, [lazy = std::make_shared<Lazy>(), chain, name, kbps](
                           const HttpRequest& request, Connection& conn) {
        std::call_once(lazy->once, [&] {
            const OggChain& c = chain();
            AudioMount mount;
            mount.style = AudioMount::Style::Icecast;
            mount.fixture = {c.bytes, c.seconds, "audio/ogg", kbps};
            mount.name = name;
            mount.metaInterval = 0;  // Icecast sends no ICY metadata with Ogg
            // Start points are the byte offsets where each logical stream begins.
            mount.startPoints = c.songStarts;
            lazy->handler = audioMountHandler(std::move(mount));
        });
        lazy->handler(request, conn);
    });
}

const OggChain& vorbisChain() {
    // A function-local static, initialised once even across threads. Vorbis songs get serials 1000
    // and 1001; the Opus songs in opusChain get 2000 and 2001.
    static const OggChain chain = chainOf(encodeVorbisSong, 1000);
    return chain;
}

const OggChain& opusChain() {
    static const OggChain chain = chainOf(encodeOpusSong, 2000);
    return chain;
}

void addOggMounts(Server& server) {
    addLazyOggMount(server, "/stream/ogg-vorbis", vorbisChain, "Diraz Velora Ogg Vorbis", 96);
    addLazyOggMount(server, "/stream/ogg-opus", opusChain, "Diraz Velora Ogg Opus", 64);
}

}  // namespace velora::sim
