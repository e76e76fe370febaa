#pragma once

// The operations station playback needs from an audio stream engine.
//
// Station runs talk to this interface only, so their tests can drive a scripted fake
// (fill levels, failures, end positions) while the program uses audio::Engine.
//
// Contract for every implementation:
// - Every member function may be called from any thread at any time, also with 0 or a
//   stale handle; such calls fail harmlessly and set Error::BadHandle.
// - lastError() is per calling thread: it reports the outcome of that thread's latest
//   call that sets an error (Error::None after a success).
// - Callbacks are never called while the engine holds one of its own locks, so a callback
//   may call back into the engine (even free its own stream).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "audio/stream_format.h"

namespace velora::audio {

// 32-bit stream handle: low 16 bits a slot number + 1, high 16 bits a generation, so a
// freed handle is never mistaken for a newer stream that reuses the slot. 0 = none.
using StreamHandle = std::uint32_t;
inline constexpr StreamHandle kNoStream = 0;

// File positions are 32-bit byte counts; this value (all bits set) reports a bad handle,
// and from FilePosition::End it means "live stream, no end to wait for".
inline constexpr std::uint32_t kNoFilePosition = 0xFFFFFFFFu;
// Length and position are 64-bit byte counts; all bits set reports an error (bad handle,
// or the length of a live stream).
inline constexpr std::uint64_t kNoLength = ~std::uint64_t{0};

enum class Error : int {
    None = 0,
    NotInitialised = 1,      // init() has not succeeded
    AlreadyInitialised = 2,  // init() called twice
    NoDevice = 3,            // no usable output device (the code the start-up box shows)
    BadHandle = 4,           // 0, stale or unknown handle
    Connect = 5,             // could not resolve, connect, or the connection broke early
    Refused = 6,             // the server answered with an error status
    Format = 7,              // the data is not the creator's format, or not audio at all
    Timeout = 8,             // no answer or no data within the time-outs
    NotAvailable = 9,        // no such value for this stream (length of a live stream)
    BadArgument = 10,        // an argument out of range (bad URL, unknown position kind)
    NoFreeChannel = 11,      // all mixer channels are in use
    Internal = 12,           // a library failed unexpectedly (out of memory, decoder init)
};

enum class FilePosition { Current, Download, End };

enum class TagKind {
    Icy,   // every "icy-*" header line, NUL-separated, ending in an empty text
    Meta,  // the latest metadata text ("StreamTitle='...';...") that was downloaded
};

// A metadata text that begins with this byte is no ICY text but a title the stream
// carries in its own data (Ogg comments, ID3 frames): the rest is the title itself, UTF-8
// without control characters, to be shown whole (";" and quotes are part of it). An ICY
// text never begins with it.
inline constexpr char kTitleTextMark = '\x01';

struct ChannelInfo {
    int sampleRate = 0;  // Hz, of the decoded stream (not of the output device)
    int channels = 0;
    StreamFormat format = StreamFormat::Mpeg;  // the codec (or container) decoded
};

// Called during stream creation, on the creating thread, with the connection texts: the
// status line and each header line, NUL-separated, ending in an empty text; length is 0
// for this call. The data is only valid during the call.
using DownloadCallback = std::function<void(const char* data, std::uint32_t length)>;
// Called on the engine's dispatch thread when a metadata block that differs from the last
// one heard reaches the listener. text is valid only during the call.
using MetaCallback = std::function<void(StreamHandle stream, const char* text)>;
// Called on the engine's dispatch thread when the decoded format of a stream changes
// mid-stream (an encoder restarted with another rate or channel count).
using FormatCallback = std::function<void(StreamHandle stream, ChannelInfo info)>;
// Called on the engine's dispatch thread, once, when a playing stream has played all it
// will get: a finite one at its end; a live one when its connection was lost and no new
// one could be made (or none sent anything) before everything buffered had been played.
using EndCallback = std::function<void(StreamHandle stream)>;

// Time shift: a live stream may keep what it receives (compressed, in a bounded store) so
// that it can be paused without losing the programme and heard again from any kept moment.
// Moments count from the oldest one still kept (the store drops its oldest data first).
struct ShiftStatus {
    bool available = false;  // the stream keeps a store: it can pause and seek
    bool paused = false;
    std::chrono::microseconds position{0};  // the moment heard now
    std::chrono::microseconds live{0};      // the newest moment received (position <= live)
};

class StreamEngine {
public:
    virtual ~StreamEngine() = default;

    virtual Error lastError() const = 0;

    // Network pre-buffer in percent of the network buffer that creation waits for before
    // it returns; 0 = return as soon as the stream format is known. Values are clamped to
    // 0..100.
    virtual void setNetworkPrebuffer(int percent) = 0;
    // User agent sent with the stream requests made after this call.
    virtual void setUserAgent(const std::string& agent) = 0;

