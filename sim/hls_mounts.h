#pragma once
// HLS live streams with rolling segments. The media playlist lists the last few segments;
// a new one appears as the previous one's time has passed (the listing goes on with the
// clock, whoever listens), and the title (timed ID3 metadata) changes every two segments.
// /hls/master.m3u8 offers variants of 48, 96 and 320 kbit/s (the player takes the 96
// one: /hls/aac/media.m3u8, AAC in MPEG-TS with an ID3 stream, TIT2/TPE1, one loop of
// the tone a segment); /hls/adts/media.m3u8 sends packed ADTS segments whose ID3 tag
// carries an ICY title in a TXXX frame; /hls/mp3/media.m3u8 MP3 in MPEG-TS;
// /hls/encrypted.m3u8 AES-128 segments (the key is bytes 0 to 15, the IV each segment's
// sequence number); /hls/chirp/media.m3u8 the sweep of
// chirpMp3() in MPEG-TS, four segments a loop, titled "Sweep - Part N" (N from 1);
// /hls/switch/media.m3u8 alternates segments of the MP3 tone (even) and of the AAC tone
// (odd) with a discontinuity at every switch.
//
// Impairments (impairment.h) apply as a network would hit HLS; the playlist's query is
// passed on to the segments' addresses (and the master's to its variants), so every
// request of a session counts from its first one:
//   pause    playlist and segment requests made (or transfers under way) while it lasts
//            hang until it ends
//   drop     the first segment transfer at or after each drop is cut half-way (a transfer
//            under way at that moment is cut there); away=S closes requests unanswered
//            for S s after it
//   restart  requests are closed unanswered while the server is down; transfers under
//            way when it goes down are cut
//   cap      segment transfers at F × the segment's own bit rate (after 4 KB at once), all
//            of a session's transfers together (a player fetching two segments at once
//            shares one link)
//   jitter   every answer waits for the next tick
// pace does not apply: the playlist's clock is the server's.

#include <cstdint>
#include <string>

#include "sim/server.h"

namespace velora::sim {

// The title of HLS segment `sequence` of /hls/aac ("Hls Sanatci - Parca N").
std::string hlsTitle(std::uint64_t sequence);

// Segment `sequence` of /hls/aac: the AAC tone in MPEG-TS with its ID3 title.
std::string hlsAacSegment(std::uint64_t sequence);

void addHlsMounts(Server& server);

}  // namespace velora::sim
