// The engine end to end: the simulator's mounts played through SDL's disk driver, and the
// sound that came out checked for its tone, level and continuity.

#include "audio/engine/engine.h"

#include <SDL_hints.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine_harness.h"
#include "audio/output/output.h"
#include "sim/audio_mounts.h"
#include "sim/certificates.h"
#include "sim/format_change_mounts.h"
#include "sim/tls_front.h"
#include "support/heard_titles.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::firstSound;
using test::frequency;
using test::kRate;
using test::rms;
using test::waitUntil;

constexpr double kToneRms = 0.5 / std::sqrt(2.0);  // the fixtures' sine at amplitude 0.5

// One test process = one engine writing to its own disk file.
using EngineTest = test::EngineFixture<>;

TEST(EngineInit, FailsWithACodeWithoutAUsableDevice) {
    // SDL never falls back to a silent driver by itself; neither do we.
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Engine engine;
    EXPECT_FALSE(engine.init());
    EXPECT_EQ(engine.lastError(), Error::NoDevice);
    EXPECT_EQ(engine.createMpegStream("http://127.0.0.1:1/", nullptr), kNoStream);
    EXPECT_EQ(engine.lastError(), Error::NotInitialised);

    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine working;
    EXPECT_TRUE(working.init());
    EXPECT_EQ(working.lastError(), Error::None);
    EXPECT_FALSE(working.init());
    EXPECT_EQ(working.lastError(), Error::AlreadyInitialised);
}

TEST_F(EngineTest, MountsComeOutAtTheirToneLevelAndPan) {
    struct Case {
        const char* path;
        bool aac;
        double hz;
        int volume, pan;
        double left, right;  // expected RMS per channel
        int rate, channels;
    };
    const Case cases[] = {
        {"/stream/pop", false, 440.07, 100, 0, kToneRms, kToneRms, 44100, 2},
        {"/stream/caz", true, 549.9, 50, -100, kToneRms / 2, 0, 48000, 2},
        {"/stream/turku", false, 660.1, 100, 50, kToneRms / 2, kToneRms, 22050, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const StreamHandle h = open(c.path, c.aac);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        ChannelInfo info;
        ASSERT_TRUE(m_engine.channelInfo(h, info));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        const std::size_t before = output().size() / 2;
        m_engine.setVolume(h, c.volume, c.pan);
        m_engine.play(h);
        const std::size_t window = kRate / 2;
        const auto played = heardFor(before, kRate / 10 + window);
        m_engine.free(h);
        std::this_thread::sleep_for(100ms);  // let the freed stream leave the mixer

        const auto out = output();
        const std::size_t start = before + firstSound(played);
        ASSERT_GE(out.size() / 2, start + kRate / 10 + window) << "too little sound";
        const std::size_t from = start + kRate / 10;
        EXPECT_NEAR(frequency(out, from, window), c.hz, 4.0);
        EXPECT_NEAR(rms(out, from, window, 0), c.left, 0.03);
        EXPECT_NEAR(rms(out, from, window, 1), c.right, 0.03);
    }
}

TEST_F(EngineTest, NamingTheOutputStreamKeepsWhatPlaysInTheMixer) {
    const StreamHandle h = open("/stream/pop");
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    m_engine.play(h);
    // The device opens anew under the name (the disk driver starts its file again), and
    // the stream goes on sounding in it.
    m_engine.setStreamName("Pop FM");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME), "Pop FM");
    const auto level = [&] {
        const auto out = output();
        const std::size_t start = firstSound(out);
        return out.size() / 2 >= start + kRate / 4 ? rms(out, start + kRate / 8, kRate / 8, 0)
                                                   : -1.0;
    };
    double heard = -1.0;
    waitUntil([&] { return (heard = level()) >= 0; }, 30s, 50ms);
    EXPECT_NEAR(heard, kToneRms, 0.03);
    m_engine.free(h);
}

TEST(EngineStart, ANameGivenBeforeInitNamesTheFirstDevice) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "");
    Engine engine;
    engine.setStreamName("Jazz FM");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME), "");  // nothing open yet
    ASSERT_TRUE(engine.init()) << static_cast<int>(engine.lastError());
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME), "Jazz FM");
}

