#include "audio/engine/time_shift.h"

#include <algorithm>

#include "audio/base/log.h"
#include "audio/decode/primed_decoder.h"

namespace velora::audio {

namespace {

// Bytes moved from the store to the ring at a time.
constexpr std::size_t kPiece = 64 * 1024;
// A store never takes more than this, whatever rate a server claims.
constexpr double kMostBytes = 512.0 * 1024 * 1024;
// What the decoder drops after it starts afresh (primed_decoder.h), in seconds.
constexpr double kPrimeSeconds = kPrimeMs / 1000.0;

}  // namespace

TimeShift::TimeShift(StreamState& state) : m_state(state) {}

bool TimeShift::start(const std::string& folder, double seconds, StreamFormat format, int bitrate) {
    std::lock_guard lock(m_mutex);
    if (folder.empty() || seconds <= 0 || m_store) {
        return false;
    }
    if (format != StreamFormat::Mpeg && format != StreamFormat::Aac) {
        logLine("%s is neither MPEG audio nor ADTS AAC: it cannot be paused or heard again",
                m_state.url.c_str());
        return false;
    }
    const double bytes = std::min(std::max(bitrate, 8000) / 8.0 * seconds, kMostBytes);
    std::string error;
    m_store = ShiftStore::open(folder, static_cast<std::uint64_t>(bytes), format, m_written, error);
    if (!m_store) {
        logLine("%s cannot be kept in %s (%s): it cannot be paused or heard again",
                m_state.url.c_str(), folder.c_str(), error.c_str());
        return false;
    }
    m_fed = m_written;
    m_buffer.resize(kPiece);
    {
        // The store's moment 0 begins at its first byte: the decoder's clock starts there.
        std::lock_guard state(m_state.mutex);
        m_state.joins.push_back(StreamState::Join{
            static_cast<std::uint64_t>(static_cast<std::int64_t>(m_fed) + m_delta), std::nullopt,
            false, false, 0.0});
    }
    logLine("%s is kept in %s: up to %.0f s, %.0f bytes", m_state.url.c_str(), folder.c_str(),
            seconds, bytes);
    return true;
}

std::size_t TimeShift::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    if (m_store) {
        std::string error;
        if (m_store->append(bytes, error)) {
            m_written += bytes.size();
            feedLocked();
            return bytes.size();
        }
        dropStoreLocked(error);
    }
    const std::size_t n = m_state.ring.write(bytes);
    m_written += n;
    return n;
}

std::uint64_t TimeShift::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

void TimeShift::title(std::uint64_t offset, std::string_view text) {
    std::lock_guard lock(m_mutex);
    ShiftStore::Mark mark{offset, false, std::string(text), std::nullopt};
    if (m_store) {
        m_store->addTitle(offset, mark.text);
    }
    // A mark beyond what the ring has got follows its byte into it.
    if (!m_store || offset <= m_fed) {
        tellMarkLocked(mark);
    }
}

void TimeShift::join(std::uint64_t offset, std::optional<StreamFormat> codec) {
    std::lock_guard lock(m_mutex);
    if (m_store) {
        m_store->addJoin(offset, codec);
    }
    if (!m_store || offset <= m_fed) {
        tellMarkLocked(ShiftStore::Mark{offset, true, {}, codec});
    }
}

void TimeShift::topUp() {
    std::lock_guard lock(m_mutex);
    if (m_store && m_fed < m_written) {
        feedLocked();
    }
}

void TimeShift::tellMarkLocked(const ShiftStore::Mark& mark) {
    const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(mark.offset) + m_delta);
    if (mark.join) {
        std::lock_guard lock(m_state.mutex);
        m_state.joins.push_back(StreamState::Join{at, mark.codec, true, false, std::nullopt});
    } else {
        m_state.titleArrived(at, mark.text);
    }
}

void TimeShift::feedLocked() {
    if (m_fed < m_store->begin()) {
        // Behind by more than the store keeps: on from the oldest moment still there.
        if (const auto oldest = m_store->oldest()) {
            logLine("%s: the oldest kept audio was dropped before it was heard",
                    m_state.url.c_str());
            jumpLocked(*oldest, false, 0.0);
        }
    }
    while (m_fed < m_written) {
        const std::size_t room = std::min(m_state.ring.freeSpace(), m_buffer.size());
        if (room == 0) {
            break;
        }
        const std::size_t n = m_store->read(m_fed, std::span(m_buffer).first(room));
        if (n == 0) {
            break;
        }
        for (const ShiftStore::Mark& mark : m_store->marksIn(m_fed, m_fed + n)) {
            tellMarkLocked(mark);
        }
        m_state.ring.write(std::span(m_buffer).first(n));
        m_fed += n;
    }
    m_state.behind = m_fed < m_written;
}

