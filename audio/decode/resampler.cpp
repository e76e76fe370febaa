#include "audio/decode/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "audio/base/log.h"

namespace velora::audio {

namespace {

double clampSpeed(double speed) {
    return std::clamp(speed, 1.0 - Resampler::kMaxSpeedChange, 1.0 + Resampler::kMaxSpeedChange);
}

}  // namespace

void Resampler::Deleter::operator()(soxr* s) const {
    soxr_delete(s);
}

std::unique_ptr<Resampler> Resampler::create(int inRate, int outRate, double speed) {
    if (inRate <= 0 || outRate <= 0) {
        logLine("resampler: no conversion from %d Hz to %d Hz", inRate, outRate);
        return nullptr;
    }
    const double base = static_cast<double>(inRate) / outRate;
    // Variable-rate mode: created for the highest input/output ratio it will be asked for,
    // then set to the one wanted now.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* handle =
        soxr_create(base * (1.0 + kMaxSpeedChange), 1.0, 2, &error, &io, &quality, &runtime);
    if (handle == nullptr || error != nullptr) {
        logLine("resampler: %d Hz to %d Hz refused: %s", inRate, outRate,
                error != nullptr ? error : "no reason given");
        soxr_delete(handle);
        return nullptr;
    }
    std::unique_ptr<Resampler> r(new Resampler(handle, base, clampSpeed(speed)));
    if (const soxr_error_t e = soxr_set_io_ratio(handle, base * r->m_speed, 0)) {
        logLine("resampler: ratio refused: %s", e);
        return nullptr;
    }
    return r;
}

Resampler::Resampler(soxr* handle, double baseRatio, double speed)
    : m_soxr(handle), m_baseRatio(baseRatio), m_speed(speed) {}

Resampler::~Resampler() = default;

double Resampler::delay() const {
    return m_failed ? 0.0 : soxr_delay(m_soxr.get());
}

void Resampler::setSpeed(double speed, std::size_t glideFrames) {
    speed = clampSpeed(speed);
    if (speed == m_speed || m_failed) {
        return;
    }
    m_speed = speed;
    if (const soxr_error_t e = soxr_set_io_ratio(m_soxr.get(), m_baseRatio * speed, glideFrames)) {
        logLine("resampler: ratio refused: %s", e);
        m_failed = true;
    }
}

bool Resampler::process(const float* in, std::size_t frames, std::vector<float>& out) {
    return frames == 0 || run(in, frames, out);
}

bool Resampler::finish(std::vector<float>& out) {
    return run(nullptr, 0, out);
}

bool Resampler::run(const float* in, std::size_t frames, std::vector<float>& out) {
    if (m_failed) {
        return false;
    }
    // Room for what this input makes, plus what the filter may still hold; more rounds
    // when that was not enough.
    const auto room =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames) / (m_baseRatio * m_speed))) +
        1024;
    std::size_t used = 0;
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + room * 2);
        std::size_t took = 0;
        std::size_t made = 0;
        // A null input is the end of input: soxr drains its filter.
        const soxr_error_t e = soxr_process(m_soxr.get(), in != nullptr ? in + used * 2 : nullptr,
                                            frames - used, &took, out.data() + old, room, &made);
        out.resize(old + made * 2);
        if (e != nullptr) {
            logLine("resampler: %s", e);
            m_failed = true;
            return false;
        }
        used += took;
        if (used >= frames && made < room) {
            return true;
        }
    }
}

}  // namespace velora::audio
