#pragma once

// The audio stream engine of the player: network streams decoded and mixed to the default
// output device.
//
// Use: construct one Engine, call init() once; if it returns false, lastError() gives the
// code to show (Error::NoDevice when no sound device could be opened). Then
// setNetworkPrebuffer(0), setUserAgent(...), and the StreamEngine operations. Until the
// first setUserAgent() the requests carry "diraz-velora/<version>". An address's scheme
// (http or https) is matched in any letter case. https verifies the server's certificate
// and host name against the system's store, plus the authorities in the PEM file that the
// environment variable VELORA_EXTRA_CA_FILE names, when set (read at each creation).
//
// Map of threads and locks (the other headers of audio/ refer to it). Each thread of
// ours is named (the name shows in /proc/<pid>/task/*/comm) and, where it has a
// ThreadRole, debug builds check it at the entry points documented for it.
//
//   thread (name)       owner, started by         woken by                   owns
//   caller              the program               waitForDownload: below     nothing of ours
//   creating            a caller, in create()     the stream's ring (head,   the stream's open
//                                                 first bytes, pre-buffer),
//                                                 the state's `changed`
//   dispatch            Engine; init(), joined    the output's due bell:     the callbacks
//    (velora-dispatch)  by ~Engine (or left when  wakeDispatch() (a stream's
//                       inside a callback)        onDue), the audio callback
//                                                 once a channel has played
//                                                 its armed due frame (next
//                                                 title or end), shutdown
//   janitor             Engine; init(), joined    free()/retire() (graveyard freed streams, the
//    (velora-janitor)   by ~Engine                non-empty), the parked     parked connection
//                                                 connection's deadline,
//                                                 shutdown
//   link (velora-link)  StreamLink, 1 per stream; its WakeSignal: a        the connection→
//                       Stream::open, joined by   connection handed over,    stream move,
//                       Stream::join (janitor)    answering, gathering a     reconnects,
//                                                 chunk (any byte while      splices, the
//                                                 reconnecting) or ending;   listener calls
//                                                 stop(); the next deadline
//                                                 of its watchdog (stall,
//                                                 give-up, half the
//                                                 cushion) and reconnect
//                                                 rules (every 0.5 s only
//                                                 below a second of cushion
//                                                 or while reconnecting)
//   source              SourceReader, 1 per       the head or first bytes    resolving the
//    (velora-source)    connection the link       of what it examines; room  address
//                       makes (its Feed); joined  in the ring (HLS); the     (playlists), HLS
//                       by the Feed (link         playlist's reload; the
//                       thread); ends after the   HLS session let go; stop()
//                       hand-over unless HLS
//                       plays on it
//   io (velora-io)      IoLoop, 1 per engine;     curl's sockets and timers; curl, every
//                       init(), joined when the   a transfer's room in its   transfer
//                       engine and the last       full ring, stall time-out  (HttpReader),
//                       transfer let it go        or end of a gathering      the connections'
//                                                 pause (0.25-1 s); a        rings' input
//                                                 transfer added, stopped
//                                                 or removed
//   decoder             StreamDecoder, 1 per      input in the stream ring,  the decoder, the
//    (velora-decoder)   stream; Stream::open,     the PcmRing played down    converter, the
//                       joined by Stream::join    to its low mark (audio     drift control,
//                       (janitor)                 callback), setPlaying(),   the PcmRing's
//                                                 stop; starved: the input   input
//                                                 reaching the resume level,
//                                                 a reconnect, the longest
//                                                 stop ending
//   audio callback      SDL, while the device is  the device's period        the mixer, gates
//                       open                      (186 ms; 93 ms while a
//                                                 file wants the device:
//                                                 output.h)
//   output              Output; Output::open,     SDL's event watch (device  closing and
//    (velora-output)    joined by ~Output         lost), update() (a channel reopening the
//                                                 wants the device or not),  device
//                                                 the sleep grace or retry
//                                                 back-off ending, ~Output
//
// - caller: every public function. Each takes Engine::m_mutex for the handle table and
//   the settings, briefly; it is never held while a callback runs, while a thread is
//   joined, or while a stream blocks in open().
//   A caller in waitForDownload() sleeps on the stream ring: woken by new bytes, the
//   input's end, the stream stopping, interruptDownloadWait() or its deadline.
// - creating: Stream::open connects, hands the connection texts to the download callback
//   (no lock held), checks the format (format_detection.h: the stream ring's consumer
//   until the decoder thread starts) and waits for the pre-buffer.
// - dispatch: metadata syncs, end and format notifications. A callback that blocks
//   delays later callbacks, never the sound (the mixer does not wait for it). A callback
//   may drop the last owner of the engine: the engine then ends on the dispatch thread,
//   which leaves its loop without touching it again. Reads each stream through
//   Stream::collectDue/armDue (the stream state's lock). With nothing due it
//   sleeps until a stream says otherwise.
// - janitor: free() only unlinks a stream; the janitor stops and joins its threads, takes
//   it out of the mixer and releases it. So free() never waits for a thread that may be
//   inside a callback, and may be called from inside one. It also closes a parked
//   connection whose time is up.
// - link: moves each connection's bytes into the stream's ByteRing (through the stream's
//   time-shift store when it keeps one: time_shift.h) and calls the stream's
//   listener functions (onHead, onMetadata, onJoin: the stream state's lock;
//   onReconnected, cushionSpent: atomics). Sleeps on its WakeSignal: woken by a connection handed
//   over, answering, gathering a chunk (any byte while reconnecting) or ending, by stop(), or at
//   the next deadline of its watchdog and reconnect rules. While the stream holds a second or
//   more, the watchdog's deadlines are the connection's stall time, the listener's give-up and
//   half the cushion; below that, and while reconnecting, it looks every 0.5 s.
// - source (velora-source): one per connection the link makes (SourceReader). Follows
//   the address's playlists, each fetched by a transfer of its own, and hands the
//   connection that carries the stream to the link as it is (its transfer goes on
//   filling its ring), then ends. An HLS stream is played on it: it fetches the
//   playlists and segments (a transfer each) and writes the audio into the connection it
//   handed over, waking for the playlist's next reload, when the ring has room, or when
//   the stream's HLS session is let go by another source.
// - io (velora-io): every HTTP transfer of the engine (HttpReader on IoLoop: stream,
//   playlist, HLS segment), on one curl multi handle; the callbacks feed each
//   connection's ring and report the head and metadata to it (the Connection's lock).
//   A full ring pauses its transfer until the consumer has made room (the ring wakes the
//   loop); while a transfer's owner lets data gather, its socket is left alone after each
//   read for a time the owner scales to its cushion (gathering.h: 0.25 to 1 s). Never waits for
//   another thread: its owners wait for it (a transfer is destroyed only once the loop is between
//   two rounds).
// - decoder: stream ring → decoder → converter (rate, at the drift speed) → PcmRing; keeps
//   titles and joins in step (the stream state's lock, stream_state.h) and supervises the
//   cushion.
// - audio callback: sums the playing channels from their lock-free PcmRings. No lock of
//   ours, no allocation, no call that may block; only atomics are shared with it. The
//   device is open only while a stream wants it (output.h).
// - output: sleeps until SDL's event watch (on SDL's thread) reports the device lost,
//   then opens it again with a back-off; closes the device once no stream has wanted it
//   for a few seconds (output.h).
//
// Locks, each a leaf unless an order is given (a thread holding the first may take the
// second, never the other way round):
//   Engine::m_mutex → SDL's audio subsystem (init() opens the device under it)
//   Output::m_deviceMutex → SDL's device lock (attach, detach, reopening the device)
//   Output::m_deviceMutex → Output::m_wakeMutex (the event watch takes only the latter)
//   TimeShift::m_mutex → StreamState::mutex → ByteRing::m_mutex (time_shift.h: the link
//                         thread storing and feeding, the decoder's top-up, a seek)
//   StreamState::mutex → ByteRing::m_mutex (the stream's own ring, e.g. open()'s wait
//                                          for the head looks at whether the ring closed)
//   SourceReader::m_mutex → the Connection's ring and IoLoop's lock (stop() ends the
//                           transfer it is examining, open() adds one)
//   ByteRing::m_mutex, the Connection's report lock → the watcher's WakeSignal (a leaf)
//   HlsSession's wait mutex → its lease (tried, never waited for)
//   ByteRing::m_mutex → the I/O loop's wake-up (whenRoom; curl_multi_wakeup takes no
//                       lock of ours)
//   IoLoop's lock: a leaf.
// No lock is held while a user callback runs or while a thread is joined. Debug builds
// check the roles with VELORA_ASSERT_ROLE (thread_role.h).
//
// - Hand-off: a creation that finds the other format (a station tried as AAC first, then
//   as MPEG) leaves its connection, with everything read so far, parked for
//   kHandOffTime. The next creation takes it when it asks for the same address with the
//   same user agent, so a station costs one connection and keeps the server's burst;
//   any other creation, or the janitor once the time is up, closes it. A connection is
//   handed off at most once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/thread_role.h"
#include "audio/format/format_probe.h"
#include "audio/output/application_name.h"
#include "audio/stream_engine.h"

