#pragma once

// The network side of one stream: the HTTP connection feeding the stream's ByteRing,
// replaced in the background when a live stream's connection closes, fails or stalls.
//
// Every connection (connection.h) is resolved by a SourceReader of its own and handed to
// the link as it is; the link's thread moves the audio bytes of its ring into the
// stream's ring. That is where a replacement is joined:
// - the old connection's last bytes are looked for in the new one's first bytes
//   (findContinuation); where found, the new bytes continue exactly after them: no gap,
//   nothing twice, and the decoder never notices;
// - where not found once the new connection's burst is over (its bytes come no faster
//   than the bit rate), or a second and a half after its first byte (a server without
//   burst, an outage longer than the burst), the new stream's first frame follows, and
//   the listener is told of the join (onJoin) so the decoder starts afresh there and the
//   output dips around it. A spent cushion does not hurry this: joining before the
//   overlap has arrived would play the burst's first seconds twice;
// - a connection that stalled is kept, its socket open, while new ones are tried: the
//   first to deliver goes on (the old one from where it stopped, so an outage the server
//   survives loses nothing). While none delivers, another new connection is started
//   every kFreshEvery (at most kMaxCandidates at once, the oldest silent one given up),
//   so the sound comes back soon after the server does, however the earlier tries hang
//   (a connection that cannot be made is retried at that pace too). A server that is up
//   (it closed the lost connection itself, or answered the last try, a refusal too) gets
//   one try at a time, each waited for up to a stall: it answers in its own time, and a
//   source that has just left or come back holds its answer until the source runs. A
//   new connection the server has answered is waited for instead: until its first byte
//   for kFirstByteWait, then for as long as a stall allows. A source just back may hold its
//   listeners until it has audio (an Ogg source's first page), and each further connection would be
//   one more listener it holds and then serves.
// The metadata a new connection repeats for audio the listener already has (the burst's
// part before the splice) is not passed on again: only its last title, at the splice,
// and only when it is not one of the titles recently passed on. A new connection's first
// text, when its title is blank (a restarted source that knows none yet), is not passed
// on over a title the listener has.
// The input ends, with the last error, kGiveUp after the listener has played everything,
// or kUnreachableGiveUp after it when no connection can be made at all (refused, closed
// unanswered, an error status) and none is held: a server restarting is waited for
// within the stream, one that stays away is left to the owner's own reconnecting, which
// tells the listener. Progress is new audio the listener plays again, not bytes or a
// connection: a connection that trickles a byte now and then, a reconnect that splices on
// with nothing new, or a source that sends what cannot be decoded never restarts that
// count, whether the connection is kept or replaced.
// A join without overlap looks at what the new connection's bytes are, as the first
// connect does: a source back in another codec is announced (onFormatChange); Ogg pages
// without their stream's headers cannot be decoded by anyone joining there, and end the
// input with Error::Format once the cushion has played.
//
// Before keepAlive() the link is a plain connection: the input ends when it does (stream
// creation, whole files and finite streams rely on that). A connection that reports the
// stream's own end (an ended HLS playlist played out) ends the input after it, too.
//
// Threads: start()/keepAlive()/stop()/join() from the owner; the link's thread calls the
// listener (never with a lock of ours held). The engine's I/O thread feeds each
// connection's ring (an HLS stream's source reader thread, when the stream is HLS).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/base/thread_role.h"
#include "audio/base/wake_signal.h"
#include "audio/format/format_probe.h"
#include "audio/net/hls_session.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class StreamLink {
public:
    using Clock = std::chrono::steady_clock;

    class Listener {
    public:
        // The first connection's answer, before any of its body bytes reach the ring.
        virtual void onHead(const ResponseHead& head) = 0;
        // A metadata block after `offset` bytes of the stream ring's input.
        virtual void onMetadata(std::uint64_t offset, std::string_view text) = 0;
        // The input from `offset` on does not continue what came before it.
        virtual void onJoin(std::uint64_t offset) = 0;
        // A connection delivers again after the last one was lost (spliced, joined, or the
        // stalled one back), before its bytes reach the ring.
        virtual void onReconnected() = 0;
        // The input from `offset` on is in `format` and does not continue what came before
        // it (a codec switch).
        virtual void onFormatChange(std::uint64_t offset, StreamFormat format) = 0;
        // True once the listener has played everything it had (the cushion is spent).
        virtual bool cushionSpent() const = 0;
        // True while the listener's output is stopped for want of audio: until enough new
        // audio has come to play again.
        virtual bool starved() const = 0;
        // The next bytes of the stream's input, at offset inputWritten(): the listener puts
        // them in the stream's ring (or keeps them elsewhere too) and returns how many it
        // took; fewer only while the ring is full and it keeps them nowhere else (the link
        // then waits for room in the ring).
        virtual std::size_t onAudio(std::span<const std::uint8_t> bytes) = 0;
        // Bytes of input taken so far: the offset the marks above refer to.
        virtual std::uint64_t inputWritten() const = 0;

    protected:
        ~Listener() = default;
    };

    struct Options {
        std::string url;
        std::string userAgent;
        std::string extraCaFile;  // more trusted authorities (PEM), empty for none
        StreamFormat format = StreamFormat::Mpeg;
        std::shared_ptr<IoLoop> io;  // the I/O thread every connection's transfer runs on
    };

    // No data for this long (while the stream ring has room) counts as a stall.
    static constexpr auto kStall = std::chrono::seconds(2);
    // How long an answered connection may keep its first byte before another is tried: a
    // restarted source's server holds a new listener until the encoder's first page is
    // there, a second or two for an Ogg source; one that keeps it far longer is hung.
    static constexpr auto kFirstByteWait = 4 * kStall;
    // How long a spent cushion waits on connections that were made but stay silent.
    static constexpr auto kGiveUp = std::chrono::seconds(60);
    // How long a spent cushion waits while no connection can be made at all.
    static constexpr auto kUnreachableGiveUp = std::chrono::seconds(10);
    // How often a new connection is started while none delivers.
    static constexpr auto kFreshEvery = std::chrono::milliseconds(500);
    static constexpr std::size_t kMaxCandidates = 4;

    StreamLink(Options options, ByteRing& out, Listener& listener);
    ~StreamLink();  // stops and joins
    StreamLink(const StreamLink&) = delete;
    // The format new connections are joined in: a link handed over from a try of the
    // other format carries on in this one. Any thread.
    void setFormat(StreamFormat format) { m_format = format; }
    StreamLink& operator=(const StreamLink&) = delete;

    void start();
    // From now on replace a lost connection instead of ending the input. bitrate in bit/s
    // (what "far below the bit rate" means) unless setRate() has already said. Any thread.
    void keepAlive(int bitrate);
    // The stream's own rate in bit/s, measured from its audio (bytes over playing time):
    // the watchdog's measure from now on, whatever a header declared. Any thread.
    void setRate(int bitrate);
    void stop();  // non-blocking
    void join();
    // The link thread's role, for the listener's checks.
    const ThreadRole& threadRole() const { return m_role; }

