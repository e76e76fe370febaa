#pragma once
// Servers that are broken or hostile in ways no impairment profile covers, each a mount a
// listener must get through with sound or with a clear end:
//   /hostile/trickle        a 64 KB burst on the session's first connection, then one byte
//                           every 10 s, on it and on every later connection
//   /hostile/frozen         every connection gets the same 64 KB, then nothing, held open:
//                           a reconnect splices on with no new byte
//   /hostile/icy-br?value=V the 128 kbit/s live MP3 of /stream/pop declaring icy-br:V
//   /hostile/as-m3u, /hostile/as-pls
//                           that stream sent as audio/x-mpegurl or audio/x-scpls
//   /hostile/bom.m3u        a byte-order mark and one bare address
//   /hostile/silent-mirrors.pls
//                           three entries that accept and never answer, then a good one
//   /hostile/refused-99.m3u 99 refused entries, then a good 100th
//   /hostile/mp3-then-ogg, /hostile/mp3-then-headless-ogg
//                           the session's first connection is live MP3 dropped after 6 s;
//                           every later one Ogg Vorbis, with its headers or (headless)
//                           pages without them
// A session is every request with the same query string (add run=NAME to start afresh).
//
// Threads: the handlers run on the server's connection threads and return soon after the
// server stops or the listener leaves.

#include "sim/server.h"

namespace velora::sim {

void addHostileMounts(Server& server);

}  // namespace velora::sim
