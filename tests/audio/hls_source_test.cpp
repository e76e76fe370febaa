// The HLS source's own scheduling, against a server that is a table of bodies: what it asks
// for when the link replaces its connection.

#include "audio/net/hls_source.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velora::audio {
namespace {

constexpr const char* kBase = "http://server/live/";

const std::map<std::string, std::string>& bodies() {
    static const std::map<std::string, std::string> table = {
        {"index.m3u8",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:7\n"
         "#EXTINF:2,\ns7.aac\n#EXTINF:2,\ns8.aac\n#EXTINF:2,\ns9.aac\n#EXT-X-ENDLIST\n"},
        {"s7.aac", std::string(3000, 'a')},
        {"s8.aac", std::string(3000, 'b')},
        {"s9.aac", std::string(3000, 'c')}};
    return table;
}

// One connection's source: the server's table, and a stop that lands while the
// `stopAtWrite`th write of audio is under way (the write taken, but told it was cut).
struct Connection {
    explicit Connection(std::map<std::string, int>& asked, int stopAtWrite = 0)
        : asked(asked), stopAtWrite(stopAtWrite) {}

    HlsSource::Io io() {
        HlsSource::Io io;
        io.fetch = [this](const std::string& url, std::size_t, const HlsSource::Chunk& chunk) {
            const std::string name = url.substr(std::string(kBase).size());
            ++asked[name];
            const std::string& body = bodies().at(name);
            chunk({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
            return std::exception_ptr();
        };
        io.write = [this](std::span<const std::uint8_t> bytes) {
            written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            stopped = stopped || ++writes == stopAtWrite;
            return !stopped;
        };
        io.head = [](const ResponseHead&) {};
        io.metadata = [](std::uint64_t, std::string_view) {};
        io.format = [](std::uint64_t, StreamFormat) {};
        io.pause = [this](std::chrono::milliseconds) { return !stopped; };
        io.finished = [this] { ended = true; };
        io.stopping = [this] { return stopped; };
        io.leased = [] {};
        return io;
    }

    std::map<std::string, int>& asked;
    int stopAtWrite;
    int writes = 0;
    bool stopped = false;
    bool ended = false;
    std::string written;
};

TEST(HlsSource, AConnectionReplacedWhileWritingASegmentLeavesItToTheNextUnasked) {
    HlsSession session;
    std::map<std::string, int> asked;
    hls::PlaylistParser first(std::string(kBase) + "index.m3u8");
    first.feed(bodies().at("index.m3u8"));
    first.finish();

    Connection replaced(asked, 2);  // stopped while it writes s8
    HlsSource(replaced.io(), session).play(std::string(kBase) + "index.m3u8", &first);
    ASSERT_TRUE(replaced.stopped);

    Connection next(asked);
    HlsSource(next.io(), session).play(std::string(kBase) + "index.m3u8", nullptr);
    EXPECT_TRUE(next.ended);
    for (const char* segment : {"s7.aac", "s8.aac", "s9.aac"}) {
        EXPECT_EQ(asked[segment], 1) << segment;
    }
    // The next connection repeats the audio written before s8 (where the link finds the
    // splice), then plays on from s8.
    EXPECT_EQ(next.written, bodies().at("s7.aac") + bodies().at("s8.aac") + bodies().at("s9.aac"));
}

}  // namespace
}  // namespace velora::audio
