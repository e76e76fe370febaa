/*
 * Keeps the ring as a vector read from m_head, with m_fill bytes buffered, so each copy in or out
 * splits into at most two contiguous pieces where the index wraps. Every operation runs under
 * m_mutex, and condition variables are notified after it is released. The watcher signal and the
 * room wake are the exceptions: they are called under the lock. Writes and reads move m_fill, and
 * the mark each waiter sets decides whether a change is worth waking it. The counters m_written
 * and m_consumed only grow, so they give positions that do not depend on the wrap.
 */
#include "audio/base/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace velora::audio {

namespace {

// Calls piece(ringIndex, done, length) for the contiguous pieces (one, or two where the
// ring wraps) of n bytes that start at ringIndex `start` of a ring of `capacity` bytes.
template <typename Piece>
void forEachPiece(std::size_t start, std::size_t n, std::size_t capacity, Piece piece) {
    std::size_t pos = start;
    for (std::size_t done = 0; done < n;) {
        // Each chunk stops at the end of the buffer. For example, capacity 8, start 6 and n 5 give
        // piece(6,0,2) and then piece(0,2,3). With n 0, piece is never called.
        const std::size_t chunk = std::min(n - done, capacity - pos);
        piece(pos, done, chunk);
        done += chunk;
        pos = (pos + chunk) % capacity;
    }
}

}  // namespace

std::chrono::steady_clock::time_point ByteRing::lastWriteAt() const {
    std::lock_guard lock(m_mutex);
    return m_lastWrite;
}

std::size_t ByteRing::write(std::span<const std::uint8_t> bytes) {
    bool wake = false;
    bool progress = false;
    std::size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_cancelled) {
            return 0;
        }
        const std::size_t cap = m_buffer.size();
        // Stores only what fits. With capacity 100 and fill 90, a 25-byte write stores 10 and
        // returns 10, and the caller keeps the rest.
        n = std::min(bytes.size(), cap - m_fill);
        // The write index is the head plus the fill, wrapped. An empty buffer uses modulus 1 to
        // avoid dividing by zero, and n is 0 then anyway.
        forEachPiece((m_head + m_fill) % (cap == 0 ? 1 : cap), n, cap,
                     [&](std::size_t at, std::size_t done, std::size_t length) {
                         std::memcpy(m_buffer.data() + at, bytes.data() + done, length);
                     });
        // Taken before the fill grows, so the watcher hears only of the write that crosses its
        // mark, not of every write above it.
        const bool below = m_fill < m_watchMark;
        m_fill += n;
        m_written += n;
        if (n > 0) {
            m_lastWrite = std::chrono::steady_clock::now();
        }
        if (m_watcher && below && n > 0 && (m_fill >= m_watchMark || m_fill == cap)) {
            m_watcher->notify();  // under the lock: watch() then knows it is the last
        }
        // Wake only on reaching the consumer's mark (or when full, where it must drain).
        wake = m_consumerWaiting && (m_fill >= m_wakeMark || m_fill == cap);
        // Observers of written() are woken only when bytes were actually stored.
        progress = m_observersWaiting > 0 && n > 0;
    }
    if (wake) {
        m_dataReady.notify_all();
    }
    if (progress) {
        m_progress.notify_all();
    }
    return n;
}

void ByteRing::watch(WakeSignal* signal, std::size_t mark) {
    std::lock_guard lock(m_mutex);
    m_watcher = signal;
    m_watchMark = std::max<std::size_t>(mark, 1);
}

void ByteRing::close(std::exception_ptr error) {
    {
        std::lock_guard lock(m_mutex);
        // A second close keeps the first error and wakes no one.
        if (m_closed) {
            return;
        }
        m_closed = true;
        m_error = std::move(error);
        if (m_watcher) {
            m_watcher->notify();
        }
    }
    m_dataReady.notify_all();
    m_progress.notify_all();
}

