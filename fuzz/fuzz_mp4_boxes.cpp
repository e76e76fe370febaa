// The fMP4 box reader over any bytes: the first two bytes give the length of the init
// section that follows, the rest is a media segment, read with the init section's track
// and with a track of fixed values. What comes out is bounded by what went in
// (each sample gains at most an ADTS header) and by the reader's own cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/format/mp4_boxes.h"

using namespace velora::audio;

namespace {

void check(const mp4::Track& track, std::span<const std::uint8_t> segment) {
    const mp4::Audio audio = mp4::readSegment(track, segment);
    if (audio.bytes.size() > mp4::kMaxOutputBytes ||
        audio.bytes.size() > segment.size() + 7 * audio.samples || audio.samples > segment.size() ||
        !(audio.seconds >= 0)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (size < 2) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(size - 2, data[0] << 8 | data[1]);
    const auto init = bytes.subspan(2, split);
    const auto segment = bytes.subspan(2 + split);
    mp4::looksLikeBoxes(bytes);
    if (const auto track = mp4::readInit(init)) {
        if (track->profile < 0 || track->profile > 3 || track->frequencyIndex < 0 ||
            track->frequencyIndex > 12 || track->channels < 1 || track->channels > 7) {
            std::abort();  // no ADTS header could say it
        }
        check(*track, segment);
    }
    mp4::Track aac;  // AAC-LC, 44100 Hz stereo, track 1, 1024-tick samples by default
    aac.id = 1;
    aac.timescale = 44100;
    aac.defaultDuration = 1024;
    check(aac, segment);
    return 0;
}
