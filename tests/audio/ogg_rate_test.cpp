// An Ogg stream's own bit rate, from its pages' bytes and granule positions.

#include "audio/format/ogg_rate.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/ogg_mounts.h"

namespace velora::audio {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(OggRate, MeasuredFromGranulesWhereverTheInputStartsAndHoweverItIsCut) {
    // Opus's headers are a few dozen bytes: the chain's plain average is its audio's rate.
    const sim::OggChain& opus = sim::opusChain();
    const double average = static_cast<double>(opus.bytes.size()) * 8 / opus.seconds;
    for (const sim::OggChain* chain : {&sim::vorbisChain(), &opus}) {
        const std::string twice = chain->bytes + chain->bytes;
        const int whole = oggBitrate(bytes(twice));
        if (chain == &opus) {
            EXPECT_NEAR(whole, average, average * 0.05);
        }
        // A listener joining mid-song, mid-page, fed a byte at a time: the same rate.
        OggRateMeter meter;
        for (std::size_t at = chain->bytes.size() / 3; at < twice.size(); ++at) {
            meter.feed(bytes(twice).subspan(at, 1));
        }
        EXPECT_NEAR(meter.bitrate(), whole, whole * 0.1);
        // Too little audio to tell: the headers and a page or so.
        EXPECT_EQ(oggBitrate(bytes(chain->bytes.substr(0, 6000))), 0);
    }
    EXPECT_EQ(oggBitrate(bytes(std::string(100000, 'O'))), 0);
}

}  // namespace
}  // namespace velora::audio
