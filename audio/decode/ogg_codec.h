#pragma once

// The codec of one logical stream inside Ogg (Vorbis, Opus or FLAC): its header packets,
// then audio packets decoded to interleaved signed 16-bit frames. The Ogg layer
// (ogg_decoder.cpp) finds pages and packets, chooses the stream, caps packets and trims
// each song to its granule position; a codec only sees whole packets.
//
// Threads: as the Ogg decoder that owns it (one thread).

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velora::audio {

// The largest packet kept: far above any audio packet (a FLAC frame of 4608 stereo 24-bit
// samples is under 28 KB), below a comment header with a large picture in it.
inline constexpr std::size_t kMaxOggPacket = 256 * 1024;

enum class OggCodecKind { Vorbis, Opus, Flac };

class OggCodec {
public:
    virtual ~OggCodec() = default;

    // Whether packet `index` (0 = the identification header) is a header; `packet` is that
    // packet, empty when it was skipped as too large.
    virtual bool isHeader(std::size_t index, std::span<const std::uint8_t> packet) const = 0;
    // Takes header packet `index`; false when the stream cannot be played.
    virtual bool header(ogg_packet& packet, std::size_t index) = 0;
    // Header packet `index` was too large and skipped; false when the stream cannot do
    // without it (a comment header can be done without).
    virtual bool headerSkipped(std::size_t index) = 0;
    // Decodes an audio packet into pcm(); the frames decoded (0 for a damaged packet,
    // which is skipped).
    virtual int decode(ogg_packet& packet) = 0;
    virtual const float* pcm() const = 0;  // interleaved, -1..1

    // Known once the identification header has been taken. Granule positions count in
    // frames at rate().
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Frames at the start of the stream that are not to be played (Opus's pre-skip).
    virtual int preSkip() const { return 0; }
};

// The codec whose identification header `packet` is; nullopt for one we do not play.
std::optional<OggCodecKind> oggCodecOf(std::span<const std::uint8_t> packet);

// nullptr when the library could not make a decoder.
std::unique_ptr<OggCodec> makeVorbisCodec();
std::unique_ptr<OggCodec> makeOpusCodec();
std::unique_ptr<OggCodec> makeFlacCodec();

}  // namespace velora::audio
