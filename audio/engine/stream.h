#pragma once

// One network stream: link (reader threads → ICY demuxer → each connection's ring,
// reconnects and splices) → ByteRing → decoder thread → converter (rate, at the drift speed) →
// PcmRing → (mixer, in the output's callback, through the playback gate).
//
// Cushion (see cushion.h): the ByteRing of a live stream holds up to 16 s, while the end
// position it reports stays the 0.6 s start size. When the mixer faded out for want of
// audio, the decoder thread lets it resume once the resume threshold is buffered again;
// the title clock (frames played) stands still meanwhile.
//
// Threads and locks (the map in engine.h shows them all):
// - open() runs on the creating thread and blocks until the format is known.
// - The link thread calls onHead()/onMetadata()/onJoin()/onReconnected()/cushionSpent();
//   the decoder thread runs a StreamDecoder (stream_decoder.h). What both share is one
//   StreamState (stream_state.h), whose lock and writers are documented there.
// - Queries (positions, tags, info, length) come from any thread.
// - collectDue() and armDue() run on the engine's dispatch thread.
// - The state's lock also guards this class's head fields and tag texts below. The
//   mixer touches only the channel (atomics and the lock-free ring).
// Teardown: requestStop() never blocks; join() waits for both threads, which end within a
// poll interval because neither ever runs a user callback.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/base/cushion.h"
#include "audio/base/thread_role.h"
#include "audio/engine/stream_decoder.h"
#include "audio/engine/stream_state.h"
#include "audio/engine/time_shift.h"
#include "audio/format/format_probe.h"
#include "audio/net/http_reader.h"
#include "audio/net/stream_link.h"
#include "audio/output/output.h"
#include "audio/stream_engine.h"

namespace velora::audio {

class Stream final : private StreamLink::Listener {
public:
    // A file is kept whole when the server announces at most this many bytes.
    static constexpr std::uint64_t kMaxWholeFile = 64ull * 1024 * 1024;

    struct Config {
        std::string url;
        std::string userAgent;
        std::string extraCaFile;
        int prebufferPercent = 0;
        int outRate = 44100;
        // Called with no lock of ours held when something may have become due for
        // collectDue() sooner than armDue() last planned: a metadata text on its way to
        // the listener, a format change, the end of decoding, the start of playing.
        std::function<void()> onDue;
        // The thread that calls armDue() and collectDue(); debug builds check it.
        // Null: any one thread.
        const ThreadRole* dispatchRole = nullptr;
        // Where a live stream keeps what it receives (time_shift.h), and how much of it;
        // empty or 0: nothing is kept.
        std::string shiftFolder;
        double shiftSeconds = 0;
        // The engine's I/O thread: the stream's transfers run on it.
        std::shared_ptr<IoLoop> io;
    };

    explicit Stream(Config config);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Creating thread. Connects (unless an earlier open() did), hands the connection texts
    // to onDownload (no lock held), checks the format, starts decoding. Error::None on
    // success. On Error::Format the connection stays open with what it has read, so that
    // mayHandOff() streams can be opened once more as another format; on any other
    // failure both threads have ended and the connection is closed.
    Error open(StreamFormat format, const DownloadCallback& onDownload);
    // After open() failed with Error::Format: whether open() may be called once more (the
    // first open of a connection that has not failed).
    bool mayHandOff() const;
    void requestStop();
    void join();

    MixerChannel& channel() { return m_state.channel; }
    // Any thread: start or stop output of this stream (never restarts it).
    void setPlaying(bool playing);
    // Dispatch thread: arms the channel's due frame (MixerChannel::dueAt) at the frame by
    // which collectDue() will next have something to say (the next metadata mark to be
    // heard, or the end once the input has ended); the output rings its due bell once
    // the device has played it. Nothing while nothing is planned (Config::onDue tells
    // when that changes). True when that frame has already been played.
    bool armDue();

    std::uint32_t filePosition(FilePosition which) const;
    // Any thread: see StreamEngine::waitForDownload.
    std::uint32_t waitForDownload(std::uint32_t known, std::chrono::milliseconds most) const;
    // Any thread: see StreamEngine::interruptDownloadWait.
    void interruptDownloadWait();
    std::optional<std::string> icyTags() const;
    std::optional<std::string> metaTag() const;
    ChannelInfo info() const;
    std::uint64_t length() const;  // kNoLength for live streams
    std::uint64_t position() const;

    // Time shift (StreamEngine's): any thread; false when the stream keeps no store.
    // Pausing fades the output out from the paused frame on without playing past it,
    // waiting (briefly) for the fade; resuming fades in from that frame. The owner stops
    // and plays the output.
    bool pauseShifted();
    bool resumeShifted();
    bool seekShifted(std::chrono::microseconds position);
    bool shiftStatus(ShiftStatus& status) const;

    // Dispatch thread: metadata texts that have been heard since the last call (each
    // different from the previous one), whether the end has just been reached, and the
    // decoded format when it has changed since the previous call saw it.
    struct Due {
        std::vector<std::string> metadata;
        bool ended = false;
        std::optional<ChannelInfo> format;
    };
    Due collectDue();

private:
    // Decoded audio not yet played, in seconds.
    double decodedSeconds() const;
    // Until the latest moment the input's next piece is due (negative: overdue).
    double secondsUntilNextPiece() const;
    // Before the stream plays: the bytes, at its bit rate, of the decoded audio that
    // outlasts the next piece of input (cushion::kPieceMargin); 0 otherwise.
    std::uint64_t startCredit() const;
    void onHead(const ResponseHead& head) override;
    void onMetadata(std::uint64_t audioOffset, std::string_view text) override;
    void onJoin(std::uint64_t offset) override;
    void onReconnected() override;
    void onFormatChange(std::uint64_t offset, StreamFormat format) override;
    bool cushionSpent() const override;
    bool starved() const override { return m_state.channel.signals.starved.load(); }
    std::size_t onAudio(std::span<const std::uint8_t> bytes) override;
    std::uint64_t inputWritten() const override { return m_shift.written(); }

    void assertDispatch() const;
    // Ends a pause's hold on the output (a fade-in from the paused frame); none: nothing.
    void releaseHold();
    // Waits for the format check and sizes the ring from the bit rate it measured.
    Error detectFormat(StreamFormat format, std::chrono::steady_clock::time_point deadline);

    const Config m_config;
    StreamState m_state;
    TimeShift m_shift{m_state};
    std::unique_ptr<StreamLink> m_link;
    std::unique_ptr<StreamDecoder> m_decoder;    // made by open() once the format is known
    int m_opens = 0;                             // creating threads only, one after the other
    StreamFormat m_format = StreamFormat::Mpeg;  // set by open() before decoding starts
    std::atomic<std::size_t> m_startBytes;       // the end position of a live stream

    // Guarded by m_state.mutex.
    bool m_haveHead = false;
    ResponseHead m_head;
    std::string m_icyTags;  // NUL-separated, ending in an empty text; empty = none
    bool m_endReported = false;
    ChannelInfo m_formatSeen;  // by collectDue()
};

}  // namespace velora::audio
