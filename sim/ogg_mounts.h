#pragma once
// Icecast-style live Ogg mounts, chained as Icecast serves them: every song is a logical
// stream of its own, whose comment header names it. /stream/ogg-vorbis (44100 Hz stereo
// Vorbis) and /stream/ogg-opus (48000 Hz stereo Opus) each loop two songs of 2.5 s: a
// 440 Hz tone "Ogg Sanatci - Birinci Sarki", then a 660 Hz tone "Ogg Sanatci - Ikinci
// Sarki". A listener starts at the beginning of a song, as on Icecast. The audio is
// encoded with libvorbisenc and libopus the first time a mount is asked for.

#include <string>
#include <vector>

#include "sim/audio_mounts.h"

namespace velora::sim {

struct OggChain {
    std::string bytes;
    std::vector<std::size_t> songStarts;  // byte offsets, the first 0
    double seconds = 0;
};

inline constexpr double kOggSongSeconds = 2.5;

const OggChain& vorbisChain();
const OggChain& opusChain();

// A live mount of the chain `chain()` gives, made when the first listener asks for it;
// listeners start at a song's start.
void addLazyOggMount(Server& server, const std::string& path, const OggChain& (*chain)(),
                     const char* name, int kbps);

void addOggMounts(Server& server);

}  // namespace velora::sim
