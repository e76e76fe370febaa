/*
 * Measures a tone by fitting a sine with Gauss-Newton least squares over four parameters: cosine
 * and sine amplitudes, offset and angular frequency. A rising-zero-crossing count seeds the
 * frequency. fitTone refines it over spans that grow fourfold until they cover the whole input,
 * then refits each kToneWindow window from that frequency to get per-window SINAD, reporting the
 * median and the worst. leftOf pulls the left channel out of interleaved stereo for it.
 */
#include "sim/tone_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace velora::sim {

namespace {

// a and b together encode amplitude and phase: the amplitude is hypot(a, b).
struct Sine {
    double a = 0, b = 0, c = 0;  // a cos(wt) + b sin(wt) + c, t centred on the span
    double w = 0;                // radians per sample
};

// Solves the 4×4 system m x = v in place (partial pivoting); nullopt when singular.
std::optional<std::array<double, 4>> solve(std::array<std::array<double, 5>, 4> m) {
    // Gauss-Jordan: every other row loses the pivot column, so the matrix ends up diagonal and
    // each unknown is m[i][4] / m[i][i].
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) {
                pivot = r;
            }
        }
        // A pivot this small is treated as zero, meaning the columns are dependent.
        if (std::abs(m[pivot][col]) < 1e-300) {
            return std::nullopt;
        }
        std::swap(m[col], m[pivot]);
        for (int r = 0; r < 4; ++r) {
            if (r != col) {
                const double f = m[r][col] / m[col][col];
                for (int k = col; k < 5; ++k) {
                    m[r][k] -= f * m[col][k];
                }
            }
        }
    }
    return std::array<double, 4>{m[0][4] / m[0][0], m[1][4] / m[1][1], m[2][4] / m[2][2],
                                 m[3][4] / m[3][3]};
}

// The four-parameter least-squares fit: each step solves for amplitude terms, offset and
// a frequency correction linearised around the current frequency.
std::optional<Sine> fitFrom(std::span<const float> y, double w) {
    // For 4096 samples mid is 2047.5, so t runs from -2047.5 to 2047.5.
    const double mid = static_cast<double>(y.size() - 1) / 2;
    Sine s{0, 0, 0, w};
    for (int step = 0; step < 30; ++step) {
        std::array<std::array<double, 5>, 4> m{};
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double t = static_cast<double>(i) - mid;
            const double cw = std::cos(s.w * t), sw = std::sin(s.w * t);
            // g is the model's gradient: the partial derivatives for a, b and c, and for w, t(-a
            // sin + b cos). The normal equations accumulate gᵀg and gᵀy, so a, b and c come out as
            // new values and the fourth unknown is a change to w.
            const std::array<double, 4> g{cw, sw, 1.0, t * (-s.a * sw + s.b * cw)};
            for (int r = 0; r < 4; ++r) {
                for (int k = 0; k < 4; ++k) {
                    m[r][k] += g[r] * g[k];
                }
                m[r][4] += g[r] * y[i];
            }
        }
        if (step == 0) {
            // Amplitude terms first: the frequency column is zero until they are known.
            m[3] = {0, 0, 0, 1, 0};
            for (int r = 0; r < 3; ++r) {
                m[r][3] = 0;
            }
        }
        const auto x = solve(m);
        if (!x) {
            return std::nullopt;
        }
        s.a = (*x)[0];
        s.b = (*x)[1];
        s.c = (*x)[2];
        s.w += (*x)[3];
        // Stops once the correction falls below 1e-13 rad/sample. Otherwise the fit after 30 steps
        // is returned.
        if (step > 0 && std::abs((*x)[3]) < 1e-13) {
            break;
        }
    }
    return s;
}

double residualPower(std::span<const float> y, const Sine& s) {
    const double mid = static_cast<double>(y.size() - 1) / 2;
    double sum = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i) - mid;
        const double e = y[i] - (s.a * std::cos(s.w * t) + s.b * std::sin(s.w * t) + s.c);
        sum += e * e;
    }
    // Mean squared error, the power of everything the sine does not explain.
    return sum / static_cast<double>(y.size());
}

