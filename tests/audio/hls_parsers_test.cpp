// The parsers under HLS: playlists (variant choice, segments), the MPEG-TS demuxer and the
// ID3 frame reader, on the simulator's own segments, on segments ffmpeg made
// (fixtures/ffmpeg_*: a 1 kHz sine in MPEG-TS, each with the elementary stream ffmpeg
// itself takes out of it: `-c copy -f adts`, or `-f mp3` without Xing or ID3 header) and on
// hand-made damage.

#include <gtest/gtest.h>

#include <cmath>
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
    // The leading kTitleTextMark sets a title taken from the stream's own ID3 frames apart from
    // ICY text, which id3TitleText hands back unmarked (see the TXXX and PRIV cases below).
    return std::string(1, kTitleTextMark) + std::string(title);
}

// A view over the string's own bytes, not a copy, so it is valid only while `s` lives and is
// unchanged.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Ranking puts the rates at or under 192000 first, nearest first, then the rates above it in
// rising order.
TEST(HlsPlaylist, VariantsTriedFromTheClosestTo192KbitFromBelowThenUpwards) {
    // Each variant gets a URL made from its rate, so the returned list of rates shows the
    // ranking's order directly.
    const auto ranked = [](std::vector<long> bandwidths) {
        std::vector<hls::Variant> variants;
        for (const long b : bandwidths) {
            variants.push_back({"http://h/" + std::to_string(b), b});
        }
        std::vector<long> order;
        for (const hls::Variant& v : hls::rankVariants(variants)) {
            order.push_back(v.bandwidth);
        }
        return order;
    };
    // Trace: 192000 is the closest from below, then 128000, 96000 and 48000 going down, and only
    // then 320000, the one above.
    EXPECT_EQ(ranked({320000, 48000, 96000, 192000, 128000}),
              (std::vector<long>{192000, 128000, 96000, 48000, 320000}));
    // An unknown rate of 0 counts as below 192000 and so comes after 64000, but before 256000 and
    // 320000, the rates above.
    EXPECT_EQ(ranked({256000, 0, 320000, 64000}), (std::vector<long>{64000, 0, 256000, 320000}));
    EXPECT_EQ(ranked({}), std::vector<long>{});
    // Neither rate is under 192000, so the lower one above it, 256000, is chosen.
    EXPECT_EQ(hls::chooseVariant({{"http://h/a", 256000}, {"http://h/b", 320000}})->url,
              "http://h/a");

    // Relative URIs resolve against the master's directory and "/abs.m3u8" against its host; a URI
    // line with no STREAM-INF before it is no variant, and a CRLF ending still splits lines.
    const auto variants = hls::variants(
        "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2,x\",BANDWIDTH=96000\nlow.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=oops\r\n/abs.m3u8\nnot-a-variant.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=-5\nneg.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=99999999999999999999999\nhuge.m3u8\n",
        "http://h/a/master.m3u8");
    // Four variants, not five: not-a-variant.m3u8 follows a URI line rather than a STREAM-INF, so
    // it is skipped.
    ASSERT_EQ(variants.size(), 4u);
    EXPECT_EQ(variants[0].url, "http://h/a/low.m3u8");
    EXPECT_EQ(variants[0].bandwidth, 96000);
    EXPECT_EQ(variants[1].url, "http://h/abs.m3u8");
    // A BANDWIDTH that is not a number, is negative or overflows is stored as 0, the unknown rate
    // that ranking places last among the low ones.
    EXPECT_EQ(variants[1].bandwidth, 0);
    EXPECT_EQ(variants[2].bandwidth, 0);
    EXPECT_EQ(variants[3].bandwidth, 0);
}

