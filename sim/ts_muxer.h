#pragma once
// MPEG transport stream segments as HLS servers send them: each one starts with the PAT
// and the PMT (the audio stream, and timed ID3 metadata announced with its descriptors),
// then the segment's ID3 tag in a PES of its own, then the audio frames in PES packets
// of a few frames each, every one with its presentation time and the first packet of
// each carrying the PCR. Continuity counters go on from one segment to the next.
//
// Pure functions; no state beyond the counters the caller keeps.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/audio_frames.h"

namespace velora::sim {

// The continuity counter of each PID, as the next segment's packets continue them.
struct TsCounters {
    int pat = 0;
    int pmt = 0;
    int audio = 0;
    int id3 = 0;
};

// PTS of a stream's first frame (90 kHz): the PCR runs this far ahead of it.
inline constexpr std::uint64_t kFirstPts = 126000;

// A segment of `frames` (offsets into `audio`, all of one codec) presented from `pts`
// (90 kHz ticks), with `id3` (a whole ID3v2 tag; empty for none) at its start. The PMT
// names the audio's stream type `streamType`, or, when 0, the one its frames have.
std::string muxTs(std::string_view audio, const std::vector<AudioFrame>& frames,
                  std::string_view id3, std::uint64_t pts, TsCounters& counters,
                  int streamType = 0);

}  // namespace velora::sim
