#pragma once
// Playlists a station may publish in place of its stream, each naming the simulator's own
// mounts (absolute addresses on the host the request was sent to, or relative ones):
// /list/pop.pls (audio/x-scpls: a dead entry, a refusing one, then /stream/pop),
// /list/turku.m3u (audio/x-mpegurl, #EXTM3U with #EXTINF), /list/caz.xspf
// (application/xspf+xml), /list/pop-plain (text/plain, one address), /list/lying.mp3
// (a .pls sent as audio/mpeg), /list/relative.m3u (a relative entry), /list/nested.m3u
// (an .m3u naming /list/pop.pls), /list/loop.m3u (names itself: nested too deep),
// /list/empty.pls and /list/advert.pls (the finite advert).

#include "sim/server.h"

namespace velora::sim {

void addPlaylistMounts(Server& server);

}  // namespace velora::sim