TEST(OutputPeriod, LongOnlyForLiveStreamsAndNeverChangedAfterSomethingPlayed) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    MixerChannel file(44100, 441);  // both outlive the output they are attached to
    MixerChannel live(44100, 441);
    live.live = true;
    const auto output = Output::open(44100);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->periodFrames(), Output::kLivePeriodFrames) << "a station is what comes";
    ASSERT_TRUE(output->attach(&live));
    EXPECT_EQ(output->periodFrames(), Output::kLivePeriodFrames) << "a live stream about to play";
    ASSERT_TRUE(output->attach(&file));
    EXPECT_EQ(output->periodFrames(), Output::kPeriodFrames) << "a file beside it";
    file.wantsDevice = false;
    output->update();
    EXPECT_EQ(output->periodFrames(), Output::kLivePeriodFrames) << "the file let it go";

    // Once the live stream has been heard, a file joining it changes nothing.
    const std::vector<float> sound(2 * 44100, 0.25f);
    live.ring.write(sound.data(), 44100);
    live.playing = true;
    ASSERT_TRUE(waitUntil([&] { return live.ring.read() > 0; }, 10s));
    file.wantsDevice = true;
    output->update();
    EXPECT_EQ(output->periodFrames(), Output::kLivePeriodFrames) << "changed after sound";
    output->detach(&file);
    output->detach(&live);
}

TEST(Mixer, ScalesSumsAndClampsEverySampleAsTheDeviceHearsIt) {
    // Samples beyond full scale and both signs of zero, in a pattern whose length is
    // prime, so that every sample meets every place in the mixer's blocks and in a
    // stereo frame. A second channel, when there is one, plays a constant.
    const std::vector<float> pattern = {1.5f, -2.0f, 0.25f, -0.0f, 0.999f, -1.0f,
                                        3.0f, 0.0f,  -0.3f, 1.0f,  -1.25f};
    struct Case {
        int volume;
        int pan;
        float other;  // the second channel's constant; 0: none
    };
    for (const Case c : {Case{100, 0, 0.0f}, Case{50, -50, 0.0f}, Case{100, 0, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan << " " << c.other);
        const test::DiskOutput disk("mixer");
        constexpr std::size_t kFrames = 3 * 44100;
        MixerChannel one(kFrames, 441);  // outlive the output they are attached to
        MixerChannel two(kFrames, 441);
        std::vector<float> in(2 * kFrames);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = pattern[i % pattern.size()];
        }
        one.ring.write(in.data(), kFrames);
        one.volume = c.volume;
        one.pan = c.pan;
        const std::vector<float> constant(2 * kFrames, c.other);
        two.ring.write(constant.data(), kFrames);
        const auto output = Output::open(44100);
        ASSERT_TRUE(output);
        ASSERT_TRUE(output->attach(&one));
        if (c.other != 0.0f) {
            two.playing = true;
            ASSERT_TRUE(output->attach(&two));
        }
        one.playing = true;
        ASSERT_TRUE(waitUntil([&] { return one.ring.read() >= kFrames * 2 / 3; }, 20s));
        output->detach(&one);
        output->detach(&two);
        const std::vector<float> out = disk.samples();

        // Past two device periods of the channel, where both channels play without a
        // fade, every sample is the pattern's at its gain, summed and clamped. Where the
        // channel began in what the device wrote is found by its first frames there.
        const float left = static_cast<float>(c.volume) / 100.0f *
                           (c.pan > 0 ? 1.0f - static_cast<float>(c.pan) / 100.0f : 1.0f);
        const float right = static_cast<float>(c.volume) / 100.0f *
                            (c.pan < 0 ? 1.0f + static_cast<float>(c.pan) / 100.0f : 1.0f);
        const auto want = [&](std::size_t sample) {
            const float v = in[sample] * (sample % 2 == 0 ? left : right);
            return std::clamp(c.other != 0.0f ? v + c.other : v, -1.0f, 1.0f);
        };
        const std::size_t from = 2 * Output::kLivePeriodFrames;
        const std::size_t to = kFrames / 2;
        std::size_t start = 0;
        const auto matches = [&](std::size_t at, std::size_t samples) {
            for (std::size_t i = 0; i < samples; ++i) {
                if (out[2 * (at + from) + i] != want(2 * from + i)) {
                    return false;
                }
            }
            return true;
        };
        while (2 * (start + to) <= out.size() && !matches(start, 2 * pattern.size())) {
            ++start;
        }
        ASSERT_LE(2 * (start + to), out.size()) << "the channel's frames never came out";
        for (std::size_t i = 2 * from; i < 2 * to; ++i) {
            const float heard = out[2 * start + i];
            ASSERT_EQ(heard, want(i)) << "sample " << i;
            ASSERT_EQ(std::signbit(heard), std::signbit(want(i))) << "sample " << i;
        }
    }
}

