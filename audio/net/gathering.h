#pragma once

// How long a live stream's network data may gather in the socket before the I/O thread
// reads it, from the seconds of audio the stream's ring holds: a live server sends small
// packets all the time, and reading them once a second instead of as they come saves the
// I/O thread and the link most of their wake-ups.
//
// Why it never runs a stream dry: the link looks at the ring again within half the
// buffered seconds (its watchdog), and whatever it finds then decides the next gathering
// time; data waits in the socket for at most one gathering time, a third of the seconds
// the ring held when it was chosen. So over a connection that delivers at the bit rate the
// ring holds at least two thirds of its cushion whenever the link looks, and below a second
// nothing gathers: data is read as it comes, as at the start.
//
// Pure values; no threads.

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velora::audio::gathering {

// Below this much audio in the stream's ring, data is read as it comes.
inline constexpr double kCushionSeconds = 1.0;
// The gathering time comes in these steps (so a cushion that wavers does not change it at
// every look), from one step up to kLongest.
inline constexpr std::chrono::milliseconds kStep{250};
inline constexpr std::chrono::milliseconds kLongest{1000};

// The gathering time for a ring that holds `bufferedSeconds` of audio; zero (read as data
// comes) below kCushionSeconds. At most a third of the buffered seconds.
inline std::chrono::milliseconds time(double bufferedSeconds) {
    if (!(bufferedSeconds >= kCushionSeconds)) {  // NaN too
        return std::chrono::milliseconds{0};
    }
    const double steps = std::floor(bufferedSeconds / 3.0 * 1000.0 / kStep.count());
    const double most = static_cast<double>(kLongest / kStep);
    return kStep * static_cast<long long>(std::clamp(steps, 1.0, most));
}

// Seconds of a live stream's audio most likely waiting in its socket, unread: a server
// sends at the bit rate all the time, so what came since the ring's last write
// (`sinceWrite` seconds ago) is there, up to one gathering time for the `bufferedSeconds`
// in the ring (data waits no longer). The ring alone runs a sawtooth a gathering time
// deep, half a second below the stream's real cushion on average: a level watched across
// batches (the drift control's) adds this, or it sees a deficit that no clock caused.
inline double heldBack(double sinceWrite, double bufferedSeconds) {
    if (!(sinceWrite > 0)) {  // NaN too
        return 0.0;
    }
    return std::min(sinceWrite, std::chrono::duration<double>(time(bufferedSeconds)).count());
}

}  // namespace velora::audio::gathering