// Sequence numbers count up from MEDIA-SEQUENCE, one per EXTINF segment; stray.ts has no EXTINF
// and is no segment, which is why 42 goes to b.ts and 43 to c.ts.
TEST(HlsPlaylist, MediaSegmentsCarryTheirSequenceDiscontinuityKeyAndInitSection) {
    const auto media = hls::mediaPlaylist(
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:5.9,\na.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:6,title\nb.ts\nstray.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x0102\n#EXTINF:6,\nc.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"/k2\"\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:6,\nd.m4s\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k3\"\n#EXTINF:6,\ne.ts\n"
        "#EXT-X-KEY:METHOD=NONE\n#EXT-X-BYTERANGE:1000@0\n#EXTINF:6,\nf.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n#EXTINF:6,\ng.ts\n",
        "http://h/live/media.m3u8");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->targetSeconds, 6);
    EXPECT_FALSE(media->ended);
    using Method = hls::Key::Method;
    struct Expected {
        const char* url;
        std::uint64_t sequence;
        bool discontinuity;
        Method method;
        const char* initUrl;
        bool partial;
    };
    // A KEY lasts until the next KEY, a MAP outlives KEY:NONE, SAMPLE-AES and an IV that is not
    // hex both give Unsupported, and BYTERANGE marks f.m4s partial.
    const Expected expected[] = {
        {"http://h/live/a.ts", 41, false, Method::None, "", false},
        {"http://h/live/b.ts", 42, true, Method::None, "", false},
        {"http://h/live/c.ts", 43, false, Method::Aes128, "", false},
        {"http://h/live/d.m4s", 44, false, Method::Aes128, "http://h/live/init.mp4", false},
        {"http://h/live/e.ts", 45, false, Method::Unsupported, "http://h/live/init.mp4", false},
        {"http://h/live/f.m4s", 46, false, Method::None, "http://h/live/init.mp4", true},
        {"http://h/live/g.ts", 47, false, Method::Unsupported, "http://h/live/init.mp4", false},
    };
    ASSERT_EQ(media->segments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const hls::Segment& s = media->segments[i];
        EXPECT_EQ(s.url, expected[i].url);
        EXPECT_EQ(s.sequence, expected[i].sequence);
        EXPECT_EQ(s.discontinuity, expected[i].discontinuity);
        EXPECT_EQ(s.key.method, expected[i].method);
        EXPECT_EQ(s.initUrl, expected[i].initUrl);
        EXPECT_EQ(s.partial, expected[i].partial);
    }
    // The IV as a 128-bit number, right-aligned; without one the sequence number is used.
    ASSERT_TRUE(media->segments[2].key.iv);
    // The IV 0x0102 is two bytes, so it lands in the last two of the sixteen.
    EXPECT_EQ((*media->segments[2].key.iv)[14], 0x01);
    EXPECT_EQ((*media->segments[2].key.iv)[15], 0x02);
    EXPECT_EQ(media->segments[2].key.url, "http://h/live/k.bin");
    EXPECT_FALSE(media->segments[3].key.iv);
    // A key URI with a leading slash resolves against the host, not the playlist's directory.
    EXPECT_EQ(media->segments[3].key.url, "http://h/k2");

    const auto ended =
        hls::mediaPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXT-X-ENDLIST\n", "http://h/");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->ended);
    EXPECT_EQ(ended->targetSeconds, 1);  // a target of 0 would reload in a busy loop
    // A bare URL with no media tags gives no media playlist at all.
    EXPECT_FALSE(hls::mediaPlaylist("#EXTM3U\nhttp://h/stream\n", "http://h/"));
}

