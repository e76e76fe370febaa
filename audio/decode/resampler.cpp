#include "audio/decode/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/base/log.h"

namespace velora::audio {

namespace {

double clampSpeed(double speed) {
    return std::clamp(speed, 1.0 - Resampler::kMaxSpeedChange, 1.0 + Resampler::kMaxSpeedChange);
}

// Equal rates. The input soxr is primed with when it engages: longer than its filter, so
// what it makes of the priming's last frames no longer depends on the silence before.
constexpr std::size_t kPrimeFrames = 2048;
// The newest input kept: the priming, and when soxr hands back, what it still owes (its
// buffering) plus the piece the crossfade takes (a decoder's piece: at most 8192 frames).
constexpr std::size_t kRecentFrames = 16384;
// Output frames soxr makes at speed 1 after its glide back before it hands back: more
// than it buffers, so everything it has made was made at speed 1.
constexpr std::size_t kSettleFrames = 4096;
// soxr's variable-rate output at ratio 1 lags its input by this many input frames beyond
// the delay it takes off the front (libsoxr 0.1.3, measured: 1.618-1.631 from 0.5 to
// 3 kHz). Where it engages or hands back, the input is matched to within a fraction of
// a frame through it, and crossfaded over that fraction.
constexpr double kSoxrLag = 1.625;
constexpr std::size_t kSoxrLagFrames = 2;  // kSoxrLag rounded up
// The crossfade from the passed-through input into soxr's output where soxr engages.
constexpr std::size_t kEngageFadeFrames = 1024;

}  // namespace

void Resampler::Deleter::operator()(soxr* s) const {
    soxr_delete(s);
}

double Resampler::Glide::advance(std::size_t frames) {
    double taken = 0;
    if (done < length) {
        // The ratio rises linearly from `from` at done = 0 to `to` at done = length.
        const std::size_t n = std::min(frames, length - done);
        const double slope = (to - from) / static_cast<double>(length);
        const double first = from + slope * static_cast<double>(done);
        taken += static_cast<double>(n) * first +
                 slope * static_cast<double>(n) * static_cast<double>(n - 1) / 2.0;
        done += n;
        frames -= n;
    }
    done += frames;
    return taken + static_cast<double>(frames) * to;
}

std::unique_ptr<Resampler> Resampler::create(int inRate, int outRate, double speed) {
    if (inRate <= 0 || outRate <= 0) {
        logLine("resampler: no conversion from %d Hz to %d Hz", inRate, outRate);
        return nullptr;
    }
    std::unique_ptr<Resampler> r(new Resampler(inRate, outRate, clampSpeed(speed)));
    if (r->m_sameRate && r->m_speed == 1.0) {
        return r;  // passes through until a speed asks for more
    }
    if (!r->openSoxr() || !r->applySpeed(0)) {
        return nullptr;
    }
    return r;
}

Resampler::Resampler(int inRate, int outRate, double speed)
    : m_baseRatio(static_cast<double>(inRate) / outRate),
      m_speed(speed),
      m_sameRate(inRate == outRate) {}

Resampler::~Resampler() = default;

bool Resampler::openSoxr() {
    // Variable-rate mode: created for the highest input/output ratio it will be asked for,
    // then set to speed 1.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* handle =
        soxr_create(m_baseRatio * (1.0 + kMaxSpeedChange), 1.0, 2, &error, &io, &quality, &runtime);
    if (handle == nullptr || error != nullptr) {
        logLine("resampler: ratio %.6f refused: %s", m_baseRatio,
                error != nullptr ? error : "no reason given");
        soxr_delete(handle);
        return false;
    }
    m_soxr.reset(handle);
    m_glide = Glide{};
    if (const soxr_error_t e = soxr_set_io_ratio(handle, m_baseRatio, 0)) {
        logLine("resampler: ratio refused: %s", e);
        return false;
    }
    return true;
}

bool Resampler::applySpeed(std::size_t glideFrames) {
    if (const soxr_error_t e =
            soxr_set_io_ratio(m_soxr.get(), m_baseRatio * m_speed, glideFrames)) {
        logLine("resampler: ratio refused: %s", e);
        m_failed = true;
        return false;
    }
    const double now = m_glide.over() ? m_glide.to
                                      : m_glide.from + (m_glide.to - m_glide.from) *
                                                           static_cast<double>(m_glide.done) /
                                                           static_cast<double>(m_glide.length);
    m_glide = Glide{now, m_speed, glideFrames, 0};
    return true;
}

double Resampler::delay() const {
    if (m_failed || !m_soxr) {
        return 0.0;
    }
    return std::max(0.0, soxr_delay(m_soxr.get()) - static_cast<double>(m_discard));
}

void Resampler::setSpeed(double speed, std::size_t glideFrames) {
    speed = clampSpeed(speed);
    if (speed == m_speed || m_failed) {
        return;
    }
    m_speed = speed;
    if (!m_soxr) {
        m_speedWaits = true;
        m_waitingGlide = glideFrames;
        engage();
        return;
    }
    if (m_speedWaits) {
        m_waitingGlide = glideFrames;  // the priming is not out yet: the speed waits for it
        return;
    }
    applySpeed(glideFrames);
}

bool Resampler::process(const float* in, std::size_t frames, std::vector<float>& out) {
    if (frames == 0) {
        return true;
    }
    if (!m_sameRate) {
        return run(in, frames, out);
    }
    if (passThrough(in, frames)) {
        out.insert(out.end(), in, in + frames * 2);
        return true;
    }
    if (m_failed) {
        return false;
    }
    keepRecent(in, frames);
    if (m_speed == 1.0 && !m_speedWaits && m_glide.done >= m_glide.length + kSettleFrames) {
        return handBack(in, frames, out);
    }
    return convertOwn(in, frames, out);
}

bool Resampler::passThrough(const float* in, std::size_t frames) {
    if (!m_sameRate || m_failed || m_soxr) {
        return false;
    }
    keepRecent(in, frames);
    return true;
}

bool Resampler::finish(std::vector<float>& out) {
    if (!m_soxr) {
        return !m_failed;
    }
    return convertOwn(nullptr, 0, out);
}

void Resampler::keepRecent(const float* in, std::size_t frames) {
    // A ring of the newest kRecentFrames: frame i at i % kRecentFrames.
    m_recent.resize(kRecentFrames * 2);
    if (frames > kRecentFrames) {
        in += (frames - kRecentFrames) * 2;
        m_taken += frames - kRecentFrames;
        frames = kRecentFrames;
    }
    while (frames > 0) {
        const std::size_t at = static_cast<std::size_t>(m_taken % kRecentFrames);
        const std::size_t n = std::min(frames, kRecentFrames - at);
        std::copy(in, in + n * 2, m_recent.begin() + static_cast<std::ptrdiff_t>(at * 2));
        in += n * 2;
        m_taken += n;
        frames -= n;
    }
}

bool Resampler::kept(std::uint64_t from, std::uint64_t to) const {
    return from <= to && to <= m_taken && m_taken - from <= kRecentFrames;
}

const float* Resampler::recentFrame(std::uint64_t index) const {
    return m_recent.data() + (index % kRecentFrames) * 2;
}

void Resampler::appendRecent(std::uint64_t from, std::uint64_t to, std::vector<float>& out) const {
    for (; from < to; ++from) {
        const float* frame = recentFrame(from);
        out.insert(out.end(), frame, frame + 2);
    }
}

bool Resampler::engage() {
    if (!openSoxr()) {
        m_failed = true;
        return false;
    }
    // soxr's output starts at its first input frame (its delay is taken off the front),
    // but for its lag: primed with frames already passed through, its output for them
    // and for the lag rounded up is dropped, and what follows is crossfaded in from the
    // input it continues, over the fraction of a frame the rounding left.
    const std::size_t prime =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_taken, kPrimeFrames));
    m_soxrFrom = m_taken - prime;
    m_position = 0;
    m_discard = prime > 0 ? prime + kSoxrLagFrames : 0;
    m_fadeLeft = prime > 0 ? kEngageFadeFrames : 0;
    m_fadeFrom = m_taken;
    std::vector<float> priming;
    appendRecent(m_soxrFrom, m_taken, priming);
    std::vector<float> dropped;
    return prime == 0 || convertOwn(priming.data(), prime, dropped);
}

