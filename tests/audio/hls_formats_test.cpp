// What HLS segments come in besides MPEG-TS: fragmented MP4 (CMAF) read through its init
// section, on segments ffmpeg's HLS muxer made (fixtures/ffmpeg_fmp4_*: a 1 kHz sine, each
// with the elementary stream ffmpeg itself takes out of init section and segment:
// `-c copy -f adts`, or `-f mp3` without Xing or ID3 header), and AES-128 decryption.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/format/mp4_boxes.h"
#include "audio/net/hls_crypto.h"

namespace velora::audio {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VELORA_AUDIO_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Mp4Boxes, SegmentsFfmpegMadeGiveTheElementaryStreamFfmpegTakesOut) {
    struct Case {
        const char* init;
        const char* segment;
        const char* elementary;
        mp4::Track::Codec codec;
    };
    const Case cases[] = {
        {"ffmpeg_fmp4_aac_init.mp4", "ffmpeg_fmp4_aac_segment1.m4s",
         "ffmpeg_fmp4_aac_segment1.adts", mp4::Track::Codec::Aac},
        {"ffmpeg_fmp4_mp3_init.mp4", "ffmpeg_fmp4_mp3_segment1.m4s", "ffmpeg_fmp4_mp3_segment1.mp3",
         mp4::Track::Codec::Mpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const auto init = fixture(c.init);
        const auto segment = fixture(c.segment);
        const auto expected = fixture(c.elementary);
        ASSERT_FALSE(init.empty() || segment.empty() || expected.empty());
        EXPECT_TRUE(mp4::looksLikeBoxes(init));
        EXPECT_TRUE(mp4::looksLikeBoxes(segment));
        const auto track = mp4::readInit(init);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->codec, c.codec);
        const mp4::Audio audio = mp4::readSegment(*track, segment);
        EXPECT_EQ(audio.bytes, expected);
        EXPECT_NEAR(audio.seconds, 1.0, 0.05);  // the trun durations over the timescale
    }
}

TEST(Mp4Boxes, DamagedBoxesEndTheReadingWithoutInventingAudio) {
    const auto init = fixture("ffmpeg_fmp4_aac_init.mp4");
    const auto segment = fixture("ffmpeg_fmp4_aac_segment1.m4s");
    const auto track = mp4::readInit(init);
    ASSERT_TRUE(track);
    const std::size_t whole = mp4::readSegment(*track, segment).bytes.size();
    const auto at = [&](const char* type) {
        const std::string_view s(reinterpret_cast<const char*>(segment.data()), segment.size());
        return s.find(type);
    };
    // A segment cut anywhere: at most what it holds, never more.
    for (const std::size_t keep :
         {std::size_t{0}, std::size_t{7}, segment.size() / 2, segment.size() - 1}) {
        SCOPED_TRACE(keep);
        const std::vector<std::uint8_t> cut(segment.begin(),
                                            segment.begin() + static_cast<long>(keep));
        EXPECT_LE(mp4::readSegment(*track, cut).bytes.size(), whole);
    }
    // A trun that claims four billion samples, or sizes past the end, reads what exists.
    auto lying = segment;
    const std::size_t trun = at("trun");
    ASSERT_NE(trun, std::string_view::npos);
    for (int i = 0; i < 4; ++i) {
        lying[trun + 8 + static_cast<std::size_t>(i)] = 0xFF;  // sample_count
    }
    EXPECT_LE(mp4::readSegment(*track, lying).bytes.size(), whole);
    // A box whose size says more than the file holds, and one of size 4 (less than its
    // header), stop the walk.
    const std::size_t moof = at("moof");
    ASSERT_GE(moof, 4u);
    const auto withMoofSize = [&](std::uint32_t size) {
        auto changed = segment;
        for (std::size_t i = 0; i < 4; ++i) {
            changed.at(moof - 4 + i) = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        }
        return changed;
    };
    EXPECT_TRUE(mp4::readSegment(*track, withMoofSize(0x7F000000)).bytes.empty());
    EXPECT_TRUE(mp4::readSegment(*track, withMoofSize(4)).bytes.empty());
    // An init section without a sound track, or with its esds cut, gives no track.
    EXPECT_FALSE(mp4::readInit(segment));
    const std::vector<std::uint8_t> halfInit(init.begin(), init.begin() + 400);
    EXPECT_FALSE(mp4::readInit(halfInit));
}

TEST(HlsCrypto, Aes128WithTheTagsIvOrTheSequenceNumber) {
    // openssl enc -aes-128-cbc -K 000102...0f -iv 0...2a of "plaintext of two blocks, then
    // some": 0x2a is media sequence 42.
    const std::vector<std::uint8_t> cipher = {
        0x38, 0x12, 0x57, 0xdb, 0x36, 0x57, 0xcc, 0xb0, 0x42, 0xa1, 0x10, 0xe5,
        0x8b, 0x08, 0xb0, 0x00, 0x12, 0xcc, 0x4b, 0x99, 0x15, 0x34, 0x16, 0x13,
        0xd2, 0x7a, 0x5f, 0x29, 0x52, 0xfc, 0x0e, 0xf5, 0xff, 0x15, 0x91, 0xc3,
        0x00, 0xad, 0xc5, 0xfb, 0x1f, 0x63, 0xad, 0x95, 0xa1, 0xf2, 0xf1, 0xf9};
    const std::string plain = "plaintext of two blocks, then some";
    hls::Block key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    const hls::Block iv = hls::sequenceIv(42);
    EXPECT_EQ(iv[15], 42);
    EXPECT_EQ(iv[0], 0);
    const auto out = hls::decryptAes128(key, iv, cipher);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), plain);

    // The wrong key or IV breaks the padding (or the first block); a torn body has no
    // whole blocks.
    hls::Block wrong = key;
    wrong[0] ^= 1;
    const auto badKey = hls::decryptAes128(wrong, iv, cipher);
    EXPECT_TRUE(!badKey || std::string(badKey->begin(), badKey->end()) != plain);
    const auto badIv = hls::decryptAes128(key, hls::sequenceIv(43), cipher);
    EXPECT_TRUE(!badIv || std::string(badIv->begin(), badIv->end()) != plain);
    EXPECT_FALSE(hls::decryptAes128(key, iv, std::span(cipher).first(40)));
    EXPECT_FALSE(hls::decryptAes128(key, iv, {}));
}

}  // namespace
}  // namespace velora::audio