private:
    struct Feed;
    enum class Outcome { Continue, Replace, Stalled, End };
    enum class Settled { Waiting, Joined, Unplayable };

    void run();
    std::unique_ptr<Feed> connect(std::chrono::milliseconds stallTimeout);
    // Moves what `feed` has into the ring; Replace when it closed or is too slow,
    // Stalled when it sent nothing for kStall.
    Outcome pump(Feed& feed);
    // While the stream holds `buffered` seconds (at least a second), when the link must look
    // at `feed` even if it brings nothing: its stall time, the listener's give-up, or half
    // the cushion, whichever comes first.
    Clock::time_point watchdogDeadline(Feed& feed, double buffered) const;
    // Connects anew until a connection continues the stream (a stalled one is kept
    // meanwhile and wins if it comes back first); false when the stream must end.
    bool replace(std::unique_ptr<Feed>& current, bool stalled);
    // Whether a replacement's bytes so far continue the stream (a splice) or must be joined
    // now (Joined: they are forwarded), or can never be played (Unplayable: the input is
    // closed with the reason).
    Settled settle(Feed& feed, Clock::time_point started);
    // Moves connection bytes starting at connection offset `from` into the ring, with the
    // metadata marks up to their end (of the marks before `from`, on the connection's
    // first forward, only the last one, if it is not a recent title).
    void forward(Feed& feed, std::uint64_t from, std::span<const std::uint8_t> bytes);
    void passMetadata(Feed& feed, std::uint64_t at, const std::string& text);
    // Whether the listener has been waiting for new audio for longer than `bound`, counted
    // from the moment its cushion was spent; new audio it plays stops the count.
    bool silentFor(Clock::duration bound);

    const Options m_options;
    std::atomic<StreamFormat> m_format;
    ByteRing& m_out;
    Listener& m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_keepAlive{false};
    std::atomic<int> m_bitrate{0};  // bit/s, 0 = not yet known
    WakeSignal m_signal;            // the link thread's: its connections' news, stop()
    std::thread m_thread;
    ThreadRole m_role;

    // Where an HLS stream stands, shared by all its connections (hls_session.h).
    const std::shared_ptr<HlsSession> m_hls = std::make_shared<HlsSession>();

    // Link thread only.
    std::vector<std::uint8_t> m_tail;        // the last bytes forwarded, for the splice
    std::deque<std::string> m_recentTitles;  // the last texts passed on, newest last
    std::vector<std::uint8_t> m_pumped;      // what pump() took this round
    bool m_headForwarded = false;
    std::optional<Clock::time_point> m_silentSince;  // the cushion spent, nothing new since
};

}  // namespace velora::audio
