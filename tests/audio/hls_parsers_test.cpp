// The parsers under HLS: playlists (variant choice, segments), the MPEG-TS demuxer and the
// ID3 frame reader, on the simulator's own segments, on segments ffmpeg made
// (fixtures/ffmpeg_*: a 1 kHz sine in MPEG-TS, each with the elementary stream ffmpeg
// itself takes out of it: `-c copy -f adts`, or `-f mp3` without Xing or ID3 header) and on
// hand-made damage.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/format/id3_frames.h"
#include "audio/format/ts_demuxer.h"
#include "audio/net/hls_playlist.h"
#include "audio/stream_engine.h"
#include "sim/audio_mounts.h"
#include "sim/hls_mounts.h"

namespace velora::audio {
namespace {

// The metadata text of a title of the stream's own data.
std::string ownTitle(std::string_view title) {
    return std::string(1, kTitleTextMark) + std::string(title);
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(HlsPlaylist, TheVariantClosestTo192KbitFromBelowElseTheLowest) {
    const auto choose = [](std::vector<long> bandwidths) {
        std::vector<hls::Variant> variants;
        for (const long b : bandwidths) {
            variants.push_back({"http://h/" + std::to_string(b), b});
        }
        const auto chosen = hls::chooseVariant(variants);
        return chosen ? chosen->bandwidth : -1L;
    };
    EXPECT_EQ(choose({320000, 48000, 96000, 192000, 128000}), 192000);
    EXPECT_EQ(choose({256000, 320000}), 256000);
    EXPECT_EQ(choose({0, 64000}), 64000);
    EXPECT_EQ(choose({}), -1);

    const auto variants = hls::variants(
        "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2,x\",BANDWIDTH=96000\nlow.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=oops\r\n/abs.m3u8\nnot-a-variant.m3u8\n",
        "http://h/a/master.m3u8");
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0].url, "http://h/a/low.m3u8");
    EXPECT_EQ(variants[0].bandwidth, 96000);
    EXPECT_EQ(variants[1].url, "http://h/abs.m3u8");
    EXPECT_EQ(variants[1].bandwidth, 0);
}

TEST(HlsPlaylist, MediaSegmentsCarryTheirSequenceDiscontinuityAndKey) {
    const auto media = hls::mediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:5.9,\na.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:6,title\nb.ts\nstray.ts\n#EXT-X-KEY:METHOD=NONE\n",
        "http://h/live/media.m3u8");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->targetSeconds, 6);
    ASSERT_EQ(media->segments.size(), 2u);
    EXPECT_EQ(media->segments[0].url, "http://h/live/a.ts");
    EXPECT_EQ(media->segments[0].sequence, 41u);
    EXPECT_FALSE(media->segments[0].discontinuity);
    EXPECT_EQ(media->segments[1].sequence, 42u);
    EXPECT_TRUE(media->segments[1].discontinuity);
    EXPECT_FALSE(media->encrypted);
    EXPECT_FALSE(media->ended);

    const auto locked = hls::mediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-ENDLIST\n",
        "http://h/");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->encrypted);
    EXPECT_TRUE(locked->ended);
    EXPECT_EQ(locked->targetSeconds, 1);  // a target of 0 would reload in a busy loop
    EXPECT_FALSE(hls::mediaPlaylist("#EXTM3U\nhttp://h/stream\n", "http://h/"));
}

TEST(HlsPlaylist, DurationsThatAreNoFiniteNumberCountAsNone) {
    // The target times the reloads (NaN would pass its clamp); a segment's duration gives
    // the bit rate estimate.
    for (const std::string bad : {"nan", "inf", "-inf", "INFINITY", "1e999"}) {
        SCOPED_TRACE(bad);
        const auto media = hls::mediaPlaylist(
            "#EXTM3U\n#EXT-X-TARGETDURATION:" + bad + "\n#EXTINF:" + bad + ",\na.aac\n",
            "http://h/");
        ASSERT_TRUE(media);
        EXPECT_EQ(media->targetSeconds, 1);
        ASSERT_EQ(media->segments.size(), 1u);
        EXPECT_EQ(media->segments[0].seconds, 0);
    }
}

struct Collected final : TsDemuxer::Sink {
    void onAudio(std::span<const std::uint8_t> b) override {
        audio.insert(audio.end(), b.begin(), b.end());
    }
    void onId3(std::span<const std::uint8_t> tag) override {
        titles.push_back(id3TitleText(tag).value_or("?"));
    }
    std::vector<std::uint8_t> audio;
    std::vector<std::string> titles;
};

