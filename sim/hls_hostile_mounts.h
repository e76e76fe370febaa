#pragma once
// HLS servers that go wrong the ways a player must live through, each on the 96 kbit/s
// AAC tone of /hls/aac (3 s segments, titled as there; segment N is /hlsx/aac/seg-N.ts).
// A live list goes on with the clock from its first request, starting with kLiveStart
// segments made.
//   /hlsx/ended.m3u8          four segments and #EXT-X-ENDLIST: 12 s, then the end
//   /hlsx/stalled.m3u8        four segments, the list never changes and never ends
//   /hlsx/window.m3u8         live, 1,500 segments listed with their dates (a station's
//                             rewind of 75 minutes, over 100 KB of playlist)
//   /hlsx/wrap.m3u8           live, its media sequence passing 2^64 - 1 to 0 two
//                             segments after the start
//   /hlsx/fallback.m3u8       a master whose first choice answers 404; the other plays
//   /hlsx/pmt-mpeg.m3u8       live, its PMT naming MPEG audio over the AAC frames
//   /hlsx/bandwidth-N.m3u8    a master of one variant (the tone) declaring N bit/s
//   /hlsx/extinf-X.m3u8       live, every segment listed with the duration X (as written)

#include <cstdint>

#include "sim/server.h"

namespace velora::sim {

inline constexpr std::uint64_t kLiveStart = 4;

void addHlsHostileMounts(Server& server);

}  // namespace velora::sim
