#include "audio/output/drift.h"

#include <algorithm>
#include <cmath>

namespace velora::audio {

namespace {

// Smoothing of the measured level: network arrivals make it jump by up to a second.
constexpr double kSmoothingSeconds = 20.0;
// Full correction when the smoothed level is 2 s off target.
constexpr double kProportional = DriftController::kMaxCorrection / 2.0;
// The integral takes over a steady drift within a quarter of an hour.
constexpr double kIntegral = kProportional / 900.0;

float hermite(float xm1, float x0, float x1, float x2, float t) {
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

}  // namespace

void DriftController::setTarget(double seconds) {
    m_target = seconds;
    if (!m_hasTarget) {
        m_smoothed = seconds;
    }
    m_hasTarget = true;
}

double DriftController::update(double level, double dt) {
    if (!m_hasTarget || dt <= 0) {
        return m_ratio;
    }
    const double alpha = std::min(1.0, dt / kSmoothingSeconds);
    m_smoothed += (level - m_smoothed) * alpha;
    const double error = m_smoothed - m_target;
    const double limit = kMaxCorrection;
    // Anti-windup: the integral alone never asks for more than the limit.
    m_integral = std::clamp(m_integral + error * dt * kIntegral, -limit, limit);
    const double wanted = std::clamp(error * kProportional + m_integral, -limit, limit);
    const double step = kMaxSlewPerSecond * dt;
    m_ratio = std::clamp(1.0 + wanted, m_ratio - step, m_ratio + step);
    m_ratio = std::clamp(m_ratio, 1.0 - limit, 1.0 + limit);
    return m_ratio;
}

void RateNudger::process(const float* in, std::size_t frames, double ratio,
                         std::vector<float>& out) {
    if (!m_primed) {
        m_work.assign(3 * 2, 0.0f);  // three frames of silence before the first one
        m_primed = true;
    }
    m_work.insert(m_work.end(), in, in + frames * 2);
    const std::size_t total = m_work.size() / 2;
    if (ratio == 1.0 && m_position == static_cast<double>(static_cast<std::size_t>(m_position))) {
        // No correction: the frames pass through as they are, copied in one piece.
        const auto from = static_cast<std::size_t>(m_position);
        if (from + 2 < total) {
            const std::size_t n = total - 2 - from;
            out.insert(out.end(), m_work.begin() + static_cast<std::ptrdiff_t>(from * 2),
                       m_work.begin() + static_cast<std::ptrdiff_t>((from + n) * 2));
            m_position += static_cast<double>(n);
        }
    }
    // Position p needs frames floor(p) - 1 .. floor(p) + 2.
    while (m_position + 2.0 < static_cast<double>(total)) {
        const auto i = static_cast<std::size_t>(m_position);
        const auto t = static_cast<float>(m_position - static_cast<double>(i));
        for (std::size_t c = 0; c < 2; ++c) {
            out.push_back(hermite(m_work[(i - 1) * 2 + c], m_work[i * 2 + c],
                                  m_work[(i + 1) * 2 + c], m_work[(i + 2) * 2 + c], t));
        }
        m_position += ratio;
    }
    // Keep the last three frames for the next call.
    const std::size_t drop = total - 3;
    m_work.erase(m_work.begin(), m_work.begin() + static_cast<std::ptrdiff_t>(drop * 2));
    m_position -= static_cast<double>(drop);
}

}  // namespace velora::audio
