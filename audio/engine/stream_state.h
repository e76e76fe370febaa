#pragma once

// What one Stream and its StreamDecoder share: the compressed input ring, the mixer
// channel, the title timeline and the joins, the decoded format and the stop flag. The
// stream owns it and outlives its decoder thread; the decoder holds a reference.
//
// Thread: the lock `mutex` guards titles, joins, latest/haveLatest and wholeFile (and,
// for the stream, its head fields: stream.h). Nothing is called while it is held except
// the ring's own lock (never the other way round). `changed` is signalled under it, or
// right after a change made under it: the head arrived, the format is known, decoding
// ended, the stream stops (open() waits on it). The decoder thread never wakes just to
// look: it sleeps on the input ring (ByteRing's waits, which the input, cancel() and
// wakeFillWait() end; a starved output's longest stop is its one deadline), or on
// channel.wake, which the audio callback rings once it has played the PcmRing down to
// the armed mark and setPlaying()/requestStop() ring at once. Who writes what:
// - creating thread (Stream::open, before the decoder thread starts): codec, bitrate,
//   the ring's capacity; from then on only the decoder writes codec, and the creating
//   thread reads it.
// - link thread: titles (texts arrived at an input offset), joins (pushes), wholeFile
//   (once, with the head, before the first body byte), reconnected, the ring's input.
// - decoder thread: titles (decoded and heard), joins (pops), latest (titles in the
//   audio's own data), rate/channels/codec, decodedFrames, decodeDone, bitrate (as
//   measured), the channel's PcmRing and signals.starved/inputEnded/joinFrame.
// - any thread: stop (requestStop), channel.playing (setPlaying); queries read the rest.
// - the audio callback: only the channel's atomics and its lock-free ring (output.h).
// Atomics are read without the lock; where a waiter's predicate reads one, its writer
// changes it under the lock so that no wake-up is lost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/base/byte_ring.h"
#include "audio/base/thread_role.h"
#include "audio/format/format_probe.h"
#include "audio/format/title_timeline.h"
#include "audio/output/output.h"

namespace velora::audio {

struct StreamState {
    // url: for the log; outRate: the mixer's rate; onDue: see Stream::Config::onDue.
    StreamState(std::string url, int outRate, std::function<void()> onDue);

    // The ByteRing's and the PcmRing's contents, in seconds of playing time.
    double cushionSeconds() const;
    // Input bytes per decoder call.
    std::size_t decodeChunk() const;
    // Link or decoder thread: a title heard in the input at `offset` (takes the lock).
    void titleArrived(std::uint64_t offset, std::string_view text);
    // Tells the dispatch thread something may be due sooner (no lock held).
    void notifyDue() const;
    // The decoded format as the queries report it (0 Hz until known).
    ChannelInfo format() const { return ChannelInfo{rate.load(), channels.load(), codec.load()}; }
    std::uint64_t bytesPerFrame() const { return static_cast<std::uint64_t>(channels.load()) * 2; }

    const std::string url;
    const int outRate;
    const std::function<void()> onDue;

    ByteRing ring;
    MixerChannel channel;
    ThreadRole decoderRole;  // claimed by the decoder thread
    std::atomic<bool> stop{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool wholeFile = false;  // the server announced a length we keep whole
    TitleTimeline titles;
    // Where the input starts afresh (a reconnect's splice, a new stream after an advert),
    // in another codec when it switches. A time-shifted stream also marks where its input
    // begins at a known moment of its store (`seconds`): where keeping begins (no restart),
    // and a jump to another moment, which drops everything before it still unheard
    // (`flush`: the input up to the join, the decoded audio, the titles on their way).
    struct Join {
        std::uint64_t offset;
        std::optional<StreamFormat> codec;
        bool restart = true;
        bool flush = false;
        std::optional<double> seconds;
        double drop = 0;  // seconds of sound a restart drops besides its priming
    };
    std::deque<Join> joins;
    // The store's moment at device frames (time-shifted streams): the decoder adds one
    // for each piece of audio it hands to the PcmRing, oldest first; the moment heard is
    // the last one at or before the played frame, plus what has played since it.
    struct Moment {
        std::uint64_t frame;
        double seconds;
    };
    std::deque<Moment> moments;
    // The moment a jump went to: heard until the first moment after it has played.
    std::optional<double> jumpedTo;
    // The moment heard now, when known (takes the lock).
    std::optional<double> heardSeconds() const;
    std::string latest;  // the latest title text, from the input or the audio's own data
    bool haveLatest = false;

    // bits/s: measured over the first frames (else declared, bounded); the rate measured
    // while decoding replaces it.
    std::atomic<int> bitrate{0};
    std::atomic<StreamFormat> codec{StreamFormat::Mpeg};
    std::atomic<int> rate{0};
    std::atomic<int> channels{0};
    std::atomic<std::uint64_t> decodedFrames{0};  // in the stream's own format
    std::atomic<bool> decodeDone{false};
    // Decoder thread: the latest moment the input's next piece is due (the moment the last
    // decoded piece was read plus its length, steady clock); see cushion::kPieceMargin.
    std::atomic<std::chrono::steady_clock::time_point> nextPieceDue{};
    // A connection delivers again after a loss (the decoder takes it).
    std::atomic<bool> reconnected{false};
    // Decoder thread, before it reads the input: moves what the time-shift store holds
    // for the ring into it (set before the decoder starts; empty: nothing to do).
    std::function<void()> topUp;
    // The ring is fed from the time-shift store, behind what has arrived.
    std::atomic<bool> behind{false};
    // A jump waits for the decoder (set before the channel's wake is rung): it stops
    // filling the output and takes the jump at once.
    std::atomic<bool> jumping{false};
    // The output is held for a seek until the decoder has dropped what came before it
    // (guarded by `mutex`; a pause takes the hold over).
    bool seekHold = false;
    // Lets the channel sound again if a seek holds it; the caller holds `mutex`.
    void endSeekHold();
};

}  // namespace velora::audio
