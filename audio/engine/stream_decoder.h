#pragma once

// The decoder thread of one Stream: takes compressed bytes from the stream's ByteRing,
// decodes them, converts to the mixer's format and rate (at the speed the drift control
// sets against clock drift) and fills the channel's PcmRing. Along the way it keeps the title
// timeline's marks and the joins in step with the decoded audio, and supervises the cushion (lets a
// starved output resume, feeds the drift control).
//
// Threads: everything here runs on the decoder thread, which the stream starts once the
// format is known and joins when it ends. It shares the stream's state under the stream's
// lock (see Stream); its own members below are touched by no other thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/base/cushion.h"
#include "audio/decode/decoder.h"
#include "audio/format/format_probe.h"
#include "audio/output/drift.h"

namespace velora::audio {

class Converter;
class Stream;

class StreamDecoder final : private PcmSink {
public:
    StreamDecoder(Stream& stream, std::unique_ptr<Decoder> decoder);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // The thread's body: returns once the input has ended, decoding failed, or the stream
    // is stopping.
    void run();

private:
    void onPcm(const float* samples, std::size_t frames, int rate, int channels) override;
    void onTitle(std::string_view text) override;

    // Decodes `bytes`, read from input offset `from`, restarting the decoder at any join
    // among them; false when decoding failed.
    bool decodeRead(std::span<const std::uint8_t> bytes, std::uint64_t from);
    bool pushPcm();  // moves m_converted into the PcmRing; false when stopping
    // Lets a starved output resume once enough is buffered, and keeps the drift control's
    // rate.
    void superviseCushion();
    // At a join (input offset `at`): the new stream's frames start afresh, in `codec` when
    // it switches.
    void restartDecoder(std::optional<StreamFormat> codec, std::uint64_t at);
    void promoteMarks(bool all);
    // Input bytes over the playing time they decoded to, handed to the stream once enough
    // audio has been measured.
    void measureRate();

    Stream& m_stream;
    std::unique_ptr<Decoder> m_decoder;
    StreamFormat m_codec;  // what m_decoder decodes
    std::unique_ptr<Converter> m_converter;
    std::vector<float> m_converted;
    bool m_convertFailed = false;
    cushion::ResumeThreshold m_resume;
    double m_resumeAt = -1;  // seconds to refill while starved; < 0 when not starved
    std::chrono::steady_clock::time_point m_starvedAt;
    // A connection delivered again after a loss, and the cushion has not yet been back
    // to kMinResume: a stop now waits only for the start size.
    bool m_reconnected = false;
    DriftController m_drift;
    bool m_wholeFile = false;  // the stream's, as this thread saw it when it started
    bool m_pushed = false;     // some decoded audio has reached the PcmRing
    std::chrono::steady_clock::time_point m_lastDriftUpdate;
    std::chrono::steady_clock::time_point m_lastDriftLog;
    // The rate's measure begins at a stream's first sound: headers before it (an Ogg
    // comment header may carry a picture of hundreds of kilobytes) are no part of the
    // rate the connection must keep up.
    std::optional<std::uint64_t> m_rateFrom;  // input offset where the measure began
    double m_rateSeconds = 0;                 // audio decoded since then
    bool m_rateMeasured = false;
};

}  // namespace velora::audio