namespace velora::audio {

class IoLoop;
class Output;
class Stream;

class Engine final : public StreamEngine {
public:
    Engine();
    ~Engine() override;  // frees every stream, closes the device
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static constexpr int kDefaultRate = 44100;
    static constexpr std::chrono::milliseconds kHandOffTime{1000};

    // Opens the default output device at `rate` Hz; call once before anything else. false
    // on failure, with lastError() giving the code to show (Error::NoDevice when no sound
    // device could be opened, Error::AlreadyInitialised on a second call). Start-up owns
    // this call, not the station runs, so it is not part of StreamEngine.
    bool init(int rate = kDefaultRate);
    // Names the output's stream in sound mixers (the station that plays); see
    // Output::setStreamName. Before init() the name is kept for the device init() opens,
    // which costs nothing; afterwards the device opens anew under it.
    void setStreamName(const std::string& name);

    Error lastError() const override;
    void setNetworkPrebuffer(int percent) override;
    void setUserAgent(const std::string& agent) override;
    StreamHandle createAacStream(const std::string& url, DownloadCallback onDownload) override;
    StreamHandle createMpegStream(const std::string& url, DownloadCallback onDownload) override;
    std::uint32_t filePosition(StreamHandle stream, FilePosition which) const override;
    std::uint32_t waitForDownload(StreamHandle stream, std::uint32_t known,
                                  std::chrono::milliseconds most) override;
    void interruptDownloadWait(StreamHandle stream) override;
    std::optional<std::string> tags(StreamHandle stream, TagKind kind) override;
    bool setMetaSync(StreamHandle stream, MetaCallback callback) override;
    bool setEndSync(StreamHandle stream, EndCallback callback) override;
    bool setFormatSync(StreamHandle stream, FormatCallback callback) override;
    bool play(StreamHandle stream) override;
    bool stop(StreamHandle stream) override;
    bool free(StreamHandle stream) override;
    bool channelInfo(StreamHandle stream, ChannelInfo& info) const override;
    std::uint64_t length(StreamHandle stream) const override;
    std::uint64_t position(StreamHandle stream) const override;
    bool setVolume(StreamHandle stream, int volume, int pan) override;
    // Time shift (stream_engine.h): each live MPEG audio or ADTS AAC stream created
    // after this call keeps up to `most` of what it receives in an unnamed file in
    // `folder` (made when missing); an empty folder or 0 keeps nothing (the default).
    // A stream whose store cannot be made plays without one and says why in the log.
    void setTimeShift(const std::string& folder, std::chrono::seconds most);
    bool pauseShifted(StreamHandle stream) override;
    bool resumeShifted(StreamHandle stream) override;
    bool seekShifted(StreamHandle stream, std::chrono::microseconds position) override;
    bool shiftStatus(StreamHandle stream, ShiftStatus& status) const override;

private:
    struct Entry {
        std::shared_ptr<Stream> stream;
        MetaCallback onMeta;  // guarded by m_mutex; copied out before a call
        EndCallback onEnd;
        FormatCallback onFormat;
    };
    struct Slot {
        std::uint16_t generation = 1;
        std::shared_ptr<Entry> entry;
    };
    struct Parked {
        std::string url;
        std::string userAgent;
        std::shared_ptr<Stream> stream;
        std::chrono::steady_clock::time_point until;
    };

