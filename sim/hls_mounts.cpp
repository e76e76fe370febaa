#include "sim/hls_mounts.h"

#include <chrono>
#include <memory>
#include <string_view>

#include "sim/audio_mounts.h"

namespace velora::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAudioPid = 0x100;
constexpr int kId3Pid = 0x101;
constexpr int kPmtPid = 0x1000;
constexpr std::uint64_t kWindow = 4;  // segments listed

std::uint32_t crc32Mpeg(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int i = 0; i < 8; ++i) {
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        }
    }
    return crc;
}

void putBe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A payload in transport packets of `pid`, the last one padded by its adaptation field.
void packetize(std::string& out, int pid, std::string_view payload, int& counter) {
    bool first = true;
    while (!payload.empty() || first) {
        const std::size_t take = std::min<std::size_t>(payload.size(), 184);
        std::string packet;
        packet.push_back(0x47);
        packet.push_back(static_cast<char>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
        packet.push_back(static_cast<char>(pid & 0xFF));
        if (take < 184) {
            packet.push_back(static_cast<char>(0x30 | (counter & 0x0F)));
            const std::size_t field = 183 - take;
            packet.push_back(static_cast<char>(field));
            if (field > 0) {
                packet.push_back(0x00);
                packet.append(field - 1, '\xFF');
            }
        } else {
            packet.push_back(static_cast<char>(0x10 | (counter & 0x0F)));
        }
        packet.append(payload.substr(0, take));
        out += packet;
        payload.remove_prefix(take);
        counter = (counter + 1) & 0x0F;
        first = false;
    }
}

std::string section(int tableId, std::string_view body) {
    std::string s;
    s.push_back(static_cast<char>(tableId));
    putBe(s, 0xB000 | static_cast<std::uint32_t>(body.size() + 4), 2);
    s += body;
    putBe(s, crc32Mpeg(s), 4);
    return std::string(1, '\0') + s;  // pointer field
}

std::string pes(int streamId, std::string_view data, std::uint64_t pts) {
    std::string p("\0\0\1", 3);
    p.push_back(static_cast<char>(streamId));
    const std::size_t length = data.size() + 8;
    putBe(p, length < 65536 ? static_cast<std::uint32_t>(length) : 0, 2);
    p.push_back('\x80');
    p.push_back('\x80');  // a PTS
    p.push_back(5);
    p.push_back(static_cast<char>(0x21 | ((pts >> 29) & 0x0E)));
    putBe(p, static_cast<std::uint32_t>(((pts >> 14) & 0xFFFE) | 1), 2);
    putBe(p, static_cast<std::uint32_t>(((pts << 1) & 0xFFFE) | 1), 2);
    p += data;
    return p;
}

std::string textFrame(const char* id, const std::string& text) {
    std::string f = id;
    putBe(f, static_cast<std::uint32_t>(text.size() + 1), 4);
    f += std::string(2, '\0');
    f.push_back(3);  // UTF-8
    return f + text;
}

std::string id3Tag(const std::string& frames) {
    std::string tag("ID3\x04\x00\x00", 6);
    for (const int shift : {21, 14, 7, 0}) {
        tag.push_back(static_cast<char>((frames.size() >> shift) & 0x7F));
    }
    return tag + frames;
}

std::string artistOf(std::uint64_t) {
    return "Hls Sanatci";
}

std::string songOf(std::uint64_t sequence) {
    return "Parca " + std::to_string(sequence / 2);
}

struct Rendition {
    AudioFixture fixture;
    bool transport = true;  // MPEG-TS; else packed audio with an ID3 tag
    bool aac = true;
};

std::string segment(const Rendition& r, std::uint64_t sequence) {
    const std::uint64_t pts =
        static_cast<std::uint64_t>(static_cast<double>(sequence) * r.fixture.seconds * 90000);
    if (!r.transport) {
        std::string txxx = "TXXX";
        const std::string value =
            std::string(1, '\0') + "StreamTitle='" + hlsTitle(sequence) + "';";
        putBe(txxx, static_cast<std::uint32_t>(value.size() + 1), 4);
        txxx += std::string(2, '\0');
        txxx.push_back(3);
        txxx += value;
        return id3Tag(txxx) + std::string(r.fixture.bytes);
    }
    std::string out;
    int patCounter = 0;
    int pmtCounter = 0;
    int audioCounter = 0;
    int id3Counter = 0;
    std::string pat;
    putBe(pat, 1, 2);  // transport stream id
    pat += std::string("\xC1\x00\x00", 3);
    putBe(pat, 1, 2);  // program 1
    putBe(pat, 0xE000 | kPmtPid, 2);
    packetize(out, 0, section(0x00, pat), patCounter);
    std::string pmt;
    putBe(pmt, 1, 2);
    pmt += std::string("\xC1\x00\x00", 3);
    putBe(pmt, 0xE000 | kAudioPid, 2);  // PCR
    putBe(pmt, 0xF000, 2);
    pmt.push_back(r.aac ? 0x0F : 0x03);
    putBe(pmt, 0xE000 | kAudioPid, 2);
    putBe(pmt, 0xF000, 2);
    pmt.push_back(0x15);
    putBe(pmt, 0xE000 | kId3Pid, 2);
    putBe(pmt, 0xF000, 2);
    packetize(out, kPmtPid, section(0x02, pmt), pmtCounter);
    const std::string tag =
        id3Tag(textFrame("TIT2", songOf(sequence)) + textFrame("TPE1", artistOf(sequence)));
    packetize(out, kId3Pid, pes(0xBD, tag, pts), id3Counter);
    // The audio in PES packets of about 4 KB, as muxers cut them.
    const std::string_view audio = r.fixture.bytes;
    for (std::size_t at = 0; at < audio.size(); at += 4096) {
        packetize(out, kAudioPid, pes(0xC0, audio.substr(at, 4096), pts), audioCounter);
    }
    return out;
}

// The mount's timeline: segment numbers grow with time, the first listener finds three.
struct Timeline {
    std::uint64_t current(double segmentSeconds) {
        const auto now = Clock::now();
        std::call_once(once, [&] { origin = now; });
        return 3 + static_cast<std::uint64_t>(std::chrono::duration<double>(now - origin).count() /
                                              segmentSeconds);
    }
    std::once_flag once;
    Clock::time_point origin;
};

void addRendition(Server& server, const std::string& folder, Rendition r, bool encrypted) {
    auto timeline = std::make_shared<Timeline>();
    const std::string extension = r.transport ? ".ts" : (r.aac ? ".aac" : ".mp3");
    server.route(folder + "/media.m3u8", [=](const HttpRequest&, Connection& conn) {
        const std::uint64_t last = timeline->current(r.fixture.seconds);
        const std::uint64_t first = last >= kWindow ? last - kWindow + 1 : 0;
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                           std::to_string(static_cast<int>(r.fixture.seconds + 0.999)) +
                           "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        if (encrypted) {
            text += "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n";
        }
        for (std::uint64_t n = first; n <= last; ++n) {
            text += "#EXTINF:" + std::to_string(r.fixture.seconds) + ",\nseg-" + std::to_string(n) +
                    extension + "\n";
        }
        conn.respond(Response::text(text, "application/vnd.apple.mpegurl"));
    });
    server.routePrefix(folder + "/seg-", [=](const HttpRequest& request, Connection& conn) {
        const std::string name = request.path.substr(folder.size() + 5);
        const std::uint64_t n = std::strtoull(name.c_str(), nullptr, 10);
        conn.respond(Response::text(segment(r, n), r.transport ? "video/mp2t" : "audio/aac"));
    });
}

}  // namespace

