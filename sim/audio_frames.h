#pragma once
// The frames of an encoded fixture (ADTS AAC or MPEG audio layer III, after an ID3v2 tag
// if there is one), so that a muxer can cut it on frame boundaries and time its pieces.
//
// Pure functions; no state.

#include <cstddef>
#include <cstdint>
#include <string>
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

// `bytes` (whose frames are `frames`) as pass number `pass` of a looping mount: MPEG frame
// j carries bit j mod 8 of `pass` in its header's private bit, which decoders ignore, so
// the passes differ byte for byte as a live stream's audio does, and any eight frames
// tell which pass they belong to. ADTS frames stay as they are.
std::string numberedPass(std::string_view bytes, const std::vector<AudioFrame>& frames,
                         std::uint64_t pass);

}  // namespace velora::sim