void ByteRing::cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_watcher) {
            m_watcher->notify();
        }
        // Calls a pending room wake although no room appeared, so a transfer paused on whenRoom
        // learns of the cancel.
        callRoomWake(true);
    }
    m_dataReady.notify_all();
    m_spaceReady.notify_all();
    m_progress.notify_all();
}

std::size_t ByteRing::copyOut(std::span<std::uint8_t> out, std::size_t offset) const {
    // Callers hold the lock. An offset at or past the fill copies nothing.
    if (offset >= m_fill) {
        return 0;
    }
    const std::size_t cap = m_buffer.size();
    const std::size_t n = std::min(out.size(), m_fill - offset);
    forEachPiece((m_head + offset) % cap, n, cap,
                 [&](std::size_t at, std::size_t done, std::size_t length) {
                     std::memcpy(out.data() + done, m_buffer.data() + at, length);
                 });
    return n;
}

std::size_t ByteRing::read(std::span<std::uint8_t> out, std::size_t wakeMark) {
    std::unique_lock lock(m_mutex);
    // A mark above the capacity could never be reached, so it is clamped to the capacity. A mark
    // of 0 waits for one byte.
    const std::size_t mark = std::clamp<std::size_t>(wakeMark, 1, m_buffer.size());
    m_wakeMark = mark;
    m_consumerWaiting = true;
    m_dataReady.wait(
        lock, [&] { return m_cancelled || m_closed || m_fill >= std::min(mark, m_buffer.size()); });
    m_consumerWaiting = false;
    // A closed ring still hands out what it holds; only a cancel drops it. Once the ring is closed
    // and empty, copyOut gives 0, which tells the consumer the input has ended.
    if (m_cancelled) {
        return 0;
    }
    const std::size_t n = copyOut(out, 0);
    m_head = (m_head + n) % m_buffer.size();
    m_fill -= n;
    m_consumed += n;
    // Releases the lock on return, so nothing after this line may touch the members.
    wakeProducer(lock);
    return n;
}

std::size_t ByteRing::peek(std::span<std::uint8_t> out, std::size_t offset) const {
    std::lock_guard lock(m_mutex);
    return copyOut(out, offset);
}

std::size_t ByteRing::skip(std::size_t n) {
    std::unique_lock lock(m_mutex);
    // Skipping more than is buffered drops only the fill, and the return value says how much was
    // dropped.
    n = std::min(n, m_fill);
    m_head = (m_head + n) % m_buffer.size();
    m_fill -= n;
    m_consumed += n;
    wakeProducer(lock);
    return n;
}

bool ByteRing::whenRoom(std::size_t n, std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_roomWake = nullptr;
    m_roomMark = std::clamp<std::size_t>(n, 1, m_buffer.size());
    // Room already free, a cancelled ring or a null wake all return true with nothing kept. The
    // earlier wake was cleared above in every case, so it is never called after this.
    if (!wake || m_cancelled || m_buffer.size() - m_fill >= m_roomMark) {
        return true;
    }
    m_roomWake = std::move(wake);
    return false;
}

void ByteRing::callRoomWake(bool cancelled) {
    if (m_roomWake && (cancelled || m_buffer.size() - m_fill >= m_roomMark)) {
        // Moved out and cleared before the call, so each wake runs at most once.
        const std::function<void()> wake = std::move(m_roomWake);
        m_roomWake = nullptr;
        wake();
    }
}

void ByteRing::wakeProducer(std::unique_lock<std::mutex>& lock) {
    // Only once the room it waits for is there: a consumer that reads in small pieces
    // does not wake the producer for each.
    callRoomWake(false);
    // For example, a producer waiting for 4096 free bytes is woken, by a consumer taking 512 at a
    // time, only once the free space reaches 4096.
    const bool wake = m_producerWaiting && m_buffer.size() - m_fill >= m_spaceMark;
    lock.unlock();
    if (wake) {
        m_spaceReady.notify_all();
    }
}

