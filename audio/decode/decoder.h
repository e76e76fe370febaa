#pragma once

// Decoders behind one small interface, fed byte chunks of any size as they come from the
// network buffer; decoded audio goes to a sink as interleaved float frames (full scale
// ±1, as the libraries make them: no rounding to 16 bits on the way).
//
// Threads: a decoder belongs to one thread (the stream's decoder thread). It owns its
// library handle (RAII) and calls nothing but the sink.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "audio/format/format_probe.h"

namespace velora::audio {

class PcmSink {
public:
    virtual void onPcm(const float* samples, std::size_t frames, int rate, int channels) = 0;
    // A title the stream itself carries (an Ogg comment header), as a metadata text of
    // the stream's own data (titleText), at the point of the input just decoded.
    virtual void onTitle(std::string_view) {}

protected:
    ~PcmSink() = default;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // Returns false on an error the decoder cannot recover from; the stream then ends.
    // Damaged frames inside otherwise good data are skipped, not fatal.
    virtual bool decode(std::span<const std::uint8_t> bytes, PcmSink& sink) = 0;
    // Input bytes taken so far as headers that rightly come before any sound (an Ogg
    // stream's comment header, up to a picture in it): not counted against the input a
    // stream may take before its first sound.
    virtual std::uint64_t headerBytes() const { return 0; }
    // Input bytes taken but not yet turned into audio, as far as the decoder knows (an Ogg
    // page not yet complete): the decoded audio ends this far before the input taken.
    virtual std::uint64_t heldBytes() const { return 0; }
    // Seconds of sound the input taken so far still owes besides what heldBytes() holds:
    // a decoder that hands each frame's sound out with the next frame's (FAAD2) owes one
    // frame once it has taken any. The next sound given is that much older than the
    // input's end.
    virtual double owedSeconds() const { return 0; }
};

// nullptr when the library could not create a decoder.
std::unique_ptr<Decoder> makeMpegDecoder();
std::unique_ptr<Decoder> makeAacDecoder();
std::unique_ptr<Decoder> makeOggDecoder();  // Vorbis, Opus or FLAC, chained streams too
std::unique_ptr<Decoder> makeDecoder(StreamFormat format);

}  // namespace velora::audio
