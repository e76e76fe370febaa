#include "audio/format/format_detection.h"

#include <algorithm>
#include <vector>

#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/format/ogg_rate.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;

// An ID3v2 tag larger than this at the start of a stream is not one we wait through.
constexpr std::size_t kMaxId3Tag = 4 * 1024 * 1024;

const char* formatName(StreamFormat format) {
    switch (format) {
        case StreamFormat::Aac:
            return "AAC";
        case StreamFormat::Ogg:
            return "Ogg";
        case StreamFormat::Mpeg:
            break;
    }
    return "MPEG";
}

// How long an Ogg stream's start may wait for pages enough to tell its rate: a server's
// burst is there by then, and one without a burst is not held up much.
constexpr auto kOggRateWait = std::chrono::milliseconds(300);
constexpr std::size_t kOggRateBytes = 64 * 1024;

// The rate of the Ogg stream in `ring`, as soon as its first kOggRateBytes tell it; what
// they tell at `until` otherwise (0: nothing).
int oggBitrateSoon(ByteRing& ring, Clock::time_point until) {
    OggRateMeter meter;
    std::vector<std::uint8_t> bytes(kOggRateBytes);
    std::size_t fed = 0;
    while (fed < kOggRateBytes) {
        const std::size_t fill = std::min(ring.fill(), kOggRateBytes);
        if (fill > fed) {
            const std::size_t n = ring.peek(std::span(bytes).subspan(fed, fill - fed), fed);
            meter.feed(std::span(bytes).subspan(fed, n));
            fed += n;
            if (meter.bitrate() > 0 || n == 0) {
                break;
            }
            continue;
        }
        if (ring.closed() || fill >= ring.capacity() || Clock::now() >= until) {
            break;
        }
        ring.waitForFill(fed + 1, until);
    }
    return meter.bitrate();
}

}  // namespace

FormatDetection detectFormat(ByteRing& ring, StreamFormat format, Clock::time_point deadline,
                             const std::atomic<bool>& stop, const std::string& url) {
    std::vector<std::uint8_t> bytes;
    std::size_t want = 1024;
    bool id3Checked = false;
    std::size_t id3Left = 0;
    for (;;) {
        if (stop) {
            return {Error::Internal};
        }
        // Woken by the bytes it wants, the end of the input, a full ring or cancel().
        const std::size_t fill = ring.waitForFill(want, deadline);
        const bool closed = ring.closed();
        if (!id3Checked && (fill >= 10 || closed)) {
            std::uint8_t header[10] = {};
            const std::size_t n = ring.peek(header);
            id3Left = id3v2Size(std::span(header, n));
            id3Checked = true;
            if (id3Left > kMaxId3Tag) {
                return {Error::Format};
            }
        }
        if (id3Left > 0) {
            id3Left -= ring.skip(std::min(id3Left, fill));
            if (id3Left > 0) {
                if (closed) {
                    return {Error::Format};
                }
                want = std::min(id3Left, ring.capacity());
                continue;
            }
        }
        const std::size_t available = ring.fill();
        bytes.resize(std::min(available, kProbeBudget));
        bytes.resize(ring.peek(bytes));
        const bool complete =
            closed || bytes.size() >= kProbeBudget || available >= ring.capacity();
        if (format != StreamFormat::Ogg && startsWithOggPage(bytes, complete).value_or(false)) {
            format = StreamFormat::Ogg;
        }
        const ProbeResult r = probeFormat(format, bytes, complete);
        if (r.verdict == ProbeResult::Verdict::Match) {
            logLine("%s: %s frames found in the first %zu bytes", url.c_str(), formatName(format),
                    bytes.size());
            int bitrate = r.bitrate;
            // Also when the probe's budget was reached: a FLAC page alone is larger.
            if (format == StreamFormat::Ogg && bitrate == 0) {
                bitrate = oggBitrateSoon(ring, std::min(deadline, Clock::now() + kOggRateWait));
            }
            ring.skip(r.offset);  // whatever came before the first frame
            return {Error::None, bitrate, format};
        }
        if (r.verdict == ProbeResult::Verdict::NoMatch) {
            logLine("%s: no %s frames in the first %zu bytes", url.c_str(), formatName(format),
                    bytes.size());
            const Error e = errorCodeOf(ring.error());
            return {bytes.empty() && e != Error::None ? e : Error::Format};
        }
        if (Clock::now() >= deadline) {
            return {Error::Timeout};
        }
        want = std::min(bytes.size() + 512, ring.capacity());
    }
}

}  // namespace velora::audio
