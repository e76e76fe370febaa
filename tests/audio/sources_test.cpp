// What a station address may answer with besides a plain stream, played end to end
// through SDL's disk driver: playlists of every kind (their entries tried in order, one
// stream handle, a reconnect through the playlist again), and headers a server gets
// wrong that a player forgives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/engine_harness.h"
#include "support/heard_titles.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using test::firstSound;
using test::frequency;
using test::kRate;

using namespace std::chrono_literals;

// The metadata text of a title of the stream's own data.
std::string ownTitle(std::string_view title) {
    return std::string(1, kTitleTextMark) + std::string(title);
}

class SourcesTest : public test::EngineFixture<> {
protected:
    // Plays `path` for 1.4 s of sound and returns the frequency heard after its first
    // sound (0 when there was too little sound), with the titles heard meanwhile.
    struct Heard {
        double hz = 0;
        std::vector<std::string> titles;
    };
    Heard play(const std::string& path, bool aac) {
        Heard heard;
        const std::size_t before = m_output.frames();
        const StreamHandle h = open(path, aac);
        EXPECT_NE(h, kNoStream) << path << ": " << static_cast<int>(m_engine.lastError());
        if (h == kNoStream) {
            return heard;
        }
        const test::HeardTitles titles(m_engine, h);
        const std::vector<float> out = playUntil(h, before, kRate * 14 / 10);
        const std::size_t from = firstSound(out) + kRate / 10;
        const std::size_t window = kRate / 3;
        if (out.size() / 2 >= from + window) {
            heard.hz = frequency(out, from, window);
        }
        for (const auto& [text, at] : titles.titles()) {
            heard.titles.push_back(text);
        }
        return heard;
    }
};