// Radians per sample from the rising zero crossings (with hysteresis, so noise near zero
// counts no extra crossing); nullopt without two of them.
std::optional<double> crossingEstimate(std::span<const float> y) {
    float peak = 0;
    for (const float v : y) {
        peak = std::max(peak, std::abs(v));
    }
    // Hysteresis: after a crossing, the signal must dip below a quarter of the peak (-0.25 for a
    // peak of 1.0) before the next rising crossing counts.
    const float low = -peak / 4;
    bool armed = false;
    std::optional<double> first;
    double last = 0;
    int count = 0;
    for (std::size_t i = 1; i < y.size(); ++i) {
        if (y[i] < low) {
            armed = true;
        }
        if (armed && y[i - 1] < 0 && y[i] >= 0) {
            // Linear interpolation of the crossing: y[i-1] = -0.2 and y[i] = 0.6 give i - 1 +
            // 0.25.
            const double at = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (!first) {
                first = at;
            }
            last = at;
            ++count;
            armed = false;
        }
    }
    if (count < 2 || peak <= 0) {
        return std::nullopt;
    }
    // count - 1 whole periods lie between the first and last crossing. For example, 11 crossings
    // 1000 samples apart give 2π·10/1000 ≈ 0.0628 rad/sample.
    return 2 * std::numbers::pi * (count - 1) / (last - *first);
}

}  // namespace

ToneFit fitTone(std::span<const float> mono, int rate) {
    ToneFit result;
    // Samples past the last whole window enter the frequency fit but not the SINAD windows.
    const std::size_t count = mono.size() / kToneWindow;
    const auto guess = crossingEstimate(mono);
    if (count < 2 || !guess) {
        return result;
    }
    // Longer and longer spans: each fit's frequency is close enough for the next to
    // converge on.
    double w = *guess;
    std::optional<Sine> whole;
    // For 44100 samples the spans are 4096, 16384 and then 44100, since min caps the jump to
    // 65536.
    for (std::size_t span = kToneWindow;; span = std::min(span * 4, mono.size())) {
        whole = fitFrom(mono.first(span), w);
        if (!whole) {
            return result;
        }
        w = whole->w;
        if (span == mono.size()) {
            break;
        }
    }
    std::vector<double> sinads;
    for (std::size_t k = 0; k < count; ++k) {
        const auto window = mono.subspan(k * kToneWindow, kToneWindow);
        const auto s = fitFrom(window, w);
        if (!s) {
            return result;
        }
        // A sine of amplitude A has power A²/2. The noise floor of 1e-30 keeps a perfect fit from
        // dividing by zero.
        const double signal = (s->a * s->a + s->b * s->b) / 2;
        const double noise = std::max(residualPower(window, *s), 1e-30);
        sinads.push_back(10 * std::log10(signal / noise));
    }
    std::sort(sinads.begin(), sinads.end());
    // Converts rad/sample to Hz: for example, 0.0628 × 44100 / 2π ≈ 441 Hz.
    result.frequency = whole->w * rate / (2 * std::numbers::pi);
    result.amplitude = std::hypot(whole->a, whole->b);
    // Index size/2 takes the upper middle for an even count: with 10 windows, index 5.
    result.sinad = sinads[sinads.size() / 2];
    result.worstSinad = sinads.front();
    result.windows = count;
    return result;
}

std::vector<float> leftOf(std::span<const float> stereo, std::size_t from, std::size_t frames) {
    std::vector<float> left;
    // Stops at from + frames or at the first frame whose right sample would lie past the end.
    for (std::size_t f = from; f < from + frames && 2 * f + 1 < stereo.size(); ++f) {
        left.push_back(stereo[2 * f]);
    }
    return left;
}

}  // namespace velora::sim
