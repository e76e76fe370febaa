// An Ogg stream's own bit rate, from its pages' bytes and granule positions.

#include "audio/format/ogg_rate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/ogg_mounts.h"
#include "sim/ogg_odd_mounts.h"

namespace velora::audio {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bytes of a stream's start up to the end of the first page where `seconds` of audio
// have ended (its granule position at `rate`), headers included: what a fresh mount has
// sent a new listener by then.
std::string throughAudio(const std::string& ogg, double seconds, int rate) {
    for (std::size_t at = ogg.find("OggS"); at != std::string::npos && at + 27 <= ogg.size();) {
        const auto* page = reinterpret_cast<const std::uint8_t*>(ogg.data() + at);
        std::size_t length = 27 + page[26];
        for (std::size_t i = 0; i < page[26]; ++i) {
            length += page[27 + i];
        }
        std::int64_t granule = 0;
        std::memcpy(&granule, page + 6, 8);
        if (granule >= seconds * rate && (page[5] & 0x02) == 0) {
            return ogg.substr(0, at + length);
        }
        at += length;
    }
    return {};
}

TEST(OggRate, MeasuredFromGranulesWhereverTheInputStartsAndHoweverItIsCut) {
    // Opus's headers are a few dozen bytes: the chain's plain average is its audio's rate.
    const sim::OggChain& opus = sim::opusChain();
    const double average = static_cast<double>(opus.bytes.size()) * 8 / opus.seconds;
    const struct {
        const sim::OggChain& chain;
        int rate;  // of its granule positions
        // Its packets say how long they are (Opus's TOC, FLAC's fixed blocks): the first
        // audio page's own packets count, not only the pages after it.
        bool packetsTell;
    } chains[] = {
        {sim::vorbisChain(), 44100, false}, {opus, 48000, true}, {sim::flacChain(), 44100, true}};
    for (const auto& [chain, rate, packetsTell] : chains) {
        const std::string twice = chain.bytes + chain.bytes;
        const int whole = oggBitrate(bytes(twice));
        ASSERT_GT(whole, 0);
        if (&chain == &opus) {
            EXPECT_NEAR(whole, average, average * 0.05);
        }
        // A listener joining mid-song, mid-page, fed a byte at a time: the same rate.
        OggRateMeter meter;
        for (std::size_t at = chain.bytes.size() / 3; at < twice.size(); ++at) {
            meter.feed(bytes(twice).subspan(at, 1));
        }
        EXPECT_NEAR(meter.bitrate(), whole, whole * 0.1);
        // A start that has ended just enough audio: the rate where the packets tell their
        // length, else too little to tell (the first page's end is where time starts).
        const std::string first = throughAudio(chain.bytes, OggRateMeter::kMinSeconds, rate);
        ASSERT_FALSE(first.empty());
        if (packetsTell) {
            // Against the first song's rate over its pages (the songs' rates differ).
            const int song = oggBitrate(bytes(throughAudio(chain.bytes, 2.0, rate)));
            EXPECT_NEAR(oggBitrate(bytes(first)), song, song * 0.05);
        } else {
            EXPECT_EQ(oggBitrate(bytes(first)), 0);
        }
    }
    EXPECT_EQ(oggBitrate(bytes(std::string(100000, 'O'))), 0);
}

}  // namespace
}  // namespace velora::audio
