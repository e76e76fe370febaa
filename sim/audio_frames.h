#pragma once
// The frames of an encoded fixture (ADTS AAC or MPEG audio layer III, after an ID3v2 tag
// if there is one), so that a muxer can cut it on frame boundaries and time its pieces.
//
// Pure functions; no state.

#include <cstddef>
#include <string_view>
#include <vector>

namespace velora::sim {

struct AudioFrame {
    std::size_t offset = 0;  // into the fixture
    std::size_t length = 0;
    int samples = 0;  // per channel
    int rate = 0;     // Hz
    bool aac = false;
};

// Every whole frame from the first one on, up to the first bytes that are no frame.
std::vector<AudioFrame> audioFrames(std::string_view bytes);

}  // namespace velora::sim
