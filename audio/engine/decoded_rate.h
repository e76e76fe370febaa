#pragma once

// A stream's bit rate as its decoder finds it: input bytes over the seconds of audio they
// decoded to. Both ends of a measure stand where the decoded audio ends in the input (the
// bytes read less those the decoder still holds, such as an Ogg page not yet complete), so
// audio and bytes always belong together: a container that turns a whole page into a
// second of audio at once is neither counted a page early nor a page late.
//
// The audio of the first read that decodes any starts the measure and is not counted: its
// bytes lie before the point it starts at (and headers with them).
//
// Pure: no threads, no locks.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velora::audio {

class DecodedRate {
public:
    // After each read: `decodedTo` is where the decoded audio ends in the input, `seconds`
    // the audio that read decoded.
    void afterRead(std::uint64_t decodedTo, double seconds) {
        if (!m_from) {
            if (seconds > 0) {
                m_from = decodedTo;
                m_to = decodedTo;
            }
            return;
        }
        m_seconds += seconds;
        m_to = std::max(m_to, decodedTo);
    }

    // Bits per second over the audio counted once it is at least `span` seconds, and the
    // next measure starts where this one ends; nullopt before then.
    std::optional<int> take(double span) {
        if (!m_from || m_seconds < span || m_seconds <= 0) {
            return std::nullopt;
        }
        const double bits = static_cast<double>(m_to - *m_from) * 8.0;
        m_from = m_to;
        const double seconds = m_seconds;
        m_seconds = 0;
        // Bounded far above any stream, so no arithmetic on it can overflow.
        return static_cast<int>(std::min(bits / seconds, 1e8));
    }

    // A new stream (a join): its own first audio starts the next measure.
    void restart() { *this = DecodedRate{}; }

private:
    std::optional<std::uint64_t> m_from;  // where the measure began in the input
    std::uint64_t m_to = 0;               // where its audio ends
    double m_seconds = 0;                 // audio decoded since m_from
};

}  // namespace velora::audio
