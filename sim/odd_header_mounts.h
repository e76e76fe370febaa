#pragma once
// Live mounts with habits of real servers that a player must forgive:
// /odd/metaint-negative, /odd/metaint-text and /odd/metaint-huge answer with an
// icy-metaint no stream could use ("-1", "yes", "2000000000") and send no metadata;
// /odd/id3-200k puts a 200 KB ID3v2 tag in front of the live stream; /odd/mpeg25-8k plays
// 400 Hz MPEG-2.5 at 8000 Hz mono, 8 kbit/s, with a 2 s burst, titles every 6 s.

#include "sim/audio_mounts.h"

namespace velora::sim {

AudioFixture toneTinyMp3();  // 400.1 Hz, MPEG-2.5 8000 Hz mono, 8 kbps, 3.024 s loop

// An ID3v2.3 tag of exactly `size` bytes: a TIT2 frame, then padding.
std::string id3v2Tag(std::size_t size, std::string_view title);

void addOddHeaderMounts(Server& server);

}  // namespace velora::sim
