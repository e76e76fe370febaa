/*
 * Sets up SDL's disk audio driver to write into a file of the running test's own, then reads that
 * file back as interleaved stereo floats and measures what was played. The constructor builds the
 * file name and sets both environment variables. samples() and frames() each look at the file as
 * it stands at the call, since it keeps growing. firstSound, rms and frequency work on the vector
 * samples() returns, taking frame i as elements 2*i (left) and 2*i+1 (right).
 */
#include "support/disk_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace velora::test {

DiskOutput::DiskOutput(const std::string& stem) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the name is a fixed text, so the path stays distinct per stem and
    // process id.
    std::string name = info != nullptr ? info->name() : "outside-a-test";
    for (char& c : name) {
        c = c == '/' ? '-' : c;  // parameterised names hold a slash
    }
    m_file = std::filesystem::temp_directory_path() /
             (stem + "-" + name + "-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", m_file.c_str(), 1);
}

DiskOutput::~DiskOutput() {
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
}

std::vector<float> DiskOutput::samples(std::size_t fromFrame) const {
    // One read of what is there now (the file keeps growing): byte by byte is far too
    // slow under the thread sanitizer.
    std::ifstream in(m_file, std::ios::binary | std::ios::ate);
    const auto size = in ? static_cast<std::size_t>(in.tellg()) : 0;
    // The skip is clamped to the size, so size - skip cannot wrap. Example: fromFrame 10 skips 80
    // bytes, but with only 40 bytes written the skip is 40 and nothing is read. A missing file
    // gives size 0 and an empty vector.
    const std::size_t skip = std::min(size, fromFrame * 2 * sizeof(float));
    // Integer division drops a trailing partial float still being written.
    std::vector<float> samples((size - skip) / sizeof(float));
    if (!samples.empty()) {
        in.seekg(static_cast<std::streamoff>(skip));
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    return samples;
}

std::size_t DiskOutput::frames() const {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(m_file, ec);
    // Each frame is 8 bytes, so 800 bytes give 100 frames. A missing file gives 0.
    return ec ? 0 : static_cast<std::size_t>(bytes) / (2 * sizeof(float));
}

std::size_t firstSound(const std::vector<float>& s, std::size_t from) {
    for (std::size_t i = from; 2 * i + 1 < s.size(); ++i) {
        if (std::abs(s[2 * i]) > 0.01f || std::abs(s[2 * i + 1]) > 0.01f) {
            return i;
        }
    }
    return s.size() / 2;
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t frames, int channel) {
    double sum = 0;
    const auto ch = static_cast<std::size_t>(channel);
    // Frames past the end stop the loop, but the divisor stays `frames`, so missing frames pull
    // the result down as silence.
    for (std::size_t i = from; i < from + frames && 2 * i + ch < s.size(); ++i) {
        sum += double{s[2 * i + ch]} * s[2 * i + ch];
    }
    return frames == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(frames));
}

double frequency(const std::vector<float>& s, std::size_t from, std::size_t frames, int rate) {
    // The louder channel is picked by rms over the same span; on a tie, the left one.
    const std::size_t ch = rms(s, from, frames, 0) >= rms(s, from, frames, 1) ? 0 : 1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < from + frames && 2 * i + ch < s.size(); ++i) {
        if (s[2 * (i - 1) + ch] < 0 && s[2 * i + ch] >= 0) {
            ++crossings;
        }
    }
    // Rising crossings per frame, times the rate. Example: 100 crossings over 44100 frames at
    // 44100 Hz give 100 Hz.
    return frames == 0 ? 0.0 : crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

}  // namespace velora::test
