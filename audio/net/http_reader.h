#pragma once

// One HTTP(S) or Shoutcast ("ICY 200 OK") GET, run on the engine's I/O thread (io_loop.h)
// beside every other transfer, feeding the body through the ICY demuxer into its
// connection's ByteRing (connection.h).
//
// Threads: start(), stop() and the setters from any thread but the I/O thread; the
// listener is called on the I/O thread only, with no lock of ours held. The reader closes
// the ring when the input ends, with a StreamError (Connect, Refused, Timeout, Format) or
// null for a clean end. Destroying the reader waits until the I/O thread is done with it
// (it may be inside one of its callbacks): never destroy it from a listener call.
//
// Back-pressure: when the ring is full the transfer is paused, and nothing reads its
// socket until the consumer has made room (a quarter of the ring free); the ring tells the
// loop then. The consumer is woken only at its own mark (ByteRing::watch), at the end or
// on an error.
//
// https: the certificate and the host name are verified against the system's store (and
// an extra authority file when the options name one); a failed check is Error::Connect.
//
// Time-outs: 5 s to connect, 5 s without data (setStallTimeout) while the transfer is not
// paused by a full ring. Redirects: up to 5.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/format/format_probe.h"
#include "audio/net/icy_demuxer.h"
#include "audio/net/io_loop.h"

namespace velora::audio {

struct ResponseHead {
    int status = 0;                  // from the status line ("ICY 200 OK" gives 200)
    std::vector<std::string> lines;  // status line, then each header line, without CR LF
    std::uint32_t metaInterval = 0;  // icy-metaint, 0 = none
    std::optional<std::uint64_t> contentLength;
    int icyBitrate = 0;  // kbps from icy-br, 0 when absent
    // Seconds between the bursts a segmented source (HLS) delivers in; 0 for a stream.
    double burstSeconds = 0;
};

class HttpReader final : private IcyDemuxer::Sink, private IoLoop::Transfer {
public:
    class Listener {
    public:
        // Once, before any body byte reaches the ring (the listener may resize the ring).
        virtual void onHead(const ResponseHead& head) = 0;
        // A metadata block that follows `audioOffset` audio bytes of the body.
        virtual void onMetadata(std::uint64_t audioOffset, std::string_view text) = 0;
        // The audio from `audioOffset` on is in another codec: a segmented source (HLS)
        // switching at a discontinuity. A single HTTP body never does.
        virtual void onFormatChange(std::uint64_t /*audioOffset*/, StreamFormat /*format*/) {}
        // Before the ring closes cleanly: the stream itself has ended (an HLS playlist's
        // last segment was played), and no new connection would bring more.
        virtual void onFinished() {}
        // The source has taken over the stream's shared work (an HLS source holding the
        // stream's session): a newer connection would only wait for this one.
        virtual void onBusy() {}

    protected:
        ~Listener() = default;
    };

    struct Options {
        std::string url;
        std::string userAgent;
        // A PEM file of certificate authorities trusted beyond the system's store
        // (empty = the system's store only). Peer and host name are always verified.
        std::string extraCaFile;
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds stallTimeout{5000};
        // The I/O thread the transfer runs on: the engine's. Without one, start() closes
        // the ring with Error::Internal.
        std::shared_ptr<IoLoop> loop;
    };

    HttpReader(Options options, ByteRing& ring, Listener& listener);
    ~HttpReader();  // stops, and waits until the I/O thread has let the transfer go
    HttpReader(const HttpReader&) = delete;
    HttpReader& operator=(const HttpReader&) = delete;

    void start();
    // Non-blocking: ends the transfer and cancels the ring.
    void stop();
    // While above zero, data is not needed at once (what it feeds holds a cushion): the
    // reader lets network data gather in the socket for up to `time` after each read
    // instead of taking every small packet a live server sends as it comes (gathering.h
    // says how long is safe). Only the owner knows how deep its cushion is; the reader's
    // own ring is drained as it fills. Zero reads data as it comes from the next round on.
    // Any thread.
    void setGathering(std::chrono::milliseconds time);
    // How long the transfer may go without data before it fails with Error::Timeout. A
    // connection whose socket stays open through a server's silence keeps what the server
    // still owes; its owner lengthens this once it can bridge a silence. Any thread.
    void setStallTimeout(std::chrono::milliseconds timeout);

private:
    struct Impl;

    CURL* easy() override;
    std::optional<IoLoop::Clock::time_point> tend(IoLoop::Clock::time_point now) override;
    void finished(CURLcode code) override;
    static std::size_t headerThunk(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t bodyThunk(char* data, std::size_t size, std::size_t count, void* user);
    void onAudio(std::span<const std::uint8_t> bytes) override;
    void onMetadata(std::string_view text) override;

    std::unique_ptr<Impl> m_impl;
};

}  // namespace velora::audio
