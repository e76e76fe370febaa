#pragma once

// Bounded byte FIFO between one producer thread and one consumer thread, with the
// positions the station logic reads. Two kinds in every stream: a connection's ring (the
// I/O thread → the source reader's thread while it examines the answer, then the link
// thread once the connection is handed over) and the stream's ring (the link thread → the
// creating thread's format check, then the decoder thread).
//
// Threads: one producer, one consumer, any number of observers (positions). Every member
// takes m_mutex, and under it nothing but a watcher's WakeSignal (a leaf) or the
// producer's room wake (whenRoom: a leaf too), and never calls out otherwise while
// holding it. A stream may take it under its own lock (see the map in engine.h).
//
// Back-pressure: write() stores only what fits; a reader pauses its transfer while the
// ring is full and resumes once the ring tells it there is room (whenRoom). The consumer
// is woken only when the fill reaches its wake mark (or the input ends), not on every
// arrival, so a server that trickles tiny packets costs no extra decoder wake-ups.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "audio/base/wake_signal.h"

namespace velora::audio {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : m_buffer(capacity) {}

    // Producer. Returns how many bytes were stored (less than bytes.size() when full).
    std::size_t write(std::span<const std::uint8_t> bytes);
    // Producer: no more data will come. error is the reason the input ended (null for a
    // clean end of input); the consumer reads it with error() once the ring has drained.
    void close(std::exception_ptr error = nullptr);

    // Consumer. Waits until at least wakeMark bytes are buffered, the input has ended, or
    // cancel() was called; then copies up to out.size() bytes (the caller passes a shorter
    // span to stop at a boundary). Returns 0 only at the end of input or on cancel.
    std::size_t read(std::span<std::uint8_t> out, std::size_t wakeMark);
    // Consumer: copies bytes at offset from the read position without consuming them.
    std::size_t peek(std::span<std::uint8_t> out, std::size_t offset = 0) const;
    // Consumer: drops up to n bytes (counted as consumed).
    std::size_t skip(std::size_t n);
    // Waits until at least n bytes are buffered, the input ended, the ring is full, the
    // deadline passed, cancel() was called or wakeFillWait() since the last such wait.
    // Returns the fill.
    std::size_t waitForFill(std::size_t n, std::chrono::steady_clock::time_point deadline);
    // Any thread: ends the consumer's current waitForFill() (or its next one) early, once:
    // what it waits for has changed for a reason the ring cannot see.
    void wakeFillWait();

    // Observer: waits until more than `known` bytes have ever been written (the low 32
    // bits are compared, as positions are reported), the input ended, the deadline passed,
    // cancel() was called or wakeWrittenWaits() since the last such wait. Returns written().
    std::uint64_t waitForWritten(std::uint32_t known,
                                 std::chrono::steady_clock::time_point deadline) const;
    // Any thread: ends every observer's current waitForWritten() early or, when none
    // waits, the next one, once; the ring itself goes on. For an observer whose reason to
    // wait went away for a reason the ring cannot see.
    void wakeWrittenWaits();
    // Any thread: when the latest bytes were written (the clock's epoch before any).
    std::chrono::steady_clock::time_point lastWriteAt() const;

    // Producer: waits until at least n bytes are free (at most the capacity), the ring is
    // closed, the deadline passed or cancel() was called. Returns the free space.
    std::size_t waitForSpace(std::size_t n, std::chrono::steady_clock::time_point deadline);

    void cancel();  // any thread: wakes and ends every wait for good

    // Producer that cannot wait (a transfer on the I/O thread): false when fewer than n
    // bytes (at most the capacity) are free; `wake` is then called once they are, or when
    // the ring is cancelled, on the consumer's (or the cancelling) thread under the ring's
    // lock, so it must take no lock but a leaf. True, and nothing kept, when the room is
    // there already or the ring is cancelled. Replaces any earlier wake; a null `wake`
    // only clears it. Once this returns, the wake it replaced is never called.
    bool whenRoom(std::size_t n, std::function<void()> wake);

    // Consumer: from now on `signal` (null: none) is notified when a write brings the fill
    // from below `mark` to at least it (or fills the ring), and when the ring closes or is
    // cancelled; for a consumer that waits on more than one ring. Once watch() has
    // returned, the signal it replaced is never touched again. A fill already at the mark
    // is not reported: look first.
    void watch(WakeSignal* signal, std::size_t mark);

    // Grows or shrinks the capacity; never below the current fill.
    void setCapacity(std::size_t capacity);

    std::size_t capacity() const;
    std::size_t fill() const;
    std::size_t freeSpace() const;
    std::uint64_t written() const;   // total bytes ever stored
    std::uint64_t consumed() const;  // total bytes ever read or skipped
    bool ended() const;              // closed and drained
    bool closed() const;
    bool cancelled() const;
    std::exception_ptr error() const;

private:
    std::size_t copyOut(std::span<std::uint8_t> out, std::size_t offset) const;
    // Releases the lock and wakes a producer waiting for the room there now is.
    void wakeProducer(std::unique_lock<std::mutex>& lock);
    // Under the lock: calls the room wake once its room is there.
    void callRoomWake(bool cancelled);

    mutable std::mutex m_mutex;
    std::condition_variable m_dataReady;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_head = 0;  // read index
    std::size_t m_fill = 0;
    std::size_t m_wakeMark = 0;  // fill the waiting consumer asked for
    bool m_consumerWaiting = false;
    bool m_fillWaitWoken = false;  // by wakeFillWait(), until a waitForFill() sees it
    std::condition_variable m_spaceReady;
    std::size_t m_spaceMark = 0;  // free space the waiting producer asked for
    bool m_producerWaiting = false;
    std::function<void()> m_roomWake;  // whenRoom()'s
    std::size_t m_roomMark = 1;
    WakeSignal* m_watcher = nullptr;
    std::size_t m_watchMark = 1;
    mutable std::condition_variable m_progress;  // observers of written()
    mutable int m_observersWaiting = 0;
    std::uint64_t m_writtenWakes = 0;           // wakeWrittenWaits() calls that found waiters
    mutable bool m_writtenWakePending = false;  // one that found none, for the next wait
    std::uint64_t m_written = 0;
    std::chrono::steady_clock::time_point m_lastWrite{};
    std::uint64_t m_consumed = 0;
    bool m_closed = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

}  // namespace velora::audio
