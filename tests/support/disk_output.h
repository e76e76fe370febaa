#pragma once
// SDL's disk driver as a test's sound output: the file the device writes, read back as
// interleaved stereo floats, and the measures tests take of what was played.
//
// Thread: any; each object belongs to one test.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velora::test {

// Points SDL's disk driver at a file of the running test's own (SDL reads the variables
// when the device opens, so create this before the engine opens its output). The file
// goes with the object.
class DiskOutput {
public:
    // The file is "<stem>-<test name>-<pid>.raw" in the temporary folder.
    explicit DiskOutput(const std::string& stem);
    ~DiskOutput();
    DiskOutput(const DiskOutput&) = delete;
    DiskOutput& operator=(const DiskOutput&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    // Interleaved stereo floats written so far from frame `fromFrame` on (one read of
    // what is there now).
    std::vector<float> samples(std::size_t fromFrame = 0) const;
    // Stereo frames written so far, without reading them.
    std::size_t frames() const;

private:
    std::filesystem::path m_file;
};

// The first frame at or after `from` where either channel is louder than 0.01; the frame
// count when there is none.
std::size_t firstSound(const std::vector<float>& s, std::size_t from = 0);
// Root mean square of one channel over `frames` frames from `from` (frames beyond the
// end count as silence).
double rms(const std::vector<float>& s, std::size_t from, std::size_t frames, int channel = 0);
// Frequency from the rising zero crossings of the louder channel.
double frequency(const std::vector<float>& s, std::size_t from, std::size_t frames,
                 int rate = 44100);

}  // namespace velora::test
