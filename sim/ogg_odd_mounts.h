#pragma once
// Ogg as other producers and hostile servers send it, beside the plain chains of
// ogg_mounts.h; each a live mount looping its bytes, listeners starting at a song:
//   /stream/ogg-flac          FLAC in Ogg, made by libFLAC's own Ogg encoder: the two
//                             songs (44100 Hz stereo, 440 then 660 Hz, "Kayipsiz Bir" and
//                             "Kayipsiz Iki" by "Ogg Sanatci")
//   /odd/ogg-skeleton         a Skeleton track's pages around the Opus songs' first ones
//   /odd/ogg-big-picture      the Vorbis songs, the first's comment header carrying a
//                             300 KB picture beside its title
//   /odd/ogg-big-title        the same with a 1 MB TITLE
//   /odd/ogg-endless-packet   the first Opus song cut after a second by a packet that runs
//                             on through 16 MB of continuation pages (granule -1), sent
//                             at 1 MB/s, then the second song
// Made when first asked for.

#include <cstddef>
#include <string>

#include "sim/ogg_mounts.h"

namespace velora::sim {

const OggChain& flacChain();
const OggChain& skeletonChain();
const OggChain& bigPictureChain();
const OggChain& bigTitleChain();
const OggChain& endlessPacketChain();

inline constexpr std::size_t kEndlessPacketBytes = 16 * 1024 * 1024;

void addOggOddMounts(Server& server);

}  // namespace velora::sim
