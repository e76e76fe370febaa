#pragma once

// The decoder thread of one Stream: takes compressed bytes from the stream's ByteRing,
// decodes them, converts to the mixer's format and rate (at the speed the drift control
// sets against clock drift) and fills the channel's PcmRing. Along the way it keeps the title
// timeline's marks and the joins in step with the decoded audio, and supervises the cushion (lets a
// starved output resume, feeds the drift control).
//
// Thread: start() and join() belong to the stream's owner (the creating thread starts it
// once the format is known; whoever ends the stream joins it). Everything else runs on
// the decoder thread it starts, named "velora-decoder", which claims the state's
// decoderRole. It shares the stream's StreamState under that state's lock
// (stream_state.h); its own members below are touched by no other thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "audio/base/cushion.h"
#include "audio/decode/decoder.h"
#include "audio/engine/decoded_rate.h"
#include "audio/engine/stream_state.h"
#include "audio/format/format_probe.h"
#include "audio/output/drift.h"

namespace velora::audio {

class Converter;

class StreamDecoder final : private PcmSink {
public:
    // Told the stream's rate in bit/s as its own audio shows it (bytes over playing time):
    // the measure of the connection's watchdog from then on. Runs on the decoder thread.
    using RateListener = std::function<void(int bitrate)>;

    // `decoder` decodes `codec`, the format the stream was found to carry; `state` outlives
    // this object.
    StreamDecoder(StreamState& state, std::unique_ptr<Decoder> decoder, StreamFormat codec,
                  RateListener onMeasuredRate);
    ~StreamDecoder();  // joins the thread
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Starts the decoder thread, which ends once the input has ended, decoding failed, or
    // the state's stop is set (with its ring cancelled).
    void start();
    void join();

private:
    void run();
    void onPcm(const float* samples, std::size_t frames, int rate, int channels) override;
    void onTitle(std::string_view text) override;

    // Decodes `bytes`, read from input offset `from`, restarting the decoder at any join
    // among them; false when decoding failed.
    bool decodeRead(std::span<const std::uint8_t> bytes, std::uint64_t from);
    bool pushPcm();  // moves m_converted into the PcmRing; false when stopping
    // Sleeps until the device has played the PcmRing down to `frames`, playing is no
    // longer `playing`, or the stream stops. While the output waits for a refill it sleeps
    // on the input instead (sleepUntilRefilled).
    void sleepUntilPlayedDownTo(std::size_t frames, bool playing);
    // Starved: sleeps until the input holds what lets the output resume, the input ends,
    // the longest stop is over, a reconnect lowers the threshold, or the stream stops.
    void sleepUntilRefilled();
    // After a read that decoded `frames`: the next piece is due by their length after the
    // bytes that completed them arrived.
    void notePiece(std::uint64_t frames);
    // Lets a starved output resume once enough is buffered, and keeps the drift control's
    // rate.
    void superviseCushion();
    // The cushion the drift control watches: the stream's, with what its reader lets
    // gather in the socket (gathering::heldBack).
    double driftLevel(std::chrono::steady_clock::time_point now) const;
    // At a join (input offset `at`): the new stream's frames start afresh, in `codec` when
    // it switches.
    void restartDecoder(std::optional<StreamFormat> codec, std::uint64_t at);
    // A join has been reached: starts afresh, drops what a jump leaves unheard, and sets
    // the clock of a time-shifted stream, as the join says.
    void applyJoin(const StreamState::Join& join);
    void promoteMarks(bool all);
    // Input bytes over the playing time they decoded to, taken as the stream's rate once
    // enough audio has been measured.
    void measureRate();

    StreamState& m_state;
    const RateListener m_onMeasuredRate;
    std::thread m_thread;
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
    std::chrono::steady_clock::time_point m_lastDriftUpdate;
    std::chrono::steady_clock::time_point m_lastDriftLog;
    // The rate's measure begins at a stream's first sound: headers before it (an Ogg
    // comment header may carry a picture of hundreds of kilobytes) are no part of the
    // rate the connection must keep up.
    DecodedRate m_rate;
    bool m_rateMeasured = false;
    // A time-shifted stream: the store's moment of the next frame decoded, once known.
    std::optional<double> m_clock;
    double m_dropSeconds = 0;  // of sound still to drop after a jump
};

}  // namespace velora::audio
