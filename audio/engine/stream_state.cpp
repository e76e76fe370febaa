#include "audio/engine/stream_state.h"

#include <algorithm>

#include "audio/base/cushion.h"

namespace velora::audio {

namespace {

// Length of the output's fades (rebuffering, joins).
constexpr std::size_t kFadeMilliseconds = 8;
// Length of a pause's fade-out and its resume's fade-in: long enough to be heard as a
// soft stop rather than a cut, short enough that the stretch both play stays below what
// a listener takes for a repeat.
constexpr std::size_t kPauseFadeMilliseconds = 20;

}  // namespace

StreamState::StreamState(std::string url, int outRate, std::function<void()> onDue)
    : url(std::move(url)),
      outRate(outRate),
      onDue(std::move(onDue)),
      ring(cushion::startBytes(cushion::kDefaultBitrate)),
      channel(static_cast<std::size_t>(outRate) * 2,
              static_cast<std::size_t>(outRate) * kFadeMilliseconds / 1000,
              static_cast<std::size_t>(outRate) * kPauseFadeMilliseconds / 1000) {}

double StreamState::cushionSeconds() const {
    return static_cast<double>(ring.fill()) * 8.0 / std::max(bitrate.load(), 1) +
           static_cast<double>(channel.ring.fill()) / outRate;
}

std::size_t StreamState::decodeChunk() const {
    // About 1/8 s of input: small enough to stop at metadata boundaries promptly (and, at
    // the smallest bit rates, to start promptly), large enough that a trickling server
    // does not multiply decoder calls.
    return std::clamp<std::size_t>(static_cast<std::size_t>(bitrate.load() / 64), 128, 8192);
}

void StreamState::titleArrived(std::uint64_t offset, std::string_view text) {
    std::lock_guard lock(mutex);
    latest.assign(text);
    haveLatest = true;
    titles.arrived(offset, text);
}

std::optional<double> StreamState::heardSeconds() const {
    const std::uint64_t played = channel.ring.read();
    std::lock_guard lock(mutex);
    std::optional<double> heard = jumpedTo;
    for (const Moment& m : moments) {
        if (m.frame > played) {
            break;
        }
        heard = m.seconds + static_cast<double>(played - m.frame) / outRate;
    }
    return heard;
}

void StreamState::notifyDue() const {
    if (onDue) {
        onDue();
    }
}

void StreamState::endSeekHold() {
    if (seekHold) {
        seekHold = false;
        channel.signals.endHold();
    }
}

}  // namespace velora::audio
