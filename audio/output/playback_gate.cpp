#include "audio/output/playback_gate.h"

#include <algorithm>

namespace velora::audio {

PlaybackGate::Plan PlaybackGate::plan(std::size_t available, std::size_t wanted,
                                      ChannelSignals& signals) {
    Plan p;
    if (signals.fadeIn.exchange(false, std::memory_order_acq_rel)) {
        m_quiet = true;
        m_fadeInDone = 0;
    }
    if (signals.starved.load(std::memory_order_acquire)) {
        return p;  // waiting for the refill: silence, the clock stands still
    }
    if (signals.inputEnded.load(std::memory_order_acquire)) {
        p.take = std::min(available, wanted);  // the end: play out whatever is left
        return p;
    }
    if (available >= wanted + m_fade) {
        p.take = wanted;
        return p;
    }
    if (m_quiet) {
        return p;  // not started yet: begin once a whole buffer and a fade are there
    }
    // About to run dry. Taking `wanted` frames here still leaves at least `m_fade` frames
    // for the next buffer (the check above held the last time), so the fade-out has its
    // full length unless the stream never had enough to begin with.
    p.take = std::min(available, wanted);
    p.fadeOut = true;
    if (p.take == 0) {
        m_quiet = true;  // nothing to fade: the silence is already there
        m_fadeInDone = 0;
    }
    signals.starved.store(true, std::memory_order_release);
    return p;
}

float PlaybackGate::gain(std::uint64_t index, std::size_t n, const Plan& plan,
                         const ChannelSignals& signals) {
    float g = 1.0f;
    if (m_quiet) {
        g = static_cast<float>(m_fadeInDone) / static_cast<float>(m_fade);
        if (++m_fadeInDone >= m_fade) {
            m_quiet = false;
        }
    }
    if (plan.fadeOut) {
        const std::size_t length = std::min(plan.take, m_fade);
        const std::size_t start = plan.take - length;
        if (n >= start) {
            g = std::min(g, static_cast<float>(plan.take - n - 1) / static_cast<float>(length));
        }
        if (n + 1 == plan.take) {
            m_quiet = true;
            m_fadeInDone = 0;
        }
    }
    const std::uint64_t join = signals.joinFrame.load(std::memory_order_acquire);
    if (join != std::numeric_limits<std::uint64_t>::max()) {
        const std::uint64_t distance = index >= join ? index - join : join - index - 1;
        if (distance < m_fade) {
            g = std::min(g, static_cast<float>(distance) / static_cast<float>(m_fade));
        }
    }
    return g;
}

}  // namespace velora::audio
