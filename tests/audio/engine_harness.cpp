/*
 * Drives one engine against the simulator for listening tests: start() initialises the engine and
 * only then adds the audio mounts, and open() builds stream URLs from the simulator's address. The
 * remaining methods poll: heardFor re-reads the disk output every 20 ms until enough sound follows
 * its first non-silent frame, and waitForStartFill re-reads file positions every 5 ms until the
 * buffered share reaches 76 %.
 */
#include "audio/engine_harness.h"

#include <algorithm>

#include "sim/audio_mounts.h"
#include "support/wait.h"

namespace velora::test {

EngineHarness::EngineHarness(const std::string& stem) : m_output(stem) {}

::testing::AssertionResult EngineHarness::start() {
    if (!m_engine.init()) {
        return ::testing::AssertionFailure()
               << "the engine did not start: error " << static_cast<int>(m_engine.lastError());
    }
    sim::addAudioMounts(m_server);
    return ::testing::AssertionSuccess();
}

audio::StreamHandle EngineHarness::open(const std::string& path, bool aac) {
    const std::string url = m_server.url(path);
    return aac ? m_engine.createAacStream(url, nullptr) : m_engine.createMpegStream(url, nullptr);
}

std::size_t EngineHarness::requestsFor(const std::string& path) const {
    const auto requests = m_server.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const sim::HttpRequest& r) { return r.path == path; }));
}

std::vector<float> EngineHarness::heardFor(std::size_t before, std::size_t frames,
                                           const std::function<bool()>& done,
                                           std::chrono::milliseconds limit) const {
    std::vector<float> played;
    waitUntil(
        [&] {
            played = m_output.samples(before);
            // Counts frames from the first sound, so silence before playback starts is not
            // counted. For example, firstSound at 1000 with frames 22050 needs 23050 stereo
            // frames. done is only checked when it was given.
            return played.size() / 2 >= firstSound(played) + frames && (!done || done());
        },
        limit, std::chrono::milliseconds(20));
    // Holds the last poll's samples even when limit ran out, so callers must check the size
    // themselves.
    return played;
}

std::vector<float> EngineHarness::playUntil(audio::StreamHandle h, std::size_t before,
                                            std::size_t frames, const std::function<bool()>& done,
                                            std::chrono::milliseconds limit) {
    m_engine.play(h);
    std::vector<float> played = heardFor(before, frames, done, limit);
    m_engine.free(h);
    return played;
}

std::uint64_t EngineHarness::waitForStartFill(audio::StreamHandle h,
                                              std::chrono::milliseconds limit) {
    std::uint64_t percent = 0;
    waitUntil(
        [&] {
            const std::uint64_t end = m_engine.filePosition(h, audio::FilePosition::End);
            // Fill is the bytes downloaded but not yet played.
            const std::uint64_t fill = m_engine.filePosition(h, audio::FilePosition::Download) -
                                       m_engine.filePosition(h, audio::FilePosition::Current);
            // Without an end position the input is over, so the fill counts as complete; max
            // guards an end of 0. For example, end 100000 with fill 76000 gives 76, which ends the
            // wait.
            percent =
                end == audio::kNoFilePosition ? 100 : fill * 100 / std::max<std::uint64_t>(end, 1);
            return percent >= 76;
        },
        limit, std::chrono::milliseconds(5));
    return percent;
}

}  // namespace velora::test
