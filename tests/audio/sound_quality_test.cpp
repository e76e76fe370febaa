// The sound's quality table: a pure sine per codec and rate, made by a real encoder
// (ffmpeg), served as a file and played through the engine to SDL's disk driver. Each
// must come out at its own pitch (within 0.01 %) and at least as clean as mpv plays the
// same file, less 1 dB (mpv's figures are kept in the table, with how they were made).
// Where our decoding library alone, at the file's own rate, is less clean than mpv's
// decoder, the engine cannot do better: it is held to the library's figure less 1 dB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/decode/decoder.h"
#include "audio/engine/engine.h"
#include "audio/engine_harness.h"
#include "sim/tone_fit.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;

using test::kRate;
// Where the measure starts after the first sound (past the fade-in and the encoder's
// priming) and how long it is: the bench's velora-tone-check measures mpv the same way.
constexpr std::size_t kSkip = kRate / 2;
constexpr std::size_t kMeasured = kRate;

struct Row {
    std::string name;
    int rate = 0;
    double hz = 0;
    double mpvSinad = 0;
    std::string options;  // ffmpeg's, for the encoder and the container
};

std::vector<Row> readTable() {
    std::ifstream in(VELORA_QUALITY_TABLE);
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Row row;
        if (line.empty() || line[0] == '#' ||
            !(words >> row.name >> row.rate >> row.hz >> row.mpvSinad)) {
            continue;
        }
        std::getline(words >> std::ws, row.options);
        rows.push_back(row);
    }
    return rows;
}

// The table's file for `row`, as the bench makes it; empty when ffmpeg failed.
std::string encode(const Row& row, const std::filesystem::path& file) {
    char tone[160];
    std::snprintf(tone, sizeof tone, "aevalsrc=0.5*sin(2*PI*%g*t)|0.5*sin(2*PI*%g*t):s=%d:d=10",
                  row.hz, row.hz, row.rate);
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + std::string(tone) +
                                "' -fflags +bitexact -flags:a +bitexact " + row.options + " '" +
                                file.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// SINAD of the file decoded by our decoding library alone, at its own rate, over the
// stretch the engine's sound is measured on.
double decodedAlone(const Row& row, const std::string& bytes) {
    struct Collect final : PcmSink {
        void onPcm(const float* s, std::size_t frames, int r, int channels) override {
            rate = r;
            for (std::size_t i = 0; i < frames; ++i) {
                left.push_back(s[i * static_cast<std::size_t>(channels)]);
            }
        }
        std::vector<float> left;
        int rate = 0;
    } sink;
    const StreamFormat format = row.name.starts_with("mp3")   ? StreamFormat::Mpeg
                                : row.name.starts_with("aac") ? StreamFormat::Aac
                                                              : StreamFormat::Ogg;
    const auto decoder = makeDecoder(format);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!decoder || !decoder->decode(std::span(data, bytes.size()), sink) || sink.rate <= 0) {
        return 0;
    }
    const auto loud = std::find_if(sink.left.begin(), sink.left.end(),
                                   [](float v) { return std::abs(v) > 0.01f; });
    const auto from = static_cast<std::size_t>(loud - sink.left.begin()) +
                      static_cast<std::size_t>(sink.rate) / 2;
    if (from + static_cast<std::size_t>(sink.rate) > sink.left.size()) {
        return 0;
    }
    return sim::fitTone(std::span(sink.left).subspan(from, static_cast<std::size_t>(sink.rate)),
                        sink.rate)
        .sinad;
}

class SoundQuality : public test::EngineFixture<> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(std::filesystem::create_directories(m_folder));
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Plays `url` until the measured stretch has been written; that stretch, or what came
    // before the stream ended or 20 s passed.
    std::vector<float> play(const std::string& url) {
        StreamHandle h = m_engine.createAacStream(url, nullptr);
        if (h == kNoStream) {
            h = m_engine.createMpegStream(url, nullptr);  // an Ogg file plays as Ogg either way
        }
        if (h == kNoStream) {
            ADD_FAILURE() << "not played: error " << static_cast<int>(m_engine.lastError());
            return {};
        }
        // The device may have slept and started its file again: count from here on.
        const std::size_t before = m_output.frames();
        return playUntil(h, before, kSkip + kMeasured, {}, 20s);
    }

    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("velora-quality-" + std::to_string(::getpid()));
};

TEST_F(SoundQuality, EveryCodecAndRateIsAsCleanAsMpvAndAtItsPitch) {
    ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1"), 0)
        << "ffmpeg (scripts/packages.txt) makes the sines";
    const std::vector<Row> rows = readTable();
    ASSERT_FALSE(rows.empty()) << VELORA_QUALITY_TABLE;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = encode(row, m_folder / row.name);
        ASSERT_FALSE(bytes.empty()) << "ffmpeg could not make " << row.name;
        m_server.route("/" + row.name, [bytes](const sim::HttpRequest&, sim::Connection& c) {
            sim::Response r;
            r.headers.emplace_back("Content-Type", "application/octet-stream");
            r.body = bytes;
            c.respond(r);
        });
        const std::vector<float> heard = play(m_server.url("/" + row.name));
        const std::size_t from = test::firstSound(heard) + kSkip;
        const sim::ToneFit fit = sim::fitTone(sim::leftOf(heard, from, kMeasured), kRate);
        const double alone = decodedAlone(row, bytes);
        std::printf(
            "%-13s %6.0f Hz: heard %10.3f Hz, SINAD %5.1f dB (worst %5.1f); mpv %5.1f, "
            "decoded alone %5.1f\n",
            row.name.c_str(), row.hz, fit.frequency, fit.sinad, fit.worstSinad, row.mpvSinad,
            alone);
        ASSERT_GT(fit.windows, 0u) << "no tone heard";
        EXPECT_NEAR(fit.frequency, row.hz, row.hz * 1e-4);
        EXPECT_GE(fit.sinad, std::min(row.mpvSinad, alone) - 1.0);
    }
}

}  // namespace
}  // namespace velora::audio