TEST_F(EngineTest, StreamTagsAndConnectionTexts) {
    // Reached through a redirect: the texts are those of the answer that streams.
    const std::string target = m_server.url("/stream/pop");
    m_server.route("/moved", [target](const sim::HttpRequest&, sim::Connection& conn) {
        sim::Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers = {{"Location", target}};
        conn.respond(r);
    });
    std::string texts;
    const StreamHandle h = m_engine.createMpegStream(
        m_server.url("/moved"), [&](const char* data, std::uint32_t length) {
            ASSERT_EQ(length, 0u);
            for (const char* p = data; *p; p += std::strlen(p) + 1) {
                texts += std::string(p) + "|";
            }
        });
    ASSERT_NE(h, kNoStream);
    EXPECT_EQ(texts.rfind("ICY 200 OK|", 0), 0u) << texts;
    EXPECT_NE(texts.find("icy-metaint:16000|"), std::string::npos) << texts;

    const auto icy = m_engine.tags(h, TagKind::Icy);
    ASSERT_TRUE(icy);
    std::vector<std::string> lines;
    for (const char* p = icy->c_str(); *p; p += std::strlen(p) + 1) {
        lines.emplace_back(p);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "icy-name:Diraz Velora Pop"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "icy-br:128"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "content-type:audio/mpeg"), lines.end());

    EXPECT_EQ(m_engine.length(h), kNoLength);  // live
    EXPECT_EQ(m_engine.lastError(), Error::NotAvailable);
    EXPECT_NE(m_engine.filePosition(h, FilePosition::End), kNoFilePosition);

    // The burst holds the first metadata block, so the title is there before playing.
    waitUntil([&] { return m_engine.tags(h, TagKind::Meta).has_value(); }, 5s);
    const auto meta = m_engine.tags(h, TagKind::Meta);
    ASSERT_TRUE(meta);
    // A copy: it outlives the stream.
    ASSERT_TRUE(m_engine.free(h));
    EXPECT_EQ(*meta, "StreamTitle='Ayla Deniz - Yaz Yagmuru';StreamUrl='';");
}

TEST_F(EngineTest, RequestsCarryOurUserAgentUntilAnotherIsSetAndSchemesIgnoreCase) {
    const auto agentOfLatest = [&] {
        const auto requests = m_server.requests();
        return requests.empty() ? std::string() : requests.back().header("User-Agent");
    };
    // An advert opens before any station run has named the agent.
    const std::string url = "HTTP://" + m_server.hostPort() + "/advert/spot.mp3";
    const StreamHandle first = m_engine.createMpegStream(url, nullptr);
    ASSERT_NE(first, kNoStream) << static_cast<int>(m_engine.lastError());
    EXPECT_EQ(agentOfLatest().rfind("diraz-velora/", 0), 0u) << agentOfLatest();
    EXPECT_GT(agentOfLatest().size(), std::string("diraz-velora/").size());
    m_engine.free(first);

    m_engine.setUserAgent("station-agent");
    const StreamHandle second = m_engine.createMpegStream(url, nullptr);
    ASSERT_NE(second, kNoStream);
    EXPECT_EQ(agentOfLatest(), "station-agent");
}