    StreamHandle create(const std::string& url, StreamFormat format,
                        const DownloadCallback& onDownload);
    // The parked stream when it was opened for url and agent (any other is closed).
    std::shared_ptr<Stream> takeParked(const std::string& url, const std::string& agent);
    void park(const std::string& url, const std::string& agent, std::shared_ptr<Stream> stream);
    void retire(std::shared_ptr<Stream> stream);  // the janitor stops and releases it
    // The live entry for handle, or null with Error::BadHandle set for this thread.
    std::shared_ptr<Entry> find(StreamHandle handle) const;
    // gone: set by the destructor when it runs on the dispatch thread itself (inside a
    // callback); owned by the thread, so the loop may read it after the engine has ended.
    void dispatchLoop(const std::atomic<bool>& gone);
    void janitorLoop();
    // Any stream's threads: something may be due sooner than the dispatch thread planned.
    void wakeDispatch();

    // Set once by init(), read-only afterwards. Each stream's transfers hold the I/O
    // thread too: it ends once the last of them and the engine have let it go.
    std::shared_ptr<IoLoop> m_io;
    std::unique_ptr<Output> m_output;  // set once by init(), read-only afterwards
    std::string m_streamName;          // named before init(); guarded by m_mutex

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // the janitor thread
    bool m_initialised = false;
    bool m_shuttingDown = false;
    std::vector<Slot> m_slots;
    std::deque<std::shared_ptr<Stream>> m_graveyard;  // freed, waiting for the janitor
    std::optional<Parked> m_parked;
    std::string m_userAgent;
    int m_prebuffer = 0;
    std::string m_shiftFolder;
    double m_shiftSeconds = 0;

    std::thread m_dispatchThread;
    std::shared_ptr<std::atomic<bool>> m_dispatchGone = std::make_shared<std::atomic<bool>>(false);
    ThreadRole m_dispatchRole;
    std::thread m_janitorThread;
    ThreadRole m_janitorRole;
};

}  // namespace velora::audio