bool Resampler::convertOwn(const float* in, std::size_t frames, std::vector<float>& out) {
    const std::size_t old = out.size();
    if (!run(in, frames, out)) {
        return false;
    }
    if (!m_sameRate) {
        return true;
    }
    const std::size_t made = (out.size() - old) / 2;
    m_position += m_glide.advance(made);
    const std::size_t drop = std::min(m_discard, made);
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(old);
    out.erase(at, at + static_cast<std::ptrdiff_t>(drop * 2));
    m_discard -= drop;
    fadeIntoConversion(out.data() + old, made - drop);
    if (m_discard == 0 && m_fadeLeft == 0 && m_speedWaits) {
        m_speedWaits = false;
        return applySpeed(m_waitingGlide);
    }
    return true;
}

void Resampler::fadeIntoConversion(float* converted, std::size_t frames) {
    for (std::size_t i = 0; i < frames && m_fadeLeft > 0; ++i, ++m_fadeFrom, --m_fadeLeft) {
        if (!kept(m_fadeFrom, m_fadeFrom + 1)) {
            m_fadeLeft = 0;  // out of reach (never expected): soxr's output as it is
            break;
        }
        const float* own = recentFrame(m_fadeFrom);
        const float gain = static_cast<float>(kEngageFadeFrames - m_fadeLeft + 1) /
                           static_cast<float>(kEngageFadeFrames);
        converted[2 * i] = own[0] + (converted[2 * i] - own[0]) * gain;
        converted[2 * i + 1] = own[1] + (converted[2 * i + 1] - own[1]) * gain;
    }
}

bool Resampler::handBack(const float* in, std::size_t frames, std::vector<float>& out) {
    // The input frame soxr's next output frame is taken from, to within a fraction of a
    // frame: from there on the input itself follows.
    const double next = static_cast<double>(m_soxrFrom) + m_position - kSoxrLag;
    const auto first = static_cast<std::uint64_t>(std::max(0.0, std::round(next)));
    const std::size_t old = out.size();
    if (!run(in, frames, out)) {
        return false;
    }
    const std::size_t made = (out.size() - old) / 2;
    if (!kept(first, m_taken) || first + made > m_taken) {
        m_position += m_glide.advance(made);  // out of reach (never expected): soxr goes on
        return true;
    }
    float* converted = out.data() + old;
    for (std::size_t i = 0; i < made; ++i) {
        const float* own = recentFrame(first + i);
        const float gain = static_cast<float>(i + 1) / static_cast<float>(made);
        converted[2 * i] += (own[0] - converted[2 * i]) * gain;
        converted[2 * i + 1] += (own[1] - converted[2 * i + 1]) * gain;
    }
    appendRecent(first + made, m_taken, out);
    m_soxr.reset();
    m_glide = Glide{};
    return true;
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
