#pragma once
// How a live mount treats its listeners' connections, the way real networks do:
// pauses (nothing for a while, then the backlog at full speed), a throughput cap, bursty
// delivery, dropped connections (with the server away for a while after), and pacing a
// little off real time.
//
// A mount has a default profile; a request's query overrides any part of it, so tests
// and the benchmark pick a profile per URL:
//   pause=AT:SECONDS  nothing delivered from AT s for SECONDS s, the connection held open;
//                     pauseevery=S repeats that every S s
//   cap=F             at most F × the bit rate (the burst too)
//   jitter=MS         deliveries only every MS ms, each the whole backlog
//   drop=AT           connections close at AT s; dropevery=S repeats that every S s
//   away=S            after a drop, new connections are closed unanswered for S s
//   pace=F            the connection runs at F × real time
//   restart=AT:SECONDS the server restarts at AT s: every connection closes, new ones are
//                     closed unanswered for SECONDS s, then a fresh stream begins (its audio
//                     does not continue the old one; its burst is what it has played since)
//   holdhead=S        after a restart, a new listener's answer comes only S s after its
//                     request (a server waiting for the new source to run)
//   prepare=S         after a restart, a new listener gets the fresh stream's first bytes
//                     only S s after its answer (a source whose encoder is still making
//                     its first page)
// Times count from the first connection of the session: every request to the mount with
// the same query string (the benchmark adds a run=NAME key to keep runs apart). So a
// pause or a drop hits every connection of the session, reconnects included.
//
// Pure values and a small thread-safe session table; no I/O.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/server.h"

namespace velora::sim {

struct Impairment {
    double pauseAt = -1;
    double pauseSeconds = 0;
    double pauseEvery = 0;  // 0 = once
    double cap = 0;         // 0 = none
    double jitterMs = 0;
    double dropAt = -1;
    double dropEvery = 0;  // 0 = once
    double awaySeconds = 0;
    double pace = 1.0;
    double restartAt = -1;
    double restartSeconds = 0;
    double holdHeadSeconds = 0;
    double prepareSeconds = 0;

    // This profile with the request's query keys applied; bad values are ignored.
    Impairment with(const HttpRequest& request) const;

    // Session seconds until which delivery is held at session time t (t when none).
    double heldUntil(double t) const;
    // The first drop after a connection made at session time `connected`, if any.
    std::optional<double> dropAfter(double connected) const;
    // Whether a connection made at session time t finds the server away.
    bool away(double t) const;
    // Whether a connection made at session time t finds the server restarting (away).
    bool restarting(double t) const;
    // Session time at which the stream a connection made at `connected` is part of
    // began: the restart's end, or nullopt for the original stream.
    std::optional<double> freshSince(double connected) const;
    // Session times before which a connection made at `connected` gets no answer, and no
    // body after it (`connected` when nothing holds it).
    double headFrom(double connected) const;
    double bodyFrom(double connected) const;
    // Session time of the jitter tick at or before t (t without jitter).
    double tick(double t) const;
};

// The start of each session (first request with a given query) of one mount.
class Sessions {
public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point startOf(const std::string& query);

private:
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_starts;
};

}  // namespace velora::sim
