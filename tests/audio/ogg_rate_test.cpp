// An Ogg stream's own bit rate, from its pages' bytes and granule positions.

#include "audio/format/ogg_rate.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/format/format_detection.h"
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

// The chain's first song, its audio played `times` over (granule positions following on),
// in pages of at least `pageBytes` (as ffmpeg pages FLAC: 60 KB about every 0.8 s).
std::string repaged(const std::string& ogg, int times, std::size_t pageBytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    ogg_stream_state in{};
    std::vector<std::string> headers;
    std::vector<std::pair<std::string, std::int64_t>> audio;  // packet, granule position
    ogg_page page;
    for (bool started = false; ogg_sync_pageout(&sync, &page) == 1;) {
        if (!started) {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            started = true;
        } else if (ogg_page_serialno(&page) != in.serialno) {
            break;  // the next song
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) == 1) {
            std::string data(reinterpret_cast<const char*>(packet.packet),
                             static_cast<std::size_t>(packet.bytes));
            if (packet.granulepos <= 0 && audio.empty()) {
                headers.push_back(std::move(data));
            } else {
                audio.emplace_back(std::move(data), packet.granulepos);
            }
        }
    }
    const std::int64_t length = audio.back().second;
    ogg_stream_state out{};
    ogg_stream_init(&out, in.serialno);
    std::string result;
    std::size_t pending = 0;
    std::int64_t number = 0;
    const auto add = [&](const std::string& data, std::int64_t granule, bool flush) {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = number == 0 ? 1 : 0;
        packet.granulepos = granule;
        packet.packetno = number++;
        ogg_stream_packetin(&out, &packet);
        pending += data.size();
        if (flush || pending >= pageBytes) {
            while (ogg_stream_flush(&out, &page) != 0) {
                result.append(reinterpret_cast<const char*>(page.header),
                              static_cast<std::size_t>(page.header_len));
                result.append(reinterpret_cast<const char*>(page.body),
                              static_cast<std::size_t>(page.body_len));
            }
            pending = 0;
        }
    };
    for (const std::string& header : headers) {
        add(header, 0, true);
    }
    for (int t = 0; t < times; ++t) {
        for (const auto& [data, granule] : audio) {
            add(data, granule < 0 ? -1 : granule + t * length, false);
        }
    }
    ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_sync_clear(&sync);
    return result;
}

TEST(OggRate, AStartTellsTheRateWhenItsFirstPageIsBeyondTheProbe) {
    // The probe stops at its budget inside such a page, and the start must still measure
    // the rate (a rate assumed instead makes a second of FLAC look like five).
    const std::string flac = repaged(sim::flacChain().bytes, 8, kProbeBudget + 8 * 1024);
    ByteRing ring(4 * flac.size());
    ring.write(bytes(flac));
    const std::atomic<bool> stop{false};
    const FormatDetection found =
        detectFormat(ring, StreamFormat::Mpeg,
                     std::chrono::steady_clock::now() + std::chrono::seconds(5), stop, "flac");
    ASSERT_EQ(found.error, Error::None);
    EXPECT_EQ(found.format, StreamFormat::Ogg);
    const int whole = oggBitrate(bytes(flac));
    ASSERT_GT(whole, 0);
    EXPECT_NEAR(found.bitrate, whole, whole * 0.15);
}

}  // namespace
}  // namespace velora::audio
