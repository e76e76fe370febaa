#pragma once

// A small reader of the ISO base media file format as fragmented MP4 (CMAF) audio comes in
// HLS: the init section (ftyp, moov) says which track is the sound and how it is coded;
// each media segment is one or more moof/mdat pairs whose trun boxes give the samples'
// sizes and durations. The samples come out as an elementary stream the decoders read:
// AAC with an ADTS header made from the init section's AudioSpecificConfig before each
// frame, MPEG audio as it is.
//
// Everything is read from the bytes given and checked against them: a box or sample that
// claims more than there is ends the reading there, the output never exceeds
// kMaxOutputBytes, and boxes nest at most kMaxDepth deep.
//
// Samples come in the order of their bytes: one that points back at bytes an earlier one
// took is skipped, so the output is never more than the segment and a header per sample.
//
// Pure functions; no state, no threads.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velora::audio::mp4 {

inline constexpr std::size_t kMaxOutputBytes = 8 * 1024 * 1024;
inline constexpr int kMaxDepth = 16;

struct Track {
    enum class Codec { Aac, Mpeg };
    Codec codec = Codec::Aac;
    std::uint32_t id = 0;
    std::uint32_t timescale = 0;  // ticks per second of the sample durations
    // AAC only: what an ADTS header says (profile = object type - 1).
    int profile = 1;
    int frequencyIndex = 4;
    int channels = 2;
    // From the movie's trex box: a fragment that gives neither uses these.
    std::uint32_t defaultDuration = 0;
    std::uint32_t defaultSize = 0;
};

struct Audio {
    std::vector<std::uint8_t> bytes;  // ADTS or MPEG audio frames
    double seconds = 0;               // the samples' durations, when the track has a timescale
    std::size_t samples = 0;
};

// The first sound track of an init section that can be played; nullopt if none.
std::optional<Track> readInit(std::span<const std::uint8_t> init);

// The samples of `track` in a media segment (boxes before the first moof, such as styp,
// sidx or emsg, are passed over).
Audio readSegment(const Track& track, std::span<const std::uint8_t> segment);

// Whether bytes start like an ISO media file or fragment (ftyp, styp, moof, sidx...).
bool looksLikeBoxes(std::span<const std::uint8_t> bytes);

}  // namespace velora::audio::mp4