// A live window of hours (a station's rewind) read as it arrives, in any chunks: the
// newest segments are the ones kept, and the numbering wraps at 2^64.
TEST(HlsPlaylist, ALongWindowKeepsItsNewestSegmentsInAnyChunking) {
    // In 64-bit arithmetic the last listed number is kFirst + 2999, which comes out as 1999.
    constexpr std::uint64_t kFirst = ~std::uint64_t{0} - 999;  // wraps 1,000 segments in
    constexpr std::size_t kListed = 3000;
    std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(kFirst) + "\n";
    // One tag line three times the line limit: the parse must get past it and still find every
    // segment line that follows.
    text += "#EXT-X-PROGRAM-DATE-TIME:" + std::string(3 * hls::kMaxLineBytes, 'x') + "\n";
    for (std::size_t i = 0; i < kListed; ++i) {
        // CRLF endings, so a 7-byte piece can end between the CR and the LF.
        text += "#EXTINF:6.0,\nseg-" + std::to_string(i) + ".ts\r\n";
    }
    // The whole text at once, pieces of 7 bytes that cut through tags and line ends, and pieces of
    // 4096 must all give the same result.
    for (const std::size_t piece : {text.size(), std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        hls::PlaylistParser parser("http://h/live/media.m3u8");
        for (std::size_t at = 0; at < text.size(); at += piece) {
            parser.feed(std::string_view(text).substr(at, piece));
        }
        parser.finish();
        const auto media = parser.media();
        ASSERT_TRUE(media);
        // Only kMaxSegments are kept, the newest, so the first kept is seg-(3000 - kMaxSegments).
        ASSERT_EQ(media->segments.size(), hls::kMaxSegments);
        EXPECT_EQ(media->segments.front().url,
                  "http://h/live/seg-" + std::to_string(kListed - hls::kMaxSegments) + ".ts");
        EXPECT_EQ(media->segments.back().url,
                  "http://h/live/seg-" + std::to_string(kListed - 1) + ".ts");
        EXPECT_EQ(media->segments.back().sequence, kFirst + (kListed - 1));  // past the wrap
    }
}

// The comparison works on the wrapped difference: kMax is one step before 0, and kMax - 3 is six
// steps before 2; equal numbers are not before each other.
TEST(HlsPlaylist, SequenceNumbersComparedModuloTheirWidth) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    struct Case {
        std::uint64_t a, b;
        bool before;
    };
    const Case cases[] = {{1, 2, true},         {2, 1, false},        {5, 5, false},
                          {kMax, 0, true},      {0, kMax, false},     {kMax - 3, 2, true},
                          {2, kMax - 3, false}, {0, 1ULL << 62, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(hls::isBefore(c.a, c.b), c.before);
    }
}

// Zero, negative and NaN give 0 (unknown); a positive rate is raised to at least 8000 and held to
// at most 1000000.
TEST(HlsPlaylist, DeclaredRatesAreBoundedToWhatAudioCanBe) {
    struct Case {
        double declared;
        long bounded;
    };
    const Case cases[] = {{0, 0},
                          {-2147483648.0, 0},
                          {std::nan(""), 0},
                          {1, 8000},
                          {66000, 66000},
                          {5000000, 1000000},
                          {2500000000.0, 1000000},
                          {9223372036854775807.0, 1000000},
                          {1e300 * 1e300, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(hls::boundedBitrate(c.declared), c.bounded);
    }
}

// "1e999" is beyond the range of a double and is refused like the spellings of infinity and NaN.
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

// Gathers every audio byte in order and one entry per ID3 tag; a tag with no title gives "?", so
// it still counts in the list.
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

// Pieces of 1 and 187 bytes, one short of the 188-byte TS packet, make every packet span reads.
TEST(TsDemuxer, GivesTheAudioAndTheTitleWhateverTheReadBoundaries) {
    const std::string segment = sim::hlsAacSegment(5);
    ASSERT_TRUE(TsDemuxer::looksLikeTs(bytes(segment)));
    // The demuxer must give back this exact ADTS stream, byte for byte, whatever the read
    // boundaries.
    const std::string_view tone = sim::toneAac().bytes;
    for (const std::size_t piece :
         {segment.size(), std::size_t{1}, std::size_t{187}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        Collected out;
        TsDemuxer demuxer;
        for (std::size_t at = 0; at < segment.size(); at += piece) {
            // The last piece is clamped to what is left, so subspan never reaches past the end.
            demuxer.feed(bytes(segment).subspan(at, std::min(piece, segment.size() - at)), out);
        }
        // flush comes after every byte is fed, and the checks are made only after it.
        demuxer.flush(out);
        EXPECT_EQ(demuxer.audio(), TsDemuxer::Audio::Aac);
        EXPECT_EQ(std::string(out.audio.begin(), out.audio.end()), tone);
        EXPECT_EQ(out.titles, std::vector<std::string>{ownTitle("Hls Sanatci - Parca 2")});
    }
    // Another one follows on: its packets' counters continue this one's.
    const std::string next = sim::hlsAacSegment(6);
    // The low four bits of a TS header's fourth byte are the continuity counter, which wraps at
    // 16.
    EXPECT_EQ(static_cast<unsigned char>(next[3]) & 0x0F,
              (static_cast<unsigned char>(segment[3]) + 1) & 0x0F);  // the PAT's
    // Garbage between packets and a cut-off last packet: resynchronised, nothing invented.
    std::string damaged = "junk" + segment.substr(0, 1000) + "\x47zz" + segment.substr(1000);
    // Dropping the last 100 bytes tears the final packet.
    damaged.resize(damaged.size() - 100);
    Collected out;
    TsDemuxer demuxer;
    demuxer.feed(bytes(damaged), out);
    demuxer.flush(out);
    // Less than the whole tone, since torn and skipped packets lose audio, but more than half,
    // since the reader resynchronises after the junk.
    EXPECT_LT(out.audio.size(), tone.size());
    EXPECT_GT(out.audio.size(), tone.size() / 2);
}

// A missing file opens a failed stream and gives an empty string, which the tests below assert
// against.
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
        // Whole, and in pieces of 100 bytes, so each 188-byte packet is split across two or three
        // feeds.
        for (const std::size_t piece : {ts.size(), std::size_t{100}}) {
            Collected out;
            TsDemuxer demuxer;
            for (std::size_t at = 0; at < ts.size(); at += piece) {
                demuxer.feed(bytes(ts).subspan(at, std::min(piece, ts.size() - at)), out);
            }
            demuxer.flush(out);
            EXPECT_EQ(demuxer.audio(), c.audio);
            EXPECT_EQ(std::string(out.audio.begin(), out.audio.end()), expected);
            // These ffmpeg segments hold no ID3, so no title may come out.
            EXPECT_TRUE(out.titles.empty());
        }
    }
}

// Builds an ID3v2 frame: four id bytes, four size bytes, two zero flag bytes, the body; a syncsafe
// size keeps 7 bits a byte, a plain one 8, because shift / 7 * 8 turns 21, 14, 7, 0 into 24, 16,
// 8, 0. For 200 bytes: syncsafe 00 00 01 48, plain 00 00 00 C8.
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
    // "ID3", the major version, then zero for the revision and the flags byte, then the syncsafe
    // size of the frames.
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
    // Artist and title are joined with " - "; ISO-8859-1, UTF-16 with a BOM and UTF-16BE with a
    // surrogate pair all come out as UTF-8; TXXX and PRIV give their ICY text unmarked; an artist
    // alone and a version 2 tag give nothing.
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
        // The tag itself is the trace, so a failing case shows its bytes.
        EXPECT_EQ(id3TitleText(bytes(c.tag)), c.text);
    }
}

}  // namespace
}  // namespace velora::audio