TEST(TsDemuxer, GivesTheAudioAndTheTitleWhateverTheReadBoundaries) {
    const std::string segment = sim::hlsAacSegment(5);
    ASSERT_TRUE(TsDemuxer::looksLikeTs(bytes(segment)));
    const std::string_view tone = sim::toneAac().bytes;
    for (const std::size_t piece :
         {segment.size(), std::size_t{1}, std::size_t{187}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        Collected out;
        TsDemuxer demuxer;
        for (std::size_t at = 0; at < segment.size(); at += piece) {
            demuxer.feed(bytes(segment).subspan(at, std::min(piece, segment.size() - at)), out);
        }
        demuxer.flush(out);
        EXPECT_EQ(demuxer.audio(), TsDemuxer::Audio::Aac);
        EXPECT_EQ(std::string(out.audio.begin(), out.audio.end()), tone);
        EXPECT_EQ(out.titles, std::vector<std::string>{ownTitle("Hls Sanatci - Parca 2")});
    }
    // Another one follows on: its packets' counters continue this one's.
    const std::string next = sim::hlsAacSegment(6);
    EXPECT_EQ(static_cast<unsigned char>(next[3]) & 0x0F,
              (static_cast<unsigned char>(segment[3]) + 1) & 0x0F);  // the PAT's
    // Garbage between packets and a cut-off last packet: resynchronised, nothing invented.
    std::string damaged = "junk" + segment.substr(0, 1000) + "\x47zz" + segment.substr(1000);
    damaged.resize(damaged.size() - 100);
    Collected out;
    TsDemuxer demuxer;
    demuxer.feed(bytes(damaged), out);
    demuxer.flush(out);
    EXPECT_LT(out.audio.size(), tone.size());
    EXPECT_GT(out.audio.size(), tone.size() / 2);
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELORA_AUDIO_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TsDemuxer, GivesTheElementaryStreamOfSegmentsFfmpegMade) {
    struct Case {
        const char* ts;
        const char* elementary;
        TsDemuxer::Audio audio;
    };
    const Case cases[] = {
        // MPEG-2 audio (22050 Hz): stream type 4.
        {"ffmpeg_mp3.ts", "ffmpeg_mp3.mp3", TsDemuxer::Audio::Mpeg},
        // The second segment of `-f hls`: PES packets split across its packets, counters
        // going on from the first segment.
        {"ffmpeg_hls_segment1.ts", "ffmpeg_hls_segment1.adts", TsDemuxer::Audio::Aac},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ts);
        const std::string ts = fixture(c.ts);
        const std::string expected = fixture(c.elementary);
        ASSERT_FALSE(ts.empty());
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(TsDemuxer::looksLikeTs(bytes(ts)));
        for (const std::size_t piece : {ts.size(), std::size_t{100}}) {
            Collected out;
            TsDemuxer demuxer;
            for (std::size_t at = 0; at < ts.size(); at += piece) {
                demuxer.feed(bytes(ts).subspan(at, std::min(piece, ts.size() - at)), out);
            }
            demuxer.flush(out);
            EXPECT_EQ(demuxer.audio(), c.audio);
            EXPECT_EQ(std::string(out.audio.begin(), out.audio.end()), expected);
            EXPECT_TRUE(out.titles.empty());
        }
    }
}

std::string frame(const char* id, const std::string& body, bool syncsafe) {
    std::string f = id;
    const std::size_t n = body.size();
    for (const int shift : {21, 14, 7, 0}) {
        f.push_back(
            static_cast<char>(syncsafe ? (n >> shift) & 0x7F : (n >> (shift / 7 * 8)) & 0xFF));
    }
    return f + std::string(2, '\0') + body;
}

std::string tag(int version, const std::string& frames) {
    std::string t = "ID3" + std::string(1, static_cast<char>(version)) + std::string(2, '\0');
    for (const int shift : {21, 14, 7, 0}) {
        t.push_back(static_cast<char>((frames.size() >> shift) & 0x7F));
    }
    return t + frames;
}

TEST(Id3Frames, TitleFromTextFramesInAnyEncodingOrFromAnIcyText) {
    using namespace std::string_literals;
    struct Case {
        std::string tag;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {tag(4, frame("TPE1",
                      "\x03"
                      "Band",
                      true) +
                    frame("TIT2",
                          "\x03"
                          "Şarkı",
                          true)),
         ownTitle("Band - Şarkı")},
        {tag(3, frame("TIT2",
                      "\x00"
                      "Caf\xE9"s,
                      false)),
         ownTitle("Café")},
        {tag(3, frame("TIT2",
                      "\x01\xFF\xFE"
                      "A\0B\0"s,
                      false)),
         ownTitle("AB")},
        {tag(3, frame("TIT2", "\x02\x00\x41\xD8\x3D\xDE\x00"s, false)), ownTitle("A😀")},
        {tag(4, frame("TXXX",
                      "\x03"
                      "desc\0StreamTitle='X - Y';"s,
                      true)),
         "StreamTitle='X - Y';"},
        {tag(4, frame("PRIV", "owner\0StreamTitle='P';StreamUrl='';"s, true)),
         "StreamTitle='P';StreamUrl='';"},
        {tag(4, frame("TPE1",
                      "\x03"
                      "Band only",
                      true)),
         std::nullopt},
        // A frame that claims more than the tag holds ends the reading.
        {tag(4, frame("TIT2",
                      "\x03"
                      "ok",
                      true)
                        .substr(0, 7) +
                    "\x7F\x7F\x7F"
                    "xxxx"),
         std::nullopt},
        {tag(2, frame("TIT2",
                      "\x03"
                      "old",
                      true)),
         std::nullopt},
        {"not a tag", std::nullopt},
        // Data, not ICY text: quotes and ";" stay, control characters go.
        {tag(4, frame("TPE1", "\x03Inj';StreamTitle='Injected\r\n\x1B[2J"s, true) +
                    frame("TIT2", "\x03Song", true)),
         ownTitle("Inj';StreamTitle='Injected[2J - Song")},
        // Cut to kMaxId3Title bytes before a character that does not fit whole.
        {tag(4, frame("TIT2", "\x03" + std::string(kMaxId3Title - 1, 'a') + "ğğ", true)),
         ownTitle(std::string(kMaxId3Title - 1, 'a'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(id3TitleText(bytes(c.tag)), c.text);
    }
}

}  // namespace
}  // namespace velora::audio
