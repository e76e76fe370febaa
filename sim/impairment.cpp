/*
 * Turns a mount's impairment profile plus a request's query overrides into one profile. It then
 * answers, by pure arithmetic on session seconds, when delivery is held, when a connection drops,
 * whether the server is away or restarting, and when a post-restart connection gets its head and
 * body. Sessions records, under a mutex, the time each query string was first seen.
 */
#include "sim/impairment.h"

#include <cmath>
#include <cstdlib>

namespace velora::sim {

namespace {

std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Only a whole string that parses as a finite, non-negative number is accepted. "", "2x", "-1"
    // and "inf" all give nullopt, so the profile's value stays.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

Impairment Impairment::with(const HttpRequest& request) const {
    Impairment p = *this;
    const auto set = [&](const char* key, double& field) {
        if (const auto text = request.queryValue(key)) {
            if (const auto v = number(percentDecode(*text))) {
                field = *v;
            }
        }
    };
    // Parses AT:SECONDS, and both halves must parse or neither field changes. "30:5" sets 30 and
    // 5; "30" or "30:x" leaves both.
    const auto span = [&](const char* key, double& at, double& seconds) {
        if (const auto value = request.queryValue(key)) {
            const std::string text = percentDecode(*value);
            const auto colon = text.find(':');
            const auto a = number(text.substr(0, colon));
            const auto s =
                colon == std::string::npos ? std::nullopt : number(text.substr(colon + 1));
            if (a && s) {
                at = *a;
                seconds = *s;
            }
        }
    };
    span("pause", p.pauseAt, p.pauseSeconds);
    span("restart", p.restartAt, p.restartSeconds);
    set("pauseevery", p.pauseEvery);
    set("cap", p.cap);
    set("jitter", p.jitterMs);
    set("drop", p.dropAt);
    set("dropevery", p.dropEvery);
    set("away", p.awaySeconds);
    set("pace", p.pace);
    set("holdhead", p.holdHeadSeconds);
    set("prepare", p.prepareSeconds);
    return p;
}

double Impairment::heldUntil(double t) const {
    if (pauseAt < 0 || t < pauseAt) {
        return t;
    }
    // With pauseAt 10, pauseSeconds 3 and pauseEvery 20: at t = 31, since is 1, so delivery is
    // held until 33. At t = 35, since is 5, so nothing is held.
    const double since = pauseEvery > 0 ? std::fmod(t - pauseAt, pauseEvery) : t - pauseAt;
    return since < pauseSeconds ? t + (pauseSeconds - since) : t;
}

std::optional<double> Impairment::dropAfter(double connected) const {
    if (dropAt < 0) {
        return std::nullopt;
    }
    if (connected < dropAt) {
        return dropAt;
    }
    if (dropEvery <= 0) {
        return std::nullopt;
    }
    // Gives the next drop strictly after `connected`. With dropAt 10, dropEvery 30 and connected
    // 45: floor(35 / 30) + 1 = 2, so the drop is at 70.
    return dropAt + (std::floor((connected - dropAt) / dropEvery) + 1) * dropEvery;
}

bool Impairment::away(double t) const {
    if (dropAt < 0 || t < dropAt || awaySeconds <= 0) {
        return false;
    }
    // Mirrors heldUntil's arithmetic: the away window opens at each drop and lasts awaySeconds.
    const double since = dropEvery > 0 ? std::fmod(t - dropAt, dropEvery) : t - dropAt;
    return since < awaySeconds;
}

bool Impairment::restarting(double t) const {
    return restartAt >= 0 && t >= restartAt && t < restartAt + restartSeconds;
}

std::optional<double> Impairment::freshSince(double connected) const {
    if (restartAt < 0 || connected < restartAt + restartSeconds) {
        return std::nullopt;
    }
    return restartAt + restartSeconds;
}

double Impairment::headFrom(double connected) const {
    // Only connections made after the restart window has ended are held. The body then waits
    // holdHeadSeconds + prepareSeconds after `connected`.
    return freshSince(connected) ? connected + holdHeadSeconds : connected;
}

double Impairment::bodyFrom(double connected) const {
    return freshSince(connected) ? headFrom(connected) + prepareSeconds : connected;
}

double Impairment::tick(double t) const {
    if (jitterMs <= 0) {
        return t;
    }
    const double period = jitterMs / 1000.0;
    // With jitter 250 ms, t = 1.37 rounds down to the tick at 1.25.
    return std::floor(t / period) * period;
}

Sessions::Clock::time_point Sessions::startOf(const std::string& query) {
    std::lock_guard lock(m_mutex);
    // try_emplace keeps the first time recorded; every later request with the same query gets that
    // same start.
    return m_starts.try_emplace(query, Clock::now()).first->second;
}

}  // namespace velora::sim
