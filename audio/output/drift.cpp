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
    if (std::abs(wanted) >= kEngage) {
        m_correcting = true;
    } else if (std::abs(wanted) <= kRelease) {
        m_correcting = false;
    }
    const double step = kMaxSlewPerSecond * dt;
    // Back to exactly 1 (within a step the clamp lands on it) when not correcting.
    m_ratio = std::clamp(m_correcting ? 1.0 + wanted : 1.0, m_ratio - step, m_ratio + step);
    m_ratio = std::clamp(m_ratio, 1.0 - limit, 1.0 + limit);
    return m_ratio;
}

}  // namespace velora::audio
