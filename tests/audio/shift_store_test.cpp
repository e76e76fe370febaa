// The time-shift store: frames found and timed in pieces of any size, the bounded file
// that drops its oldest bytes, the lookups from a moment to its frame, and the titles
// kept beside the bytes.

#include "audio/engine/shift_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/format/frame_clock.h"

namespace velora::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes (418 padded), 1152 samples.
Bytes mpeg1Frame(bool padded, std::uint8_t fill) {
    Bytes frame(padded ? 418 : 417, fill);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = padded ? 0x92 : 0x90;
    frame[3] = 0x00;
    return frame;
}

// MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes, 576 samples.
Bytes mpeg2Frame(std::uint8_t fill) {
    Bytes frame(208, fill);
    frame[0] = 0xFF;
    frame[1] = 0xF3;
    frame[2] = 0x80;
    frame[3] = 0x00;
    return frame;
}

// ADTS AAC-LC, 44.1 kHz stereo, one raw block (1024 samples), of `length` bytes.
Bytes adtsFrame(std::size_t length, std::uint8_t fill) {
    Bytes frame(length, fill);
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    frame[2] = 0x50;
    frame[3] = static_cast<std::uint8_t>(0x80 | ((length >> 11) & 0x03));
    frame[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
    frame[5] = static_cast<std::uint8_t>(((length & 0x07) << 5) | 0x1F);
    frame[6] = 0xFC;
    return frame;
}

struct Stream {
    Bytes bytes;
    std::vector<FrameClock::Frame> frames;  // what a clock must find
    void frame(const Bytes& f, double seconds) {
        const double at = frames.empty() ? 0.0 : frames.back().seconds + lastLength;
        frames.push_back({bytes.size(), at});
        bytes.insert(bytes.end(), f.begin(), f.end());
        lastLength = seconds;
    }
    void junk(const Bytes& j) { bytes.insert(bytes.end(), j.begin(), j.end()); }
    double lastLength = 0;
};

constexpr double kMpeg1 = 1152.0 / 44100;
constexpr double kMpeg2 = 576.0 / 22050;
constexpr double kAdts = 1024.0 / 44100;

// Feeds `bytes` in pieces of `piece` and returns what the clock found.
std::vector<FrameClock::Frame> clockFrames(StreamFormat format, const Bytes& bytes,
                                           std::size_t piece) {
    FrameClock clock(format, 0, 0.0);
    std::vector<FrameClock::Frame> found;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        clock.feed(std::span(bytes).subspan(at, n),
                   [&](const FrameClock::Frame& f) { found.push_back(f); });
    }
    return found;
}

TEST(FrameClock, FindsAndTimesEveryFrameWhateverThePiecesAndTheJunkAround) {
    // Junk ahead (a lone header that nothing follows among it) and between frames.
    const Bytes lone = {0x00, 0xFF, 0xFB, 0x90, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x00};
    Stream mpeg;
    mpeg.junk(lone);
    for (int i = 0; i < 12; ++i) {
        mpeg.frame(mpeg1Frame(i % 3 == 0, 0x11), kMpeg1);
    }
    Stream mixed;  // a layer change of rate mid-stream, after a junk gap
    for (int i = 0; i < 5; ++i) {
        mixed.frame(mpeg1Frame(false, 0x22), kMpeg1);
    }
    mixed.junk(Bytes(37, 0x05));
    for (int i = 0; i < 6; ++i) {
        mixed.frame(mpeg2Frame(0x33), kMpeg2);
    }
    Stream adts;
    adts.junk(Bytes(3, 0x42));
    for (int i = 0; i < 10; ++i) {
        adts.frame(adtsFrame(300 + static_cast<std::size_t>(i) * 7, 0x00), kAdts);
    }
    struct Case {
        const char* name;
        StreamFormat format;
        const Stream& stream;
    };
    const Case cases[] = {
        {"mpeg", StreamFormat::Mpeg, mpeg},
        {"mpeg, junk and a rate change", StreamFormat::Mpeg, mixed},
        {"adts", StreamFormat::Aac, adts},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{9}, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const auto found = clockFrames(c.format, c.stream.bytes, piece);
            ASSERT_EQ(found.size(), c.stream.frames.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].offset, c.stream.frames[i].offset) << i;
                // Junk counts no time, so times run on from the frame before it.
                EXPECT_NEAR(found[i].seconds, c.stream.frames[i].seconds, 1e-9) << i;
            }
        }
    }
}

class ShiftStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::path(::testing::TempDir()) /
                   ("velora-shift-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST_F(ShiftStoreTest, KeepsTheNewestBytesAndFindsEachMomentsFrame) {
    // 40 frames of 417 or 418 bytes (each its own fill, to tell them apart) through a
    // store of ten frames' room, in pieces that straddle frames and the file's end.
    Stream s;
    for (int i = 0; i < 40; ++i) {
        s.frame(mpeg1Frame(i % 2 == 1, static_cast<std::uint8_t>(i + 1)), kMpeg1);
    }
    const std::uint64_t start = 1000;  // the stream had sent this much before
    std::string error;
    auto store = ShiftStore::open(m_folder.string(), 4200, StreamFormat::Mpeg, start, error);
    ASSERT_TRUE(store) << error;
    for (std::size_t at = 0; at < s.bytes.size(); at += 333) {
        const std::size_t n = std::min<std::size_t>(333, s.bytes.size() - at);
        ASSERT_TRUE(store->append(std::span(s.bytes).subspan(at, n), error)) << error;
    }
    // Exactly the newest capacity's worth is kept, byte for byte.
    EXPECT_EQ(store->end(), start + s.bytes.size());
    EXPECT_EQ(store->begin(), store->end() - 4200);
    Bytes back(4200);
    ASSERT_EQ(store->read(store->begin(), back), 4200u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), s.bytes.end() - 4200));
    EXPECT_EQ(store->read(store->begin() - 1, back), 0u);  // dropped
    EXPECT_EQ(store->read(store->end(), back), 0u);

    // The oldest moment is a kept frame's, on an index step.
    const auto oldest = store->oldest();
    ASSERT_TRUE(oldest);
    EXPECT_GE(oldest->offset, store->begin());
    EXPECT_NEAR(store->newest(), 40 * kMpeg1, 1e-9);

    struct Lookup {
        double seconds;
        int frame;  // the last frame beginning at or before it; -1: the oldest kept
    };
    const Lookup lookups[] = {
        {35 * kMpeg1, 35},
        {35.4 * kMpeg1, 35},
        {35.99 * kMpeg1, 35},
        {36 * kMpeg1 + 1e-9, 36},
        {39.2 * kMpeg1, 39},
        {100.0, 39},
        {0.0, -1},
        {oldest->seconds + 1e-6, -1},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.seconds);
        const auto at = store->frameAt(l.seconds);
        ASSERT_TRUE(at);
        if (l.frame < 0) {
            EXPECT_EQ(at->offset, oldest->offset);
            EXPECT_EQ(at->seconds, oldest->seconds);
        } else {
            const auto& f = s.frames[static_cast<std::size_t>(l.frame)];
            EXPECT_EQ(at->offset, start + f.offset);
            EXPECT_NEAR(at->seconds, f.seconds, 1e-9);
        }
    }
}

TEST_F(ShiftStoreTest, TitlesAndJoinsStayBesideTheBytesTheyConcern) {
    std::string error;
    auto store = ShiftStore::open(m_folder.string(), 1000, StreamFormat::Mpeg, 0, error);
    ASSERT_TRUE(store) << error;
    const Bytes chunk(400, 0);
    store->addTitle(0, "A");
    ASSERT_TRUE(store->append(chunk, error));
    store->addTitle(400, "B");
    store->addJoin(400, StreamFormat::Aac);
    ASSERT_TRUE(store->append(chunk, error));
    store->addTitle(800, "C");
    ASSERT_TRUE(store->append(chunk, error));  // 200..1200 kept

    EXPECT_EQ(store->begin(), 200u);
    // The title and codec in effect at the oldest kept byte are still known.
    EXPECT_EQ(store->titleAt(200), "A");
    EXPECT_EQ(store->codecAt(200), StreamFormat::Mpeg);
    EXPECT_EQ(store->titleAt(400), "B");
    EXPECT_EQ(store->codecAt(799), StreamFormat::Aac);
    EXPECT_EQ(store->titleAt(1199), "C");
    const auto marks = store->marksIn(200, 800);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].text, "B");
    EXPECT_TRUE(marks[1].join);
    EXPECT_EQ(marks[1].codec, StreamFormat::Aac);
    EXPECT_EQ(marks[2].text, "C");

    ASSERT_TRUE(store->append(Bytes(1000, 0), error));  // everything before 1200 goes
    EXPECT_EQ(store->titleAt(store->begin()), "C");
    EXPECT_EQ(store->codecAt(store->begin()), StreamFormat::Aac);
    EXPECT_TRUE(store->marksIn(store->begin(), store->end()).empty());
}

TEST_F(ShiftStoreTest, AFolderThatCannotHoldItGivesNoStoreAndSaysWhy) {
    std::string error;
    // A path below a plain file can be neither made nor written, whoever runs the test.
    std::filesystem::create_directories(m_folder);
    const auto file = m_folder / "plain";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    EXPECT_FALSE(
        ShiftStore::open((file / "timeshift").string(), 4096, StreamFormat::Mpeg, 0, error));
    EXPECT_FALSE(error.empty());
    // The file leaves no name behind in a folder that can hold it.
    auto store = ShiftStore::open(m_folder.string(), 4096, StreamFormat::Mpeg, 0, error);
    ASSERT_TRUE(store) << error;
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        ++names;
    }
    EXPECT_EQ(names, 1u);  // only the plain file
}

}  // namespace
}  // namespace velora::audio
