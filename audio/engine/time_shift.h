#pragma once

// The time shift of one live stream: everything the link delivers goes into the stream's
// store (shift_store.h) and from there into the stream's ring, so that the ring never
// holds the network back and the stream can be heard from any kept moment.
//
// Feeding: while the ring keeps up with what arrives, each piece goes into it as soon as
// it is stored (live). Once the ring is full (a paused or stopped stream), arriving bytes
// are only stored, and the ring is fed from the store from the first byte it did not get
// whenever it has room: on each arrival, and before each read of the decoder (topUp()),
// until it has caught up with what arrived. A jump (seek()) feeds it from another moment
// on: the ring's offsets then run on from where it stands, so the ring and the decoder
// never see an offset go back; the store's offsets and the ring's differ by m_delta.
// Titles and joins follow their bytes into the ring: each is told to the stream's state
// when its byte is fed, at that byte's ring offset.
//
// Without a store (none asked for, a format whose frames it cannot time, a folder that
// cannot hold it, or a write that failed) every piece goes straight into the ring as
// before, and the ring's back-pressure holds the network back.
//
// Threads: write(), title() and join() on the link thread; topUp() on the decoder thread;
// start() on the creating thread; seek() and the queries on any. One lock, m_mutex, taken
// before the stream state's lock and the ring's (the map in engine.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/base/cushion.h"
#include "audio/engine/shift_store.h"
#include "audio/engine/stream_state.h"
#include "audio/stream_engine.h"

namespace velora::audio {

class TimeShift {
public:
    // Going live puts the listener this far behind the newest byte received: the cushion
    // the drift control keeps for the network's unevenness, so the speed stays even.
    static constexpr double kLiveLag = cushion::kKeepSeconds;

    explicit TimeShift(StreamState& state);

    // Creating thread, once the stream is known to be live in `format` at `bitrate`
    // bit/s: keeps from the next byte on up to `seconds` of it in a file in `folder`.
    // False (with a log line saying why) when there will be no store.
    bool start(const std::string& folder, double seconds, StreamFormat format, int bitrate);

    // Link thread: see StreamLink::Listener.
    std::size_t write(std::span<const std::uint8_t> bytes);
    std::uint64_t written() const;
    void title(std::uint64_t offset, std::string_view text);
    void join(std::uint64_t offset, std::optional<StreamFormat> codec);

    // Decoder thread: feeds the ring what the store holds for it.
    void topUp();

    // Any thread: hear the stream from `seconds` after the oldest kept moment (clamped;
    // at or past live: live). False without a store.
    bool seek(double seconds);
    bool setPaused(bool paused);
    bool status(ShiftStatus& status) const;

private:
    // With m_mutex held.
    void feedLocked();
    // Feeds the ring from `to` on, the decoder starting afresh there and dropping the
    // first `drop` seconds of its sound; `flush` drops what the ring and the output hold
    // before it.
    void jumpLocked(const ShiftStore::Moment& to, bool flush, double drop);
    void dropStoreLocked(const std::string& why);
    void tellMarkLocked(const ShiftStore::Mark& mark);

    StreamState& m_state;
    mutable std::mutex m_mutex;
    std::unique_ptr<ShiftStore> m_store;
    std::uint64_t m_written = 0;  // input bytes taken (the store's end while it has one)
    std::uint64_t m_fed = 0;      // the store offset of the next byte the ring gets
    std::int64_t m_delta = 0;     // ring offset minus store offset
    bool m_paused = false;
    std::vector<std::uint8_t> m_buffer;  // one piece from the store to the ring
};

}  // namespace velora::audio
