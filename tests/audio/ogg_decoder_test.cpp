// Chained Ogg through our decoder, as a live mount serves it: every song plays exactly
// its own length (the padding of its last packet, past the end its granule position
// names, is not played: played, it would be a dropout between songs) and its title comes
// where it starts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode/decoder.h"
#include "audio/stream_engine.h"
#include "sim/ogg_mounts.h"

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
    void onPcm(const std::int16_t*, std::size_t frames, int rate, int) override {
        ASSERT_FALSE(songs.empty()) << "audio before the first song's comment header";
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

}  // namespace
}  // namespace velora::audio
