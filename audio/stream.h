#pragma once

// One network stream: link (reader threads → ICY demuxer → staging, reconnects and
// splices) → ByteRing → decoder thread → converter → drift nudge → PcmRing → (mixer, in
// the output's callback, through the playback gate).
//
// Cushion (see cushion.h): the ByteRing of a live stream holds up to 16 s, while the end
// position it reports stays the 0.6 s start size. When the mixer faded out for want of
// audio, the decoder thread lets it resume once the resume threshold is buffered again;
// the title clock (frames played) stands still meanwhile.
//
// Threads and locks:
// - open() runs on the creating thread and blocks until the format is known.
// - The link thread calls onHead()/onMetadata()/onJoin()/cushionSpent(); the decoder
//   thread runs decodeLoop().
// - Queries (positions, tags, info, length) come from any thread.
// - collectDue() runs on the engine's dispatch thread.
// - m_mutex guards the title timeline, the head and the tag texts; nothing is called
//   while it is held. The mixer touches only m_channel (atomics and the lock-free ring).
// Teardown: requestStop() never blocks; join() waits for both threads, which end within a
// poll interval because neither ever runs a user callback.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/byte_ring.h"
#include "audio/cushion.h"
#include "audio/decoder.h"
#include "audio/drift.h"
#include "audio/format_probe.h"
#include "audio/http_reader.h"
#include "audio/output.h"
#include "audio/stream_engine.h"
#include "audio/stream_link.h"
#include "audio/title_timeline.h"

namespace velora::audio {

class Stream final : private StreamLink::Listener, private PcmSink {
public:
    // A file is kept whole when the server announces at most this many bytes.
    static constexpr std::uint64_t kMaxWholeFile = 64ull * 1024 * 1024;

    struct Config {
        std::string url;
        std::string userAgent;
        std::string extraCaFile;
        int prebufferPercent = 0;
        int outRate = 44100;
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

    MixerChannel& channel() { return m_channel; }
    // Any thread: start or stop output of this stream (never restarts it).
    void setPlaying(bool playing);
    // Dispatch thread: how long it may sleep before collectDue() has something to say
    // (the next heard metadata mark), at most `longest`.
    std::chrono::milliseconds timeUntilDue(std::chrono::milliseconds longest) const;

    std::uint32_t filePosition(FilePosition which) const;
    std::optional<std::string> icyTags() const;
    std::optional<std::string> metaTag() const;
    ChannelInfo info() const;
    std::uint64_t length() const;  // kNoLength for live streams
    std::uint64_t position() const;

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
    void onHead(const ResponseHead& head) override;
    void onMetadata(std::uint64_t audioOffset, std::string_view text) override;
    void onJoin(std::uint64_t offset) override;
    bool cushionSpent() const override;
    void onPcm(const std::int16_t* samples, std::size_t frames, int rate, int channels) override;

    Error detectFormat(StreamFormat format, std::chrono::steady_clock::time_point deadline);
    void decodeLoop();
    bool pushPcm();  // moves m_converted into the PcmRing; false when stopping
    // Decoder thread: lets a starved output resume once enough is buffered, and keeps
    // the drift control's rate.
    void superviseCushion();
    double cushionSeconds() const;
    std::size_t decodeChunk() const;  // input bytes per decoder call
    void restartDecoder();            // at a join: the new stream's frames start afresh
    void nudge();                     // m_unnudged → m_converted at the drift control's rate
    void promoteMarks(bool all);
    std::uint64_t bytesPerFrame() const;

    const Config m_config;
    ByteRing m_ring;
    MixerChannel m_channel;
    std::unique_ptr<StreamLink> m_link;
    std::unique_ptr<Decoder> m_decoder;
    std::thread m_decoderThread;
    std::atomic<bool> m_stop{false};
    int m_opens = 0;                             // creating threads only, one after the other
    StreamFormat m_format = StreamFormat::Mpeg;  // set by open() before decoding starts

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // head arrived, format known, decoder ended
    bool m_haveHead = false;
    ResponseHead m_head;
    bool m_wholeFile = false;
    std::string m_icyTags;  // NUL-separated, ending in an empty text; empty = none
    std::string m_latestMeta;
    bool m_haveMeta = false;
    TitleTimeline m_titles;
    std::deque<std::uint64_t> m_joins;  // input offsets where the stream starts afresh
    bool m_endReported = false;
    ChannelInfo m_formatSeen;  // by collectDue()
    int m_bitrate = 0;         // bits/s (declared or measured, the larger); set before decoding
    std::atomic<std::size_t> m_startBytes;  // the end position of a live stream

    // Decoder thread writes, anyone reads.
    std::atomic<int> m_rate{0};
    std::atomic<int> m_channels{0};
    std::atomic<std::uint64_t> m_decodedFrames{0};  // in the stream's own format
    std::atomic<bool> m_decodeDone{false};

    // Decoder thread only.
    std::unique_ptr<class Converter> m_converter;
    std::vector<float> m_converted;
    std::vector<float> m_unnudged;  // converted, before the drift nudge
    bool m_convertFailed = false;
    cushion::ResumeThreshold m_resume;
    double m_resumeAt = -1;  // seconds to refill while starved; < 0 when not starved
    std::chrono::steady_clock::time_point m_starvedAt;
    DriftController m_drift;
    RateNudger m_nudger;
    bool m_wholeFileDecoder = false;  // m_wholeFile as the decoder thread saw it
    std::chrono::steady_clock::time_point m_lastDriftUpdate;
    std::chrono::steady_clock::time_point m_lastDriftLog;
};

}  // namespace velora::audio
