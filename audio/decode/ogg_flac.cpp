// FLAC in Ogg through libFLAC, as lossless stations stream it. The first packet holds
// the stream's STREAMINFO; the header packets after it are metadata blocks (the comment
// block gives the title, read by the Ogg layer); every later packet is one FLAC frame.
// libFLAC reads a native FLAC stream: it is given "fLaC" and the STREAMINFO block once,
// then each frame packet on its own, so it never waits for bytes that are not there.

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/ogg_codec.h"

namespace velora::audio {

namespace {

// 0x7F "FLAC", version 1.0, the number of header packets that follow, "fLaC", then the
// STREAMINFO block (4 bytes of block header, 34 of body).
constexpr std::size_t kFirstPacket = 13 + 4 + 34;

struct FlacDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

class FlacCodec final : public OggCodec {
public:
    bool isHeader(std::size_t index, std::span<const std::uint8_t> packet) const override {
        if (index == 0) {
            return true;
        }
        if (m_headers > 0) {
            return index <= m_headers;
        }
        // A count of 0 means unknown: frames start with their sync code, metadata blocks
        // never do (and one skipped as too large was no frame).
        return packet.empty() || packet[0] != 0xFF;
    }

    bool header(ogg_packet& packet, std::size_t index) override {
        if (index > 0) {
            return true;  // a metadata block: nothing the decoder needs
        }
        const std::span<const std::uint8_t> bytes(packet.packet,
                                                  static_cast<std::size_t>(packet.bytes));
        if (bytes.size() < kFirstPacket || bytes[5] != 1 ||
            std::memcmp(bytes.data() + 9, "fLaC", 4) != 0 || (bytes[13] & 0x7F) != 0) {
            logLine("ogg: FLAC header we cannot read");
            return false;
        }
        m_headers = static_cast<std::size_t>(bytes[7] << 8 | bytes[8]);
        const std::uint8_t* info = bytes.data() + 17;  // the STREAMINFO body
        m_rate = info[10] << 12 | info[11] << 4 | info[12] >> 4;
        m_channels = ((info[12] >> 1) & 7) + 1;
        m_bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
        if (m_rate <= 0 || m_channels > 2 || m_bits < 4) {
            logLine("ogg: a FLAC stream we cannot play (%d Hz, %d channels, %d bits)", m_rate,
                    m_channels, m_bits);
            return false;
        }
        m_decoder.reset(FLAC__stream_decoder_new());
        if (!m_decoder || FLAC__stream_decoder_init_stream(
                              m_decoder.get(), &FlacCodec::read, nullptr, nullptr, nullptr, nullptr,
                              &FlacCodec::write, nullptr, &FlacCodec::error,
                              this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            m_decoder.reset();
            return false;
        }
        // The native stream's start: its marker and STREAMINFO, marked as the last block.
        m_input.assign(bytes.begin() + 9, bytes.begin() + kFirstPacket);
        m_input[4] |= 0x80;
        m_read = 0;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(m_decoder.get())) {
            logLine("ogg: libFLAC refused the STREAMINFO block");
            m_decoder.reset();
            return false;
        }
        return true;
    }

    bool headerSkipped(std::size_t index) override { return index > 0; }

    int decode(ogg_packet& packet) override {
        if (!m_decoder) {
            return 0;
        }
        m_input.assign(packet.packet, packet.packet + packet.bytes);
        m_read = 0;
        m_pcm.clear();
        m_frames = 0;
        FLAC__stream_decoder_process_single(m_decoder.get());
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_decoder.get());
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) {
            // A damaged frame wanted more than its packet: the next packet starts afresh.
            FLAC__stream_decoder_flush(m_decoder.get());
        }
        m_input.clear();  // what a frame left is no start of the next
        m_read = 0;
        return m_frames;
    }

    const float* pcm() const override { return m_pcm.data(); }
    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }

private:
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                              size_t* bytes, void* self) {
        auto& codec = *static_cast<FlacCodec*>(self);
        const std::size_t n = std::min(*bytes, codec.m_input.size() - codec.m_read);
        if (n == 0) {
            // Never "continue" with nothing: libFLAC would ask again at once, for ever.
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        std::memcpy(buffer, codec.m_input.data() + codec.m_read, n);
        codec.m_read += n;
        if (codec.m_read == codec.m_input.size()) {
            codec.m_input.clear();
            codec.m_read = 0;
        }
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* self) {
        auto& codec = *static_cast<FlacCodec*>(self);
        const auto channels = static_cast<int>(frame->header.channels);
        const int bits = frame->header.bits_per_sample > 0
                             ? static_cast<int>(frame->header.bits_per_sample)
                             : codec.m_bits;
        if (channels != codec.m_channels || bits < 4 || bits > 32) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;  // not this stream's shape
        }
        const auto frames = static_cast<int>(frame->header.blocksize);
        // Full scale of a `bits`-bit sample is 2^(bits-1).
        const float scale = 1.0f / static_cast<float>(std::int64_t{1} << (bits - 1));
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                codec.m_pcm.push_back(static_cast<float>(buffer[c][i]) * scale);
            }
        }
        codec.m_frames += frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
        // A damaged frame is skipped; libFLAC finds the next one by itself.
    }

    std::unique_ptr<FLAC__StreamDecoder, FlacDeleter> m_decoder;
    std::size_t m_headers = 0;  // header packets after the first; 0 = not said
    int m_rate = 0;
    int m_channels = 0;
    int m_bits = 0;
    std::vector<std::uint8_t> m_input;  // what libFLAC is to read next
    std::size_t m_read = 0;             // of m_input
    std::vector<float> m_pcm;
    int m_frames = 0;
};

}  // namespace

std::unique_ptr<OggCodec> makeFlacCodec() {
    return std::make_unique<FlacCodec>();
}

}  // namespace velora::audio
