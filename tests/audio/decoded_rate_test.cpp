// The bit rate a stream's decoder measures (the throughput watchdog's measure), over Ogg
// decoded as the network delivers it: a page's audio comes all at once when the page is
// complete, so the bytes and the audio must be counted at the same point.

#include "audio/engine/decoded_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/decode/decoder.h"
#include "sim/ogg_mounts.h"

namespace velora::audio {
namespace {

class Frames final : public PcmSink {
public:
    void onPcm(const float*, std::size_t frames, int rate, int) override {
        seconds += static_cast<double>(frames) / rate;
    }
    double seconds = 0;
};

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DecodedRate, AnOggStreamMeasuresAtItsPagesRateWhereverTheReadsEnd) {
    // The sim's Opus pages hold about half a second each: counting the first page's audio
    // without its bytes reads a 2 s measure a fifth low. Its headers are a few dozen bytes,
    // so the chain's plain average is its audio's rate.
    const sim::OggChain& chain = sim::opusChain();
    const std::string input = chain.bytes + chain.bytes + chain.bytes;
    const double want = static_cast<double>(chain.bytes.size()) * 8 / chain.seconds;
    for (const std::size_t read : {std::size_t{700}, std::size_t{8192}}) {
        SCOPED_TRACE(read);
        const auto decoder = makeOggDecoder();
        Frames sink;
        DecodedRate rate;
        std::vector<int> measures;
        for (std::size_t at = 0; at < input.size(); at += read) {
            const auto part = bytes(input).subspan(at, std::min(read, input.size() - at));
            const double before = sink.seconds;
            ASSERT_TRUE(decoder->decode(part, sink));
            rate.afterRead(at + part.size() - decoder->heldBytes(), sink.seconds - before);
            if (const auto measured = rate.take(2.0)) {
                measures.push_back(*measured);
            }
        }
        ASSERT_GE(measures.size(), 3u);
        for (const int measured : measures) {
            EXPECT_NEAR(measured, want, want * 0.05);
        }
    }
}

TEST(DecodedRate, NothingBeforeAudioAndEachStreamAfresh) {
    DecodedRate rate;
    rate.afterRead(5000, 0);  // headers only: no audio yet
    EXPECT_FALSE(rate.take(0.5));
    rate.afterRead(6000, 1.0);  // the first audio starts the measure, uncounted
    EXPECT_FALSE(rate.take(0.5));
    rate.afterRead(7000, 0.5);
    EXPECT_EQ(rate.take(0.5), 16000);  // 1000 bytes over 0.5 s
    rate.restart();                    // a new stream: its first audio again uncounted
    rate.afterRead(20000, 2.0);
    EXPECT_FALSE(rate.take(0.5));
}

}  // namespace
}  // namespace velora::audio