std::string hlsTitle(std::uint64_t sequence) {
    return artistOf(sequence) + " - " + songOf(sequence);
}

std::string hlsAacSegment(std::uint64_t sequence) {
    return segment({toneAac(), true, true}, sequence);
}

void addHlsMounts(Server& server) {
    addRendition(server, "/hls/aac", {toneAac(), true, true}, false);
    addRendition(server, "/hls/hi", {toneAac(), true, true}, false);  // claims 320 kbit/s
    addRendition(server, "/hls/adts", {toneAac(), false, true}, false);
    addRendition(server, "/hls/mp3", {toneMp3(), true, false}, false);
    addRendition(server, "/hls/secret", {toneAac(), true, true}, true);
    server.route("/hls/master.m3u8", [](const HttpRequest&, Connection& conn) {
        conn.respond(Response::text(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=320000,CODECS=\"mp4a.40.2\"\nhi/media.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.5\"\nadts/media.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\naac/media.m3u8\n",
            "application/vnd.apple.mpegurl"));
    });
    server.route("/hls/encrypted.m3u8", [](const HttpRequest&, Connection& conn) {
        conn.respond(
            Response::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000\nsecret/media.m3u8\n",
                           "application/vnd.apple.mpegurl"));
    });
}

}  // namespace velora::sim
