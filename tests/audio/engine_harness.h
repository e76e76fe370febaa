#pragma once
// One engine playing the simulator's mounts end to end through SDL's disk driver: the
// fixture of the tests that listen to what the engine plays, and the loop that plays a
// stream until enough of it has been heard.
//
// Thread: the test's own; the engine's callbacks run on its threads as ever.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "sim/server.h"
#include "support/disk_output.h"

namespace velora::test {

// The rate of the disk driver's file, in frames a second.
inline constexpr int kRate = 44100;

// The output, the simulator with every audio mount and the engine, in that order: the
// driver reads where to write when the engine opens its device.
class EngineHarness {
public:
    // The output file is named after `stem` and the running test.
    explicit EngineHarness(const std::string& stem = "velora-engine");

    // Starts the engine and adds the simulator's audio mounts; fails with the engine's
    // error when it does not start.
    ::testing::AssertionResult start();

    // Creates a stream of the simulator's `path`, as AAC or as MPEG.
    audio::StreamHandle open(const std::string& path, bool aac = false);
    // How many requests the simulator has had for `path`.
    std::size_t requestsFor(const std::string& path) const;
    // Interleaved stereo floats the device has written from frame `from` on.
    std::vector<float> output(std::size_t from = 0) const { return m_output.samples(from); }

    // Waits until what came out from frame `before` on holds `frames` frames after its
    // first sound and `done()` holds (or `limit` has passed), and returns what came out
    // from `before` on.
    std::vector<float> heardFor(std::size_t before, std::size_t frames,
                                const std::function<bool()>& done = {},
                                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Plays `h`, waits as heardFor does, frees `h` and returns what came out from
    // `before` on.
    std::vector<float> playUntil(audio::StreamHandle h, std::size_t before, std::size_t frames,
                                 const std::function<bool()>& done = {},
                                 std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The wait of a station run before it plays: until the fill reaches 76 % of the end
    // position (at once when there is none: the input is over) or `limit` has passed.
    // Returns the last fill in percent of the end position.
    std::uint64_t waitForStartFill(audio::StreamHandle h, std::chrono::milliseconds limit);

protected:
    DiskOutput m_output;
    sim::Server m_server;
    audio::Engine m_engine;
};

// A test of its own engine: `Base` is ::testing::Test or a parameterised test.
template <typename Base = ::testing::Test>
class EngineFixture : public Base, public EngineHarness {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }
};

}  // namespace velora::test