void TimeShift::jumpLocked(const ShiftStore::Moment& to, bool flush, double drop) {
    const std::uint64_t ringAt = m_state.ring.written();
    m_delta = static_cast<std::int64_t>(ringAt) - static_cast<std::int64_t>(to.offset);
    m_fed = to.offset;
    const std::optional<std::string> title = m_store->titleAt(to.offset);
    {
        std::lock_guard lock(m_state.mutex);
        if (flush) {
            // Nothing not yet heard will be: the input up to here, its joins and titles.
            m_state.joins.clear();
            m_state.titles.clearPending();
            m_state.moments.clear();
            m_state.jumpedTo = to.seconds + kPrimeSeconds + drop;
            m_state.jumping = true;
        }
        // The decoder drops the first moments after it starts afresh, and then `drop`
        // more up to the moment asked for: its clock begins after them.
        m_state.joins.push_back(StreamState::Join{ringAt, m_store->codecAt(to.offset), true, flush,
                                                  to.seconds + kPrimeSeconds + drop, drop});
    }
    if (title) {
        m_state.titleArrived(ringAt, *title);
    }
}

void TimeShift::dropStoreLocked(const std::string& why) {
    logLine("%s can no longer be kept (%s): it cannot be paused or heard again from now on",
            m_state.url.c_str(), why.c_str());
    if (m_fed < m_written) {
        // What only the store had is gone: the ring goes on with what comes next.
        m_delta = static_cast<std::int64_t>(m_state.ring.written()) -
                  static_cast<std::int64_t>(m_written);
        std::lock_guard lock(m_state.mutex);
        m_state.joins.push_back(
            StreamState::Join{m_state.ring.written(), std::nullopt, true, false, std::nullopt});
    }
    m_fed = m_written;
    m_state.behind = false;
    m_store.reset();
    m_paused = false;
}

bool TimeShift::seek(double seconds) {
    std::lock_guard lock(m_mutex);
    if (!m_store) {
        return false;
    }
    const auto oldest = m_store->oldest();
    if (!oldest) {
        return false;
    }
    const double live = m_store->newest() - kLiveLag;
    const double target = std::min(oldest->seconds + std::max(seconds, 0.0), live);
    // The frame whose sound, after what the decoder drops, is heard at the target.
    const auto frame = m_store->frameAt(target - kPrimeSeconds);
    if (!frame) {
        return false;
    }
    // From the frame's start to the target (less what the decoder drops anyway) is
    // decoded and dropped, so the first sound heard is the target's.
    const double drop = std::max(target - kPrimeSeconds - frame->seconds, 0.0);
    logLine("%s: heard from %.3f s of %.3f kept (asked %.3f s)", m_state.url.c_str(),
            frame->seconds + kPrimeSeconds + drop - oldest->seconds,
            m_store->newest() - oldest->seconds, seconds);
    jumpLocked(*frame, true, drop);
    feedLocked();
    // The decoder may sleep on a full output ring or a stopped channel.
    m_state.ring.wakeFillWait();
    m_state.channel.wake.ring();
    return true;
}

bool TimeShift::setPaused(bool paused) {
    std::lock_guard lock(m_mutex);
    if (!m_store) {
        return false;
    }
    m_paused = paused;
    return true;
}

bool TimeShift::status(ShiftStatus& status) const {
    std::optional<double> heard = m_state.heardSeconds();
    std::lock_guard lock(m_mutex);
    if (!m_store) {
        status = ShiftStatus{};
        return false;
    }
    const auto oldest = m_store->oldest();
    const double from = oldest ? oldest->seconds : 0.0;
    const double live = std::max(m_store->newest() - from, 0.0);
    const double position = std::clamp(heard.value_or(from) - from, 0.0, live);
    const auto micros = [](double s) {
        return std::chrono::microseconds(static_cast<std::int64_t>(s * 1e6));
    };
    status.available = true;
    status.paused = m_paused;
    status.position = micros(position);
    status.live = micros(live);
    return true;
}

}  // namespace velora::audio
