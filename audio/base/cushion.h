#pragma once

// How much audio a live stream keeps in reserve, and when it may start and resume.
//
// Three sizes, all from the stream's bit rate: the one measured over its first frames, or,
// until the stream has said, the declared one (icy-br, an HLS variant's bandwidth) bounded
// to the rates that exist. A declared rate is a claim: a server that says 2 Gbit/s must not
// make the start wait for a megabyte. Only the capacity also takes the declared rate when
// it is larger, so a stream that starts in near-silence still keeps a full cushion:
// - the start size (0.6 s): what the engine reports as the end position of a live
//   stream. A station start waits for 76 % of it (an advert for 31 %).
//   A server's burst fills that at once; a server without one makes the listener wait
//   0.46 s of audio, sooner than other players start. The cushion does not depend on it:
//   the ring fills on to the capacity whatever the start waited for, and a thin start
//   that runs dry rebuffers to the resume threshold, which grows.
// - the capacity (16 s): how far the network buffer keeps filling beyond that. A server's
//   burst on connect therefore all stays in the buffer (64 KB at 128 kbit/s is 4 s of
//   cushion), where it bridges outages and reconnects.
// - the resume threshold: after the decoded audio ran dry, output waits until this much
//   is buffered again. Each rebuffer raises it by a step, up to a cap, so a server that
//   sends no burst gives the listener a deeper cushion after its first hiccup instead of
//   a stutter every few seconds. A network slower than the bit rate would make those
//   waits grow with every stop: there the stop ends after kLongestStop with what the
//   inflow delivered meanwhile (mayResume), so the threshold follows the inflow. A stop
//   around a reconnect (the cushion ran out while the connection was replaced) waits only
//   for the start size: the stream starts again as soon as a start would.
// - the piece margin: before a stream plays, its decoded audio counts toward the start only
//   once it outlasts, by this margin, the latest moment the next piece of input is due. A
//   container that delivers in large pieces (an Ogg page a second, as Icecast relays a
//   live encoder) gives a second of audio at once, but the next piece may come up to that
//   second later: a real-time source publishes a page at most a page's length after the
//   one before (an encoder's pages are equally long), and that one arrived no earlier
//   than it was published. Starting on the first page alone would run dry when the join
//   came just after it was published; starting once the page is this margin old leaves
//   the margin whatever the join's phase. A stream delivered in small pieces (MP3, a burst
//   of pages) is not held by it.
// - the drift target: the cushion the rate correction keeps. At least kKeepSeconds (a
//   usual burst's worth), so after a thin start the correction never works against the
//   network refilling the cushion.
//
// Pure values; no threads.

#include <algorithm>
#include <cstddef>

namespace velora::audio::cushion {

inline constexpr double kStartSeconds = 0.6;
inline constexpr double kCapacitySeconds = 16.0;
// Assumed until the stream says otherwise.
inline constexpr int kDefaultBitrate = 128000;

// The declared rates taken as a first guess; anything outside is clamped into it.
inline constexpr long long kMinDeclaredKbps = 8;
inline constexpr long long kMaxDeclaredKbps = 1000;

// A declared rate (kbit/s; 0 or less = nothing) as a first guess in bits per second: within
// what exists, and no arithmetic on the number can overflow, whatever the server sent.
inline int declared(long long declaredKbps) {
    if (declaredKbps <= 0) {
        return kDefaultBitrate;
    }
    return static_cast<int>(std::clamp(declaredKbps, kMinDeclaredKbps, kMaxDeclaredKbps) * 1000);
}

// Bits per second: what the stream measured (bit/s, 0 = nothing yet) takes over; until then
// what the server declared (kbit/s, 0 = nothing), else kDefaultBitrate.
inline int bitrate(long long declaredKbps, int measured) {
    return measured > 0 ? measured : declared(declaredKbps);
}

inline std::size_t bytesFor(double seconds, int bitrate) {
    return static_cast<std::size_t>(seconds * bitrate / 8.0);
}

// The end position of a live stream: what the buffering wait's percentages refer to.
// The floor is a few frames of the smallest streams (MPEG-2.5 at 8 kbit/s sends 72-byte
// frames): a floor in kilobytes would make such a station wait seconds for its start.
inline std::size_t startBytes(int bitrate) {
    return std::clamp<std::size_t>(bytesFor(kStartSeconds, bitrate), 512, 1024 * 1024);
}

inline std::size_t capacityBytes(int bitrate) {
    return std::clamp<std::size_t>(bytesFor(kCapacitySeconds, bitrate), 64 * 1024, 8 * 1024 * 1024);
}

inline constexpr double kPieceMargin = 0.2;

// Whether `decoded` seconds of audio not yet played outlast the next piece of input, due
// at the latest `untilDue` seconds from now (negative: overdue), by kPieceMargin.
inline bool outlastsNextPiece(double decoded, double untilDue) {
    return decoded > 0 && decoded >= std::max(untilDue, 0.0) + kPieceMargin;
}

inline constexpr double kLongestStop = 3.5;
inline constexpr double kMinResume = 1.0;
inline constexpr double kKeepSeconds = 4.0;

// Whether output stopped for `stoppedSeconds` may resume with `buffered` seconds.
inline bool mayResume(double buffered, double threshold, double stoppedSeconds) {
    return buffered >= threshold || (stoppedSeconds >= kLongestStop && buffered >= kMinResume);
}

// The level the drift control keeps, from the level when playing began.
inline double driftTarget(double startLevel) {
    return std::max(startLevel, kKeepSeconds);
}

class ResumeThreshold {
public:
    static constexpr double kFirst = 2.0;
    static constexpr double kStep = 1.0;
    static constexpr double kCap = 8.0;  // well inside the capacity

    // Seconds to wait for at this rebuffer; the next one waits for a step more.
    double next() {
        const double now = m_seconds;
        m_seconds = std::min(kCap, m_seconds + kStep);
        return now;
    }

private:
    double m_seconds = kFirst;
};

}  // namespace velora::audio::cushion