TEST_F(SourcesTest, PlaylistsPlayTheirFirstEntryThatAnswers) {
    struct Case {
        const char* path;
        bool aac;
        double hz;
        bool titled;
    };
    const Case cases[] = {
        {"/list/pop.pls", false, 440.07, true},   // past a closed port and a 404
        {"/list/turku.m3u", false, 660.1, true},  // titles come with the stream named
        {"/list/caz.xspf", true, 549.9, true},     {"/list/pop-plain", false, 440.07, true},
        {"/list/lying.mp3", false, 440.07, true},  {"/list/relative.m3u", false, 660.1, true},
        {"/list/nested.m3u", false, 440.07, true}, {"/list/advert.pls", false, 880.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Heard heard = play(c.path, c.aac);
        EXPECT_NEAR(heard.hz, c.hz, 8.0);
        EXPECT_EQ(!heard.titles.empty(), c.titled);
    }
}

TEST_F(SourcesTest, AStreamNamedByAPlaylistReconnectsThroughThePlaylist) {
    // The stream breaks off every 1.5 s: each new connection asks the playlist again, and
    // the sound and the handle carry on.
    m_server.route("/test/drops.m3u", [](const sim::HttpRequest& request, sim::Connection& c) {
        c.respond(sim::Response::text(
            "http://" + request.header("Host") + "/stream/pop?drop=1.5&dropevery=1.5\n",
            "audio/x-mpegurl"));
    });
    const std::size_t before = m_output.frames();
    const StreamHandle h = m_engine.createMpegStream(m_server.url("/test/drops.m3u"), nullptr);
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    std::atomic<int> titles{0};
    m_engine.setMetaSync(h, [&](StreamHandle, const char*) { ++titles; });
    const std::vector<float> out =
        playUntil(h, before, 3 * kRate, [&] { return requestsFor("/test/drops.m3u") >= 2; });
    const std::size_t start = firstSound(out);
    ASSERT_GE(out.size() / 2, start + 3 * kRate) << "too little sound";
    EXPECT_NEAR(frequency(out, start + kRate / 10, kRate / 3), 440.07, 8.0);
    EXPECT_NEAR(frequency(out, start + 2 * kRate + kRate / 2, kRate / 3), 440.07, 8.0);
    EXPECT_GT(titles.load(), 0);
    EXPECT_GE(requestsFor("/test/drops.m3u"), 2u);
    EXPECT_EQ(requestsFor("/test/drops.m3u"), requestsFor("/stream/pop"));
}

TEST_F(SourcesTest, PlaylistsThatNameNothingPlayableFailWithAReason) {
    m_server.route("/test/refusing.pls", [](const sim::HttpRequest& request, sim::Connection& c) {
        const std::string origin = "http://" + request.header("Host");
        c.respond(sim::Response::text(
            "[playlist]\nFile1=" + origin + "/fault/refuse\nFile2=" + origin + "/no/such\n",
            "audio/x-scpls"));
    });
    struct Case {
        const char* path;
        Error error;
        bool texts;  // the connection texts of an answer reached the callback
    };
    const Case cases[] = {
        {"/list/loop.m3u", Error::Format, false},   // names itself: nested too deep
        {"/list/empty.pls", Error::Format, false},  // names nothing
        {"/test/refusing.pls", Error::Refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool gotTexts = false;
        const StreamHandle h = m_engine.createMpegStream(
            m_server.url(c.path),
            [&](const char* data, std::uint32_t) { gotTexts = data != nullptr; });
        EXPECT_EQ(h, kNoStream);
        EXPECT_EQ(m_engine.lastError(), c.error);
        EXPECT_EQ(gotTexts, c.texts);
    }
    // The self-naming list was asked for once per depth, no more.
    EXPECT_EQ(requestsFor("/list/loop.m3u"), 4u);
}

TEST_F(SourcesTest, OggChainsAndHlsSegmentsPlayWithTheirTitlesWhenHeard) {
    struct Case {
        const char* path;
        bool aac;
        std::size_t frames;  // heard before the checks
        double hz;           // half a second in
        double hzLater;      // 2.75 s in (0: not checked)
        bool icyText;        // the titles come as whole ICY texts (in a TXXX frame)
        const char* titles[2];
        double secondAt, secondWithin;  // seconds played when the second title is heard
    };
    constexpr const char* kSongs[2] = {"Ogg Sanatci - Birinci Sarki", "Ogg Sanatci - Ikinci Sarki"};
    // Playing HLS starts three target durations (4 s) before the end of the playlist: at
    // segment 0 of the four listed, "Parca 0" like segment 1; segments 2 and 3 are
    // "Parca 1".
    constexpr const char* kParts[2] = {"Hls Sanatci - Parca 0", "Hls Sanatci - Parca 1"};
    const std::size_t ogg = kRate * 32 / 10, hls = 3 * kRate;
    const Case cases[] = {
        // Asked for as AAC, as a station run asks first: the chain plays as what it is,
        // the second song after the chain's seam.
        {"/stream/ogg-vorbis", true, ogg, 440.0, 660.0, false, {kSongs[0], kSongs[1]}, 2.5, 0.25},
        {"/stream/ogg-opus", true, ogg, 440.0, 660.0, false, {kSongs[0], kSongs[1]}, 2.5, 0.25},
        // The 96 kbit/s variant: AAC in MPEG-TS.
        {"/hls/master.m3u8", true, hls, 549.9, 0, false, {kParts[0], kParts[1]}, 6.0, 0.3},
        {"/hls/adts/media.m3u8", true, hls, 549.9, 0, true, {kParts[0], kParts[1]}, 6.0, 0.3},
        {"/hls/mp3/media.m3u8", false, hls, 440.07, 0, false, {kParts[0], kParts[1]}, 6.0, 0.3},
        // AES-128, the IV from the sequence number.
        {"/hls/encrypted.m3u8", true, hls, 549.9, 0, false, {kParts[0], kParts[1]}, 6.0, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = m_output.frames();
        const StreamHandle h = open(c.path, c.aac);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        const test::HeardTitles titles(m_engine, h);
        const std::vector<float> out =
            playUntil(h, before, c.frames, [&] { return titles.count() >= 2; });

        const auto heard = titles.titles();
        ASSERT_EQ(heard.size(), 2u);
        const auto text = [&](const std::string& title) {
            return c.icyText ? "StreamTitle='" + title + "';" : ownTitle(title);
        };
        EXPECT_EQ(heard[0].first, text(c.titles[0]));
        EXPECT_NEAR(heard[0].second, 0.0, 0.25);
        EXPECT_EQ(heard[1].first, text(c.titles[1]));
        EXPECT_NEAR(heard[1].second, c.secondAt, c.secondWithin);
        const std::size_t start = firstSound(out);
        ASSERT_GE(out.size() / 2, start + c.frames) << "too little sound";
        EXPECT_NEAR(frequency(out, start + kRate / 2, kRate / 2), c.hz, 8.0);
        if (c.hzLater > 0) {
            EXPECT_NEAR(frequency(out, start + 2 * kRate + kRate * 3 / 4, kRate / 3), c.hzLater,
                        8.0);
        }
    }
    // The master playlist's variant closest to 192 kbit/s from below was the one played.
    EXPECT_GE(requestsFor("/hls/aac/media.m3u8"), 1u);
    EXPECT_EQ(requestsFor("/hls/hi/media.m3u8"), 0u);

    EXPECT_EQ(requestsFor("/hls/secret/key.bin"), 1u);  // fetched once for all segments
}

TEST_F(SourcesTest, OggOfOtherProducersAndHostileLayoutsPlays) {
    struct Case {
        const char* path;
        const char* firstTitle;  // the first one heard
        double titleAt;          // seconds played by then
    };
    const Case cases[] = {
        {"/stream/ogg-flac", "Ogg Sanatci - Kayipsiz Bir", 0.0},
        {"/odd/ogg-skeleton", "Ogg Sanatci - Birinci Sarki", 0.0},
        // The first song's comment header (300 KB, 1 MB) is skipped with its title: more
        // than the input a stream may take before its first sound, yet no reason to refuse.
        {"/odd/ogg-big-picture", "Ogg Sanatci - Ikinci Sarki", 2.5},
        {"/odd/ogg-big-title", "Ogg Sanatci - Ikinci Sarki", 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = m_output.frames();
        const StreamHandle h = m_engine.createAacStream(m_server.url(c.path), nullptr);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        const test::HeardTitles titles(m_engine, h);
        const std::vector<float> out =
            playUntil(h, before, kRate * 3, [&] { return titles.count() >= 1; });
        ASSERT_GE(out.size() / 2, firstSound(out) + kRate * 3) << "too little sound";
        // The first title heard, and when: 2.5 s means the first song played whole.
        const auto heard = titles.titles();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard[0].first, ownTitle(c.firstTitle));
        EXPECT_NEAR(heard[0].second, c.titleAt, 0.25);
        if (c.titleAt == 0.0) {
            // Three seconds in, the second song sounds as it should (660 Hz).
            EXPECT_NEAR(frequency(out, out.size() / 2 - kRate / 3, kRate / 4), 660.0, 8.0);
        }
    }
}

TEST_F(SourcesTest, OggSourceThatRestartsPlaysOnFromItsNewHeaders) {
    // The server goes away for longer than the cushion lasts, so the decoder is left
    // waiting on the old stream's last bytes when the new one (new serial, new headers)
    // is joined: those headers must reach the new decoder, not the old one.
    for (const char* path : {"/stream/ogg-vorbis?restart=1:9", "/stream/ogg-opus?restart=1:9"}) {
        SCOPED_TRACE(path);
        const std::size_t before = m_output.frames();
        const StreamHandle h = m_engine.createAacStream(m_server.url(path), nullptr);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        const std::vector<float> out = playUntil(h, before, kRate * 14);
        ASSERT_GE(out.size() / 2, firstSound(out) + kRate * 14) << "too little sound";
        // One of the fresh stream's songs near the end. Its songs change every 2.5 s,
        // wherever the join put them: of two quarter-second looks 0.75 s apart, at most
        // one can straddle a change, so the other hears a song whole.
        const auto song = [&](std::size_t fromEnd) {
            const double hz = frequency(out, out.size() / 2 - fromEnd, kRate / 4);
            return std::abs(hz - 440.0) < 8.0 || std::abs(hz - 660.0) < 8.0;
        };
        EXPECT_TRUE(song(kRate * 3 / 2) || song(kRate * 3 / 4));
    }
}

TEST_F(SourcesTest, OddHeadersPlay) {
    struct Case {
        const char* path;
        double hz;
        bool titled;
    };
    const Case cases[] = {
        {"/odd/metaint-negative", 440.07, false},
        {"/odd/metaint-text", 440.07, false},
        {"/odd/metaint-huge", 440.07, false},
        {"/odd/mpeg25-8k", 400.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Heard heard = play(c.path, false);
        EXPECT_NEAR(heard.hz, c.hz, 8.0);
        EXPECT_EQ(!heard.titles.empty(), c.titled);
    }
}

TEST_F(SourcesTest, AfterALongId3TagTheCushionFillsAsForAnyStream) {
    // The tag comes first at network speed, then the server's 4 s burst and live audio
    // until the server falls silent at 3 s (the connection held open): all of it stays in
    // the stream's buffer, as on a stream without the tag. Not played, so the buffer is
    // all that comes in less the little a waiting stream decodes ahead (0.1 s and a
    // chunk); a playing one keeps another second decoded, and takes the live audio in
    // batches, so its undecoded part comes and goes by more than a second.
    const StreamHandle h =
        m_engine.createMpegStream(m_server.url("/odd/id3-200k?pause=3:60"), nullptr);
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    const auto buffered = [&] {
        return m_engine.filePosition(h, FilePosition::Download) -
               m_engine.filePosition(h, FilePosition::Current);
    };
    constexpr std::uint32_t kSent = 64 * 1024 + 3 * 16000;  // the burst and 3 s at 128 kbit/s
    constexpr std::uint32_t kEnough = kSent - 8000;         // all but half a second
    test::waitUntil([&] { return buffered() >= kEnough; }, 20s);
    EXPECT_GE(buffered(), kEnough) << "less than 6.6 s of the 4.1 s burst and 3 s sent";
    m_engine.free(h);
}

}  // namespace
}  // namespace velora::audio
