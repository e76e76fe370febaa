#include "audio/output/playback_gate.h"

#include <algorithm>

namespace velora::audio {

PlaybackGate::Plan PlaybackGate::plan(std::size_t available, std::size_t wanted,
                                      ChannelSignals& signals) {
    if (signals.fadeIn.exchange(false, std::memory_order_acq_rel)) {
        fadeInAfterPause();
    }
    if (signals.hold.load(std::memory_order_acquire)) {
        return holdPlan(available, wanted, signals);
    }
    if (m_holding) {
        fadeInAfterPause();  // the pause ended without word: still no hard edge
    }
    Plan p;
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
        m_fadeInLength = m_fade;
    }
    signals.starved.store(true, std::memory_order_release);
    return p;
}

void PlaybackGate::fadeInAfterPause() {
    m_holding = false;
    m_quiet = true;
    m_fadeInDone = 0;
    m_fadeInLength = m_pauseFade;
}

PlaybackGate::Plan PlaybackGate::holdPlan(std::size_t available, std::size_t wanted,
                                          ChannelSignals& signals) {
    if (!m_holding) {
        // The paused moment is where the fade-out begins. Nothing sounding (waiting for
        // the first fill or a refill): nothing to fade.
        const bool silent =
            signals.starved.load(std::memory_order_acquire) || (m_quiet && m_fadeInDone == 0);
        m_holding = true;
        m_holdDone = 0;
        m_holdLength = silent ? 0 : std::min(available, m_pauseFade);
    }
    Plan p;
    p.peek = true;
    p.skip = m_holdDone;
    p.take = std::min(wanted, m_holdLength - m_holdDone);
    m_holdDone += p.take;
    if (m_holdDone >= m_holdLength && !signals.held.exchange(true, std::memory_order_acq_rel)) {
        signals.heldBell.ring();
    }
    return p;
}

float PlaybackGate::gain(std::uint64_t index, std::size_t n, const Plan& plan,
                         const ChannelSignals& signals) {
    float g = 1.0f;
    if (plan.peek) {
        // Frame k of the pause's L falls as (L - k) / L: the resume's fade-in over the
        // same frames rises as k / L, so each is heard once at full level in all.
        const std::size_t k = plan.skip + n;
        g = static_cast<float>(m_holdLength - k) / static_cast<float>(m_holdLength);
        if (m_quiet) {
            g = std::min(g,
                         static_cast<float>(m_fadeInDone + k) / static_cast<float>(m_fadeInLength));
        }
    } else if (m_quiet) {
        g = static_cast<float>(m_fadeInDone) / static_cast<float>(m_fadeInLength);
        if (++m_fadeInDone >= m_fadeInLength) {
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
            m_fadeInLength = m_fade;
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

bool PlaybackGate::unity(std::uint64_t first, const Plan& plan,
                         const ChannelSignals& signals) const {
    if (plan.peek || plan.fadeOut || m_quiet) {
        return false;
    }
    // gain() dips the frames from m_fade before the join to m_fade after it.
    const std::uint64_t join = signals.joinFrame.load(std::memory_order_acquire);
    return join == std::numeric_limits<std::uint64_t>::max() || first >= join + m_fade ||
           first + plan.take + m_fade <= join;
}

}  // namespace velora::audio