std::size_t ByteRing::waitForSpace(std::size_t n, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_spaceMark = std::clamp<std::size_t>(n, 1, m_buffer.size());
    m_producerWaiting = true;
    m_spaceReady.wait_until(lock, deadline, [&] {
        return m_cancelled || m_closed || m_buffer.size() - m_fill >= m_spaceMark;
    });
    m_producerWaiting = false;
    return m_buffer.size() - m_fill;
}

std::size_t ByteRing::waitForFill(std::size_t n, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_wakeMark = std::clamp<std::size_t>(n, 1, m_buffer.size());
    m_consumerWaiting = true;
    m_dataReady.wait_until(lock, deadline, [&] {
        // Unlike read(), a full ring ends this wait, because the producer cannot add more until
        // the consumer takes some. The flag is cleared afterwards, so each wakeFillWait() ends one
        // wait.
        return m_cancelled || m_closed || m_fillWaitWoken || m_fill >= n ||
               m_fill == m_buffer.size();
    });
    m_consumerWaiting = false;
    m_fillWaitWoken = false;
    return m_fill;
}

void ByteRing::wakeFillWait() {
    {
        std::lock_guard lock(m_mutex);
        m_fillWaitWoken = true;
    }
    m_dataReady.notify_all();
}

std::uint64_t ByteRing::waitForWritten(std::uint32_t known,
                                       std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    // A wake sent while no observer waited is used up here by returning at once.
    if (m_writtenWakePending) {
        m_writtenWakePending = false;
        return m_written;
    }
    // A wakeWrittenWaits() during the wait changes this count and ends the wait for every
    // observer.
    const std::uint64_t wakes = m_writtenWakes;
    ++m_observersWaiting;
    m_progress.wait_until(lock, deadline, [&] {
        // Only the low 32 bits are compared. After 2^32 bytes the total wraps in them, so the wait
        // ends when those bits differ from known, not when the total is larger.
        return m_cancelled || m_closed || m_writtenWakes != wakes ||
               static_cast<std::uint32_t>(m_written) != known;
    });
    --m_observersWaiting;
    return m_written;
}

void ByteRing::wakeWrittenWaits() {
    {
        std::lock_guard lock(m_mutex);
        if (m_observersWaiting == 0) {
            m_writtenWakePending = true;
            return;
        }
        ++m_writtenWakes;
    }
    m_progress.notify_all();
}

void ByteRing::setCapacity(std::size_t capacity) {
    std::unique_lock lock(m_mutex);
    // Never below the fill, so no buffered byte is lost, and never 0, so the modulo arithmetic
    // stays defined.
    capacity = std::max({capacity, m_fill, std::size_t{1}});
    std::vector<std::uint8_t> next(capacity);
    // Copies the buffered bytes to the start of the new buffer in order, which is why the head
    // resets to 0.
    copyOut(next, 0);
    m_buffer.swap(next);
    m_head = 0;
    // Marks above the new capacity could never be met, so they are lowered to it.
    m_spaceMark = std::min(m_spaceMark, m_buffer.size());
    m_roomMark = std::min(m_roomMark, m_buffer.size());
    callRoomWake(false);
    const bool wake = m_producerWaiting && m_buffer.size() - m_fill >= m_spaceMark;
    lock.unlock();
    if (wake) {
        m_spaceReady.notify_all();
    }
}

std::size_t ByteRing::capacity() const {
    std::lock_guard lock(m_mutex);
    return m_buffer.size();
}
std::size_t ByteRing::fill() const {
    std::lock_guard lock(m_mutex);
    return m_fill;
}
std::size_t ByteRing::freeSpace() const {
    std::lock_guard lock(m_mutex);
    return m_buffer.size() - m_fill;
}
std::uint64_t ByteRing::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}
std::uint64_t ByteRing::consumed() const {
    std::lock_guard lock(m_mutex);
    return m_consumed;
}
bool ByteRing::ended() const {
    std::lock_guard lock(m_mutex);
    // Closed alone is not enough, because a closed ring may still hold bytes to read.
    return m_closed && m_fill == 0;
}
bool ByteRing::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}
bool ByteRing::cancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}
std::exception_ptr ByteRing::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace velora::audio
