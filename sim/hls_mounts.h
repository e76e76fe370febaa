#pragma once
// HLS live streams with rolling segments: every segment is one loop of a tone fixture
// (about 3 s), the media playlist lists the last four, a new one appears as the previous
// one's time has passed, and the title (timed ID3 metadata) changes every two segments.
// /hls/master.m3u8 offers variants of 48, 96 and 320 kbit/s (the player takes the 96
// one: /hls/aac/media.m3u8, AAC in MPEG-TS with an ID3 stream, TIT2/TPE1);
// /hls/adts/media.m3u8 sends packed ADTS segments whose ID3 tag carries an ICY title in a
// TXXX frame; /hls/mp3/media.m3u8 MP3 in MPEG-TS; /hls/encrypted.m3u8 AES-128 segments.

#include <string>

#include "sim/server.h"

namespace velora::sim {

// The title of HLS segment `sequence` ("Hls Sanatci - Parca N").
std::string hlsTitle(std::uint64_t sequence);

// Segment `sequence` of /hls/aac: the AAC tone in MPEG-TS with its ID3 title.
std::string hlsAacSegment(std::uint64_t sequence);

void addHlsMounts(Server& server);

}  // namespace velora::sim
