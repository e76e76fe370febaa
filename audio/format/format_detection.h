#pragma once

// Format detection on a live input: waits for a stream's first bytes in its ByteRing,
// skips an ID3v2 tag, and asks the format probe whether the bytes are frames of the
// creator's format. On a match everything before the first frame is dropped from the
// ring, so the decoder starts on a frame.
//
// Threads: runs on the creating thread (the ring's consumer until decoding starts).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "audio/base/byte_ring.h"
#include "audio/format/format_probe.h"
#include "audio/stream_engine.h"

namespace velora::audio {

// Bytes the check may look at, beyond an ID3v2 tag.
inline constexpr std::size_t kProbeBudget = 48 * 1024;

struct FormatDetection {
    Error error = Error::None;                 // None on a match
    int bitrate = 0;                           // bits per second measured over the confirmed frames
    StreamFormat format = StreamFormat::Mpeg;  // what the bytes are (Ogg whatever was asked)
};

// An Ogg stream is taken as Ogg whatever `format` asks for.
// Error::Format when the bytes are not of `format` (or an ID3v2 tag is too large to wait
// through), the input's own error when it ended before anything arrived, Error::Timeout
// at the deadline, Error::Internal once `stop` is set. `url` names the stream in the log.
FormatDetection detectFormat(ByteRing& ring, StreamFormat format,
                             std::chrono::steady_clock::time_point deadline,
                             const std::atomic<bool>& stop, const std::string& url);

}  // namespace velora::audio