    // Connect to url and open it as an ADTS AAC stream, or as MPEG audio (layers 1-3).
    // Block until the format is known (and the pre-buffer is filled); return the handle,
    // or kNoStream with lastError() set. The connection texts reach onDownload (may be
    // empty) on the calling thread before the format is checked.
    virtual StreamHandle createAacStream(const std::string& url, DownloadCallback onDownload) = 0;
    virtual StreamHandle createMpegStream(const std::string& url, DownloadCallback onDownload) = 0;

    // Audio bytes consumed by the decoder (Current) and received (Download); before the
    // stream plays, Current is less the bytes (at the stream's bit rate) of the decoded
    // audio a start may count (it outlasts the next piece of input by a margin), so
    // Download - Current is what is buffered in time, decoded or not. End is the
    // file length when the whole file is kept (Content-Length up to 64 MB) but never more
    // than a live stream's network buffer, otherwise the start size of the network buffer
    // (which keeps filling far beyond it, so the fill may exceed End); kNoFilePosition once
    // the input has ended (nothing more to wait for) and for a bad handle.
    virtual std::uint32_t filePosition(StreamHandle stream, FilePosition which) const = 0;
    // Waits until the Download position has moved beyond `known`, the input has ended, or
    // `most` has passed (or, before the stream plays, until decoded audio counts in Current);
    // returns the Download position (kNoFilePosition for a bad handle).
    // This version only waits a little, for engines that cannot be woken by the network.
    virtual std::uint32_t waitForDownload(StreamHandle stream, std::uint32_t known,
                                          std::chrono::milliseconds most) {
        (void)known;
        std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(10)));
        return filePosition(stream, FilePosition::Download);
    }
    // Any thread: ends the stream's current waitForDownload() early or, when none waits,
    // its next one, once; the stream itself goes on (harmless on 0 or stale handles). For
    // a waiter whose reason to wait went away (its run was cancelled or superseded): with
    // it, a wait needs no deadline of its own. This version does nothing, as the waits
    // above are short anyway.
    virtual void interruptDownloadWait(StreamHandle stream) { (void)stream; }

    // A copy of the tag text (the caller owns it, whatever happens to the stream), or
    // nullopt when there is none yet.
    virtual std::optional<std::string> tags(StreamHandle stream, TagKind kind) = 0;

    // Replace the stream's metadata sync / end / format-change notification (an empty
    // function removes it).
    virtual bool setMetaSync(StreamHandle stream, MetaCallback callback) = 0;
    virtual bool setEndSync(StreamHandle stream, EndCallback callback) = 0;
    virtual bool setFormatSync(StreamHandle stream, FormatCallback callback) = 0;

    // Start output (never restarts: a stopped stream continues where it stopped); stop
    // output and keep the stream; free everything (harmless on 0 or stale handles).
    virtual bool play(StreamHandle stream) = 0;
    virtual bool stop(StreamHandle stream) = 0;
    virtual bool free(StreamHandle stream) = 0;

    virtual bool channelInfo(StreamHandle stream, ChannelInfo& info) const = 0;

    // Decoded PCM bytes in the stream's own format. Length is kNoLength for a live stream;
    // for a file kept whole it is an estimate above position() until everything decoded
    // has been played, and then exactly equal to it. Any stream whose input ended has a
    // length once all of it has been played: its position.
    virtual std::uint64_t length(StreamHandle stream) const = 0;
    virtual std::uint64_t position(StreamHandle stream) const = 0;

    // volume 0..100, pan -100 (left) .. +100 (right); values are clamped.
    virtual bool setVolume(StreamHandle stream, int volume, int pan) = 0;

    // Time shift (ShiftStatus). An engine or stream without a store answers false to each;
    // the caller then pauses by stopping and starts live again.
    // Silences the output while the connection and the recording go on: a short fade-out
    // (tens of ms) that begins at the paused moment; returns once it has been played (or
    // after a quarter of a second when the device does not play).
    virtual bool pauseShifted(StreamHandle /*stream*/) { return false; }
    // Plays on from the paused moment under a fade-in as long as the pause's fade-out, so
    // the few ms that faded out are heard again as they fade in.
    virtual bool resumeShifted(StreamHandle /*stream*/) { return false; }
    // Hears the stream from `position`, clamped to what is kept; at or past live: live. The
    // title in effect there reaches the meta sync as any heard title does.
    virtual bool seekShifted(StreamHandle /*stream*/, std::chrono::microseconds /*position*/) {
        return false;
    }
    virtual bool shiftStatus(StreamHandle /*stream*/, ShiftStatus& /*status*/) const {
        return false;
    }
};

}  // namespace velora::audio
