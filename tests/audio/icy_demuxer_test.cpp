// The ICY demuxer on plain strings: blocks split across reads at every position, empty
// and padded blocks, and strange block texts that are titles, not lost framing.

#include "audio/net/icy_demuxer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::audio {
namespace {

// Gathers everything the demuxer hands out, the audio bytes joined in order and each metadata text
// as its own entry, so every case compares the same totals however the reads were split.
struct Collect : IcyDemuxer::Sink {
    std::string audio;
    std::vector<std::string> meta;
    void onAudio(std::span<const std::uint8_t> b) override {
        audio.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    void onMetadata(std::string_view t) override { meta.emplace_back(t); }
};

// Builds one metadata block: the text padded with NULs to a whole number of 16-byte units, led by
// a byte giving that count. The 33-character title pads to 48 bytes, with a lead byte of 3.
std::string block(const std::string& text) {
    std::string b = text;
    b.resize((b.size() + 15) / 16 * 16, '\0');
    return std::string(1, static_cast<char>(b.size() / 16)) + b;
}

// Feeds `stream` in pieces of `piece` bytes (0 = all at once).
void feed(IcyDemuxer& d, const std::string& stream, std::size_t piece, Collect& out) {
    // A piece of 0 makes one step of the whole stream; an empty stream feeds nothing.
    const std::size_t step = piece == 0 ? stream.size() : piece;
    for (std::size_t i = 0; i < stream.size(); i += step) {
        const std::string part = stream.substr(i, step);
        d.feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), out);
    }
}

// interval is the audio bytes between blocks (0: no blocks), stream is the raw input, and audio
// and meta are what must come out.
struct Case {
    const char* name;
    std::uint32_t interval;
    std::string stream;
    std::string audio;
    std::vector<std::string> meta;
};

TEST(IcyDemuxer, SplitsAudioAndMetadataAtAnyReadBoundary) {
    const std::string title = "StreamTitle='A - B';StreamUrl='';";
    // In the audio-bytes case, the \x01 after "ab" is read as a length of 1, so the next 16 bytes
    // become a text. The largest block pads 4075 bytes to 4080, a lead byte of 255.
    const std::vector<Case> cases = {
        {"no metadata interval", 0, "abcdef", "abcdef", {}},
        {"one block", 4, "abcd" + block(title) + "ef", "abcdef", {title}},
        {"zero-length blocks", 2, std::string("ab") + '\0' + "cd" + '\0' + "e", "abcde", {}},
        {"block of NULs only",
         2,
         "ab" + std::string(1, '\1') + std::string(16, '\0') + "cd",
         "abcd",
         {}},
        {"two blocks, same text twice",
         3,
         "abc" + block(title) + "def" + block(title) + "g",
         "abcdefg",
         {title, title}},
        {"quote inside the title",
         1,
         "x" + block("StreamTitle='it's';"),
         "x",
         {"StreamTitle='it's';"}},
        {"text ends at the first NUL, junk after it ignored",
         2,
         "ab" + block(std::string("StreamTitle='A';\0\x01junk=\xFF", 24)) + "cd",
         "abcd",
         {"StreamTitle='A';"}},
        {"tab, CR LF and other control bytes stay in the text",
         2,
         "ab" + block("StreamTitle='A\tB\r\nC\x01\x7F';") + "cd",
         "abcd",
         {"StreamTitle='A\tB\r\nC\x01\x7F';"}},
        {"text without '='", 2, "ab" + block("just words") + "cd", "abcd", {"just words"}},
        {"a block of audio bytes is a strange text, and audio goes on",
         2,
         "ab" + std::string("\x01\xFF\xFB\x90\x64", 5) + std::string(12, 'x') + "cd",
         "abcd",
         {std::string("\xFF\xFB\x90\x64", 4) + std::string(12, 'x')}},
        {"largest block",
         1,
         "a" + block(std::string(4070, 'T') + "='x';") + "b",
         "ab",
         {std::string(4070, 'T') + "='x';"}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 split at every byte, and 16 and 17 fall on either side of the block unit.
        for (std::size_t piece : {0, 1, 2, 3, 7, 16, 17}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            // A fresh demuxer for each run, so no partial block carries over from the last piece
            // size.
            IcyDemuxer d(c.interval);
            Collect out;
            feed(d, c.stream, piece, out);
            EXPECT_EQ(out.audio, c.audio);
            EXPECT_EQ(out.meta, c.meta);
        }
    }
}

TEST(IcyDemuxer, BoundsTheInterval) {
    EXPECT_TRUE(IcyDemuxer::validInterval(16000));
    EXPECT_FALSE(IcyDemuxer::validInterval(IcyDemuxer::kMaxInterval + 1));
}

}  // namespace
}  // namespace velora::audio
