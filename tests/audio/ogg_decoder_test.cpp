// Chained Ogg through our decoder, as a live mount serves it: every song plays exactly
// its own length (the padding of its last packet, past the end its granule position
// names, is not played: played, it would be a dropout between songs) and its title comes
// where it starts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode/decoder.h"
#include "audio/decode/ogg_codec.h"
#include "audio/stream_engine.h"
#include "sim/ogg_mounts.h"
#include "sim/ogg_odd_mounts.h"

namespace velora::audio {
namespace {

// The metadata text of a title of the stream's own data.
std::string ownTitle(std::string_view title) {
    return std::string(1, kTitleTextMark) + std::string(title);
}

struct SongSink final : PcmSink {
    struct Song {
        std::string title;
        std::size_t frames = 0;
        int rate = 0;
    };
    void onTitle(std::string_view text) override { songs.push_back({std::string(text)}); }
    void onPcm(const float*, std::size_t frames, int rate, int) override {
        if (songs.empty() || (songs.back().rate != 0 && songs.back().rate != rate)) {
            songs.push_back({});  // a song whose title was not told
        }
        songs.back().frames += frames;
        songs.back().rate = rate;
    }
    std::vector<Song> songs;
};

TEST(OggDecoder, ChainedSongsPlayExactlyTheirLengthWithTheirTitles) {
    struct Case {
        const char* name;
        const sim::OggChain& chain;
        int rate;
    };
    for (const Case& c :
         {Case{"vorbis", sim::vorbisChain(), 44100}, Case{"opus", sim::opusChain(), 48000}}) {
        SCOPED_TRACE(c.name);
        auto decoder = makeOggDecoder();
        SongSink sink;
        // Twice round, in pieces that cut through pages, as the network delivers them.
        const std::string twice = c.chain.bytes + c.chain.bytes;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(twice.data());
        for (std::size_t at = 0; at < twice.size(); at += 1000) {
            ASSERT_TRUE(decoder->decode(
                std::span(bytes + at, std::min<std::size_t>(1000, twice.size() - at)), sink));
        }
        ASSERT_EQ(sink.songs.size(), 4u);
        const auto length = static_cast<std::size_t>(sim::kOggSongSeconds * c.rate);
        for (std::size_t i = 0; i < sink.songs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sink.songs[i].rate, c.rate);
            EXPECT_EQ(sink.songs[i].frames, length);
        }
        EXPECT_EQ(sink.songs[0].title, ownTitle("Ogg Sanatci - Birinci Sarki"));
        EXPECT_EQ(sink.songs[1].title, ownTitle("Ogg Sanatci - Ikinci Sarki"));
        EXPECT_EQ(sink.songs[2].title, sink.songs[0].title);
    }
}

SongSink decodeAll(const std::string& bytes, std::size_t piece) {
    auto decoder = makeOggDecoder();
    SongSink sink;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        EXPECT_TRUE(
            decoder->decode(std::span(data + at, std::min(piece, bytes.size() - at)), sink));
    }
    return sink;
}

TEST(OggDecoder, OtherProducersAndHostileLayoutsPlayWhatTheyCarry) {
    struct Song {
        std::string title;  // empty: none told
        double seconds;     // < 0: some, not all
        int rate;
    };
    struct Case {
        const char* name;
        const sim::OggChain& chain;
        std::vector<Song> songs;
    };
    const Case cases[] = {
        // libFLAC's own Ogg encoder: every song whole, with its title.
        {"flac",
         sim::flacChain(),
         {{"Ogg Sanatci - Kayipsiz Bir", 2.5, 44100}, {"Ogg Sanatci - Kayipsiz Iki", 2.5, 44100}}},
        // The Skeleton track comes first; the Opus stream beside it is the one played.
        {"skeleton",
         sim::skeletonChain(),
         {{"Ogg Sanatci - Birinci Sarki", 2.5, 48000}, {"Ogg Sanatci - Ikinci Sarki", 2.5, 48000}}},
        // A comment header beyond the packet cap is skipped with its title; the song plays.
        {"big picture",
         sim::bigPictureChain(),
         {{"", 2.5, 44100}, {"Ogg Sanatci - Ikinci Sarki", 2.5, 44100}}},
        {"big title",
         sim::bigTitleChain(),
         {{"", 2.5, 44100}, {"Ogg Sanatci - Ikinci Sarki", 2.5, 44100}}},
        // 16 MB of a packet that never ends: dropped; the next song plays whole.
        {"endless packet",
         sim::endlessPacketChain(),
         {{"Ogg Sanatci - Birinci Sarki", -1, 48000}, {"Ogg Sanatci - Ikinci Sarki", 2.5, 48000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{1500}, std::size_t{65536}}) {
            SCOPED_TRACE(piece);
            const SongSink sink = decodeAll(c.chain.bytes, piece);
            ASSERT_EQ(sink.songs.size(), c.songs.size());
            for (std::size_t i = 0; i < c.songs.size(); ++i) {
                SCOPED_TRACE(i);
                const Song& want = c.songs[i];
                EXPECT_EQ(sink.songs[i].title, want.title.empty() ? "" : ownTitle(want.title));
                EXPECT_EQ(sink.songs[i].rate, want.rate);
                if (want.seconds < 0) {
                    EXPECT_GT(sink.songs[i].frames, 0u);
                } else {
                    EXPECT_EQ(sink.songs[i].frames,
                              static_cast<std::size_t>(want.seconds * want.rate));
                }
            }
        }
    }
}

TEST(OggDecoder, AnOpusHeaderTakesOnlyLayoutsOfTheChannelsItPlays) {
    struct Case {
        int channels;
        int family;
        int streams;  // family 1 only
        int coupled;
        bool played;
    };
    const Case cases[] = {
        {2, 0, 0, 0, true},
        {1, 0, 0, 0, true},
        {2, 1, 1, 1, true},
        {2, 1, 2, 0, true},
        {1, 1, 1, 0, true},
        // More decoded channels than played ones: 255 streams cost a decoder each.
        {2, 1, 255, 0, false},
        {1, 1, 1, 1, false},
        {2, 1, 1, 2, false},  // more coupled streams than streams
        {2, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, family " << c.family << ", "
                                        << c.streams << " streams, " << c.coupled << " coupled");
        std::vector<unsigned char> head = {'O',
                                           'p',
                                           'u',
                                           's',
                                           'H',
                                           'e',
                                           'a',
                                           'd',
                                           1,
                                           static_cast<unsigned char>(c.channels),
                                           0x38,
                                           0x01,  // pre-skip 312
                                           0x80,
                                           0xBB,
                                           0x00,
                                           0x00,  // 48000 Hz
                                           0,
                                           0,  // gain
                                           static_cast<unsigned char>(c.family)};
        if (c.family == 1) {
            head.push_back(static_cast<unsigned char>(c.streams));
            head.push_back(static_cast<unsigned char>(c.coupled));
            for (int i = 0; i < c.channels; ++i) {
                head.push_back(static_cast<unsigned char>(i));
            }
        }
        ogg_packet packet{};
        packet.packet = head.data();
        packet.bytes = static_cast<long>(head.size());
        packet.b_o_s = 1;
        EXPECT_EQ(makeOpusCodec()->header(packet, 0), c.played);
    }
}

}  // namespace
}  // namespace velora::audio