TEST_F(EngineTest, HttpsPlaysOnlyWhenCertificateAndHostNameCheckOut) {
    const sim::CertificateAuthority ours("Velora test CA");
    const sim::CertificateAuthority stranger("Unknown CA");
    const auto folder =
        std::filesystem::temp_directory_path() / ("velora-ca-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string caFile = folder / "ca.pem";
    sim::writeTextFile(caFile, ours.certificatePem());
    sim::TlsFront good(m_server.port(), ours.issue({"DNS:localhost", "IP:127.0.0.1"}));
    sim::TlsFront otherHost(m_server.port(), ours.issue({"DNS:other.example"}));
    sim::TlsFront unknownAuthority(m_server.port(), stranger.issue({"IP:127.0.0.1"}));

    // Without our authority the system's store decides: it does not know ours.
    ::unsetenv("VELORA_EXTRA_CA_FILE");
    EXPECT_EQ(m_engine.createMpegStream(good.url("/stream/pop"), nullptr), kNoStream);
    EXPECT_EQ(m_engine.lastError(), Error::Connect);

    ::setenv("VELORA_EXTRA_CA_FILE", caFile.c_str(), 1);
    for (const sim::TlsFront* bad : {&otherHost, &unknownAuthority}) {
        EXPECT_EQ(m_engine.createMpegStream(bad->url("/stream/pop"), nullptr), kNoStream);
        EXPECT_EQ(m_engine.lastError(), Error::Connect);
        EXPECT_GE(bad->connectionsAccepted(), 1);
    }
    EXPECT_TRUE(m_server.requests().empty()) << "a request went out unverified";

    const StreamHandle h = m_engine.createMpegStream(good.url("/stream/pop"), nullptr);
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    // The device may have slept since start-up and woken for this stream: the disk
    // driver's file starts again then.
    const std::size_t before = output().size() / 2;
    m_engine.play(h);
    const auto played = heardFor(before, kRate / 2 + 1);
    m_engine.free(h);
    ::unsetenv("VELORA_EXTRA_CA_FILE");
    std::filesystem::remove_all(folder);

    const std::size_t start = firstSound(played);
    ASSERT_GT(played.size() / 2, start + kRate / 2) << "too little sound";
    EXPECT_NEAR(frequency(played, start + kRate / 10, kRate / 3), 440.07, 6.0);
}

TEST_F(EngineTest, AStationTriedAsAacThenAsMpegCostsOneConnection) {
    // The order of a station run: AAC first, then MPEG takes the connection over, with
    // the burst it has read.
    EXPECT_EQ(open("/stream/pop", true), kNoStream);
    EXPECT_EQ(m_engine.lastError(), Error::Format);
    const StreamHandle h = open("/stream/pop");
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    const std::size_t before = output().size() / 2;  // after the device woke for it
    EXPECT_EQ(requestsFor("/stream/pop"), 1u);
    m_engine.play(h);
    const auto played = heardFor(before, kRate / 2 + 1);
    m_engine.free(h);
    const std::size_t start = firstSound(played);
    ASSERT_GT(played.size() / 2, start + kRate / 2) << "too little sound";
    EXPECT_NEAR(frequency(played, start + kRate / 10, kRate / 3), 440.07, 6.0);

    // A connection goes to the next creation only: not to a later one, not for another
    // user agent, not after its time, and only once (a stream of neither format is
    // connected again by the next pair of attempts).
    EXPECT_EQ(open("/advert/spot.mp3", true), kNoStream);
    ASSERT_NE(open("/stream/turku"), kNoStream);
    ASSERT_NE(open("/advert/spot.mp3"), kNoStream);
    EXPECT_EQ(requestsFor("/advert/spot.mp3"), 2u);

    EXPECT_EQ(open("/stream/pop-trickle", true), kNoStream);
    m_engine.setUserAgent("another agent");
    ASSERT_NE(open("/stream/pop-trickle"), kNoStream);
    EXPECT_EQ(requestsFor("/stream/pop-trickle"), 2u);

    EXPECT_EQ(open("/stream/pop-noburst", true), kNoStream);
    std::this_thread::sleep_for(Engine::kHandOffTime + 300ms);
    ASSERT_NE(open("/stream/pop-noburst"), kNoStream);
    EXPECT_EQ(requestsFor("/stream/pop-noburst"), 2u);

    for (int pair = 0; pair < 2; ++pair) {
        EXPECT_EQ(open("/fault/garbage", true), kNoStream);
        EXPECT_EQ(open("/fault/garbage"), kNoStream);
    }
    EXPECT_EQ(requestsFor("/fault/garbage"), 2u);
}

TEST_F(EngineTest, FormatChangesMidStreamPlayOnWithoutAClick) {
    struct Case {
        const char* path;
        bool aac;
        double hzBefore, hzAfter;
        double seam;  // seconds into the stream
        int channelsAfter = 1;
    };
    const Case cases[] = {
        {"/stream/switch-mp3", false, 440.07, 660.0, 115 * 1152 / 44100.0},
        {"/stream/switch-aac", true, 330.0, 769.9, 130 * 1024 / 44100.0},
        // HLS from MP3 to AAC (48000 Hz stereo) at a discontinuity: the decoder changes too.
        {"/hls/switch/media.m3u8", false, 440.07, 549.9, 115 * 1152 / 44100.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const StreamHandle h = open(c.path, c.aac);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        // The device sleeps between streams and wakes for this one: the disk driver has
        // started its file again by now.
        const std::size_t before = output().size() / 2;
        std::mutex mutex;
        std::vector<ChannelInfo> changes;
        m_engine.setFormatSync(h, [&](StreamHandle, ChannelInfo info) {
            std::lock_guard lock(mutex);
            changes.push_back(info);
        });
        ChannelInfo info;
        ASSERT_TRUE(m_engine.channelInfo(h, info));
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        m_engine.play(h);
        // The switch comes 3 s into the stream: play until 3.6 s have been heard.
        const std::vector<float> played = heardFor(before, 3 * kRate + kRate * 6 / 10, {}, 20s);
        const std::size_t start = firstSound(played);
        ASSERT_TRUE(m_engine.channelInfo(h, info));
        m_engine.free(h);
        EXPECT_EQ(info.sampleRate, 48000);
        EXPECT_EQ(info.channels, c.channelsAfter);
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(changes.empty());
            EXPECT_EQ(changes.front().sampleRate, 48000);
            EXPECT_EQ(changes.front().channels, c.channelsAfter);
        }
        ASSERT_GT(played.size() / 2, start + 3 * kRate + kRate / 2) << "too little sound";
        EXPECT_NEAR(frequency(played, start + kRate, kRate), c.hzBefore, 6.0);
        EXPECT_NEAR(frequency(played, start + 3 * kRate + kRate / 4, kRate / 4), c.hzAfter, 8.0);
        // A sine of amplitude 0.5 moves at most 0.5 × 2π × f / 44100 per sample (< 0.06
        // for these tones); two waveforms put side by side jump much further.
        float jump = 0;
        std::size_t at = 0;
        const auto seam = start + static_cast<std::size_t>(c.seam * kRate);
        for (std::size_t i = seam - kRate / 20; i < seam + kRate / 20; ++i) {
            const float d = std::abs(played[2 * i] - played[2 * (i - 1)]);
            if (d > jump) {
                jump = d;
                at = i - start;
            }
        }
        EXPECT_LT(jump, 0.08f) << "at frame " << at;
        // No gap but the short fade at the seam.
        for (std::size_t f = start; f + 441 < start + 3 * kRate + kRate / 2; f += 441) {
            ASSERT_GT(rms(played, f, 882, 0), kToneRms / 4) << "gap at frame " << f - start;
        }
    }
}

TEST_F(EngineTest, FiniteStreamLengthMeetsPositionOnlyAtTheEnd) {
    const StreamHandle h = open("/advert/spot.mp3");
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    std::atomic<bool> ended{false};
    m_engine.setEndSync(h, [&](StreamHandle s) {
        EXPECT_EQ(s, h);
        ended = true;
    });
    // The whole file arrives at once; with the input over there is no fill to wait for,
    // and the end position says so (a station run's buffering wait ends on it).
    waitUntil([&] { return m_engine.filePosition(h, FilePosition::End) == kNoFilePosition; }, 5s);
    EXPECT_EQ(m_engine.filePosition(h, FilePosition::End), kNoFilePosition);
    EXPECT_EQ(m_engine.filePosition(h, FilePosition::Download), sim::advertMp3().bytes.size());
    m_engine.play(h);
    // Sample both while it plays: the estimate stays above the position, and the first
    // time they are equal is the very end.
    std::uint64_t firstEqual = 0;
    bool sawEstimate = false;
    const auto deadline = Clock::now() + 10s;
    while (!ended && Clock::now() < deadline) {
        const std::uint64_t position = m_engine.position(h);
        const std::uint64_t length = m_engine.length(h);
        ASSERT_NE(length, kNoLength);
        ASSERT_LE(position, length);
        if (position == length && firstEqual == 0) {
            firstEqual = position;
        }
        sawEstimate = sawEstimate || (position > 0 && position < length);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(sawEstimate);
    const std::uint64_t length = m_engine.length(h);
    EXPECT_EQ(m_engine.position(h), length);
    if (firstEqual != 0) {
        EXPECT_EQ(firstEqual, length) << "length met the position before the end";
    }
    // Two seconds of 44.1 kHz stereo 16-bit, give or take the encoder's padding frames.
    EXPECT_NEAR(static_cast<double>(length), 2.0 * 44100 * 4, 0.1 * 44100 * 4);
}

TEST_F(EngineTest, AStreamWithoutALengthHasOneOncePlayedToItsEnd) {
    // An advert sent chunked or ended by closing the connection: no length while it
    // plays, then exactly its position, so the advert watch sees it end.
    for (const char* path : {"/advert/chunked.mp3", "/advert/close.mp3"}) {
        SCOPED_TRACE(path);
        const StreamHandle h = open(path);
        ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        std::atomic<bool> ended{false};
        m_engine.setEndSync(h, [&](StreamHandle) { ended = true; });
        m_engine.play(h);
        waitUntil(
            [&] {
                const std::uint64_t length = m_engine.length(h);
                EXPECT_TRUE(length == kNoLength || length == m_engine.position(h));
                return ended.load();
            },
            10s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(m_engine.length(h), m_engine.position(h));
        EXPECT_NEAR(static_cast<double>(m_engine.length(h)), 2.0 * 44100 * 4, 0.1 * 44100 * 4);
        m_engine.free(h);
    }
}

// A mount whose title changes two seconds into the stream, all of it sent at once.
sim::AudioMount titleMount() {
    sim::AudioMount m;
    m.fixture = sim::toneMp3();
    m.titles = {"First", "Second"};
    m.titleSeconds = 2;
    m.burstBytes = 8 * 16000;  // 8 s: every block is downloaded long before it is heard
    return m;
}

TEST_F(EngineTest, TitleSyncFiresWhenTheChangeIsHeard) {
    sim::addAudioMount(m_server, "/test/titles", titleMount());
    const StreamHandle h = open("/test/titles");
    ASSERT_NE(h, kNoStream);
    const test::HeardTitles titles(m_engine, h);
    m_engine.play(h);
    // Two titles are heard within about 2 s of playing.
    const bool both = waitUntil([&] { return titles.count() >= 2; }, 20s);
    m_engine.free(h);

    ASSERT_TRUE(both);
    const auto heard = titles.titles();
    // Blocks come every 16000 bytes (1 s); "First" is in the block at 1 s, "Second" in
    // the one at 2 s.
    EXPECT_EQ(heard[0].first, "StreamTitle='First';StreamUrl='';");
    EXPECT_NEAR(heard[0].second, 1.0, 0.25);
    EXPECT_EQ(heard[1].first, "StreamTitle='Second';StreamUrl='';");
    EXPECT_NEAR(heard[1].second, 2.0, 0.25);
}

TEST_F(EngineTest, BlockingSyncCallbackDoesNotInterruptTheSound) {
    sim::addAudioMount(m_server, "/test/titles", titleMount());
    const StreamHandle h = open("/test/titles");
    ASSERT_NE(h, kNoStream);
    std::atomic<int> calls{0};
    m_engine.setMetaSync(h, [&](StreamHandle, const char*) {
        ++calls;
        std::this_thread::sleep_for(1500ms);  // a cover lookup, say
    });
    const std::size_t before = output().size() / 2;
    m_engine.play(h);
    // Until both titles (at 1 s and 2 s) have blocked their callback and 3 s of sound
    // have come out since the first sample.
    const auto heard = heardFor(
        before, 3 * kRate + 442, [&] { return calls.load() >= 2; }, 30s);
    const bool enough = calls.load() >= 2 && heard.size() / 2 > firstSound(heard) + 3 * kRate + 441;
    m_engine.stop(h);
    m_engine.free(h);
    ASSERT_TRUE(enough) << calls.load() << " titles";

    const std::vector<float> played = output(before);
    const std::size_t start = firstSound(played);
    // Every 10 ms from the first sound to 3 s later carries the tone.
    for (std::size_t at = start; at + 441 < start + 3 * kRate; at += 441) {
        ASSERT_GT(rms(played, at, 441, 0), kToneRms / 2) << "gap at frame " << at - start;
    }
}

TEST_F(EngineTest, FailedCreationGivesNoHandleAndAReason) {
    m_server.route("/test/huge-head", [](const sim::HttpRequest&, sim::Connection& conn) {
        conn.closeAfterHandler();
        std::string head = "ICY 200 OK\r\n";
        for (int i = 0; i < 20000 && !conn.stopping(); ++i) {
            head += "icy-filler-" + std::to_string(i) + ":" + std::string(40, 'x') + "\r\n";
        }
        conn.send(head);
    });
    struct Case {
        std::string url;
        bool aac;
        Error error;
        bool texts;  // connection texts reached the callback
    };
    const Case cases[] = {
        {m_server.url("/fault/garbage"), false, Error::Format, true},
        {m_server.url("/stream/pop"), true, Error::Format, true},
        {m_server.url("/stream/caz"), false, Error::Format, true},
        {m_server.url("/fault/refuse"), false, Error::Refused, true},
        {m_server.url("/no/such/mount"), false, Error::Refused, true},
        {m_server.url("/test/huge-head"), false, Error::Format, false},
        {"http://127.0.0.1:1/closed-port", false, Error::Connect, false},
        {"ftp://127.0.0.1/x", false, Error::BadArgument, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        bool gotTexts = false;
        const auto cb = [&](const char* data, std::uint32_t length) {
            gotTexts = data != nullptr && length == 0 && *data != '\0';
        };
        const StreamHandle h =
            c.aac ? m_engine.createAacStream(c.url, cb) : m_engine.createMpegStream(c.url, cb);
        EXPECT_EQ(h, kNoStream);
        EXPECT_EQ(m_engine.lastError(), c.error);
        EXPECT_EQ(gotTexts, c.texts);
    }
}

TEST_F(EngineTest, StaleAndZeroHandlesAreHarmless) {
    const StreamHandle old = open("/stream/pop");
    ASSERT_NE(old, kNoStream);
    ASSERT_TRUE(m_engine.free(old));
    const StreamHandle current = open("/stream/pop");  // likely reuses the slot
    ASSERT_NE(current, kNoStream);
    ASSERT_NE(current, old);

    for (const StreamHandle bad : {kNoStream, old, StreamHandle{0xDEADBEEF}}) {
        SCOPED_TRACE(bad);
        ChannelInfo info;
        EXPECT_EQ(m_engine.filePosition(bad, FilePosition::End), kNoFilePosition);
        EXPECT_EQ(m_engine.filePosition(bad, FilePosition::Current), kNoFilePosition);
        EXPECT_FALSE(m_engine.tags(bad, TagKind::Icy));
        EXPECT_FALSE(m_engine.tags(bad, TagKind::Meta));
        EXPECT_FALSE(m_engine.setMetaSync(bad, [](StreamHandle, const char*) {}));
        EXPECT_FALSE(m_engine.setEndSync(bad, [](StreamHandle) {}));
        EXPECT_FALSE(m_engine.play(bad));
        EXPECT_FALSE(m_engine.stop(bad));
        EXPECT_FALSE(m_engine.channelInfo(bad, info));
        EXPECT_EQ(m_engine.length(bad), kNoLength);
        EXPECT_EQ(m_engine.position(bad), kNoLength);
        EXPECT_FALSE(m_engine.setVolume(bad, 50, 0));
        EXPECT_FALSE(m_engine.free(bad));
        EXPECT_EQ(m_engine.lastError(), Error::BadHandle);
    }
    // The newer stream did not suffer from any of it.
    EXPECT_TRUE(m_engine.play(current));
    ChannelInfo info;
    EXPECT_TRUE(m_engine.channelInfo(current, info));
    EXPECT_EQ(info.sampleRate, 44100);
}

TEST_F(EngineTest, AStreamThatCannotReconnectEndsAndMayFreeItselfFromTheCallback) {
    // Dropped after a second, the server away for good: the cushion plays out while the
    // engine tries to reconnect, then the stream ends.
    const StreamHandle h = open("/stream/pop?drop=1&away=600");
    ASSERT_NE(h, kNoStream);
    std::atomic<bool> ended{false};
    m_engine.setEndSync(h, [&](StreamHandle s) {
        EXPECT_TRUE(m_engine.free(s));  // must not wait for this very thread
        ended = true;
    });
    m_engine.play(h);
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 30s));
    EXPECT_FALSE(m_engine.play(h));
}

TEST(EngineLifetime, TheLastOwnerMayLetGoInsideACallback) {
    // A window that closes while a title is being reported: the callback then holds the
    // last owner of the engine, which ends on its own dispatch thread (it cannot wait for
    // itself) without a crash or a hang.
    const test::DiskOutput output("velora-audio");
    sim::Server server;
    sim::addAudioMount(server, "/test/titles", titleMount());
    struct Owner {
        std::mutex mutex;
        std::shared_ptr<Engine> engine;
    };
    const auto owner = std::make_shared<Owner>();
    owner->engine = std::make_shared<Engine>();
    Engine& engine = *owner->engine;  // until the callback takes the owner away
    ASSERT_TRUE(engine.init());
    const StreamHandle h = engine.createMpegStream(server.url("/test/titles"), nullptr);
    ASSERT_NE(h, kNoStream);
    const auto released = std::make_shared<std::promise<void>>();
    engine.setMetaSync(h, [owner, released](StreamHandle, const char*) {
        std::shared_ptr<Engine> last;
        {
            std::lock_guard lock(owner->mutex);
            last = std::move(owner->engine);
        }
        if (last) {
            last.reset();  // the engine ends here, on its dispatch thread
            released->set_value();
        }
    });
    engine.play(h);
    EXPECT_EQ(released->get_future().wait_for(10s), std::future_status::ready);
}

TEST_F(EngineTest, ALiveStreamClaimingAHugeLengthStartsAsALiveStreamWould) {
    // 60 MB announced, then the tone at its real rate with no burst: believing the
    // length, a start would wait for 76 % of it (47 minutes).
    m_server.route("/test/lying-length", [](const sim::HttpRequest&, sim::Connection& conn) {
        conn.closeAfterHandler();
        conn.send(
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 60000000\r\n\r\n");
        const sim::AudioFixture tone = sim::toneMp3();
        const auto start = Clock::now();
        std::size_t sent = 0;
        while (!conn.stopping()) {
            const double due =
                std::chrono::duration<double>(Clock::now() - start).count() * tone.byteRate();
            if (static_cast<double>(sent) + 4096 > due) {
                conn.sleepFor(10ms);
                continue;
            }
            const std::size_t at = sent % tone.bytes.size();
            if (!conn.send(
                    tone.bytes.substr(at, std::min<std::size_t>(4096, tone.bytes.size() - at)))) {
                return;
            }
            sent += std::min<std::size_t>(4096, tone.bytes.size() - at);
        }
    });
    const StreamHandle h = open("/test/lying-length");
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    // The station run's wait: the fill reaches 76 % of the end position.
    EXPECT_GE(waitForStartFill(h, 30s), 76u)
        << "end position " << m_engine.filePosition(h, FilePosition::End);
    m_engine.free(h);
}

}  // namespace
}  // namespace velora::audio
