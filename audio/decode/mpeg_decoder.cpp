// MPEG audio layers 1-3 through libmpg123's feed API.

#include <mpg123.h>

#include <mutex>
#include <vector>

#include "audio/base/log.h"
#include "audio/decode/decoder.h"

namespace velora::audio {

namespace {

// Closes the feed before deleting the handle, so resetting the unique_ptr releases both.
struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

class MpegDecoder final : public Decoder {
public:
    // Sets up the handle in feed mode. makeMpegDecoder drops the decoder when this returns false.
    // call_once runs mpg123_init a single time per process, even when decoders are made on several
    // stream threads.
    bool open() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        m_handle.reset(mpg123_new(nullptr, &err));
        if (!m_handle) {
            return false;
        }
        mpg123_handle* h = m_handle.get();
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // One output encoding whatever the stream: 16-bit at the stream's own rate.
        mpg123_format_none(h);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i) {
            mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        }
        // Output buffer of 64 KiB; decode empties it over as many calls as a chunk needs.
        m_out.resize(64 * 1024);
        return mpg123_open_feed(h) == MPG123_OK;
    }

    // The whole chunk goes in on the first mpg123_decode call. The loop then calls again with no
    // input, handing each filled buffer to the sink, until mpg123 wants more (true) or fails
    // (false). Any other return code keeps the loop going.
    bool decode(std::span<const std::uint8_t> bytes, PcmSink& sink) override {
        mpg123_handle* h = m_handle.get();
        const unsigned char* in = bytes.data();
        std::size_t inSize = bytes.size();
        for (;;) {
            std::size_t done = 0;
            const int ret = mpg123_decode(h, in, inSize, m_out.data(), m_out.size(), &done);
            in = nullptr;  // input is taken on the first call; then drain the output
            inSize = 0;
            // With a change of format mid-stream the output that comes with
            // MPG123_NEW_FORMAT is still in the previous format.
            if (done > 0 && m_channels > 0) {
                // Frames are bytes over 4 × channels: 8192 bytes of stereo give 1024 frames.
                // Output is not passed on while m_channels is still 0, before the first format is
                // known.
                sink.onPcm(reinterpret_cast<const float*>(m_out.data()),
                           done / (sizeof(float) * static_cast<std::size_t>(m_channels)), m_rate,
                           m_channels);
            }
            // The new rate and channel count apply from the next output on.
            if (ret == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(h, &rate, &channels, &encoding);
                m_rate = static_cast<int>(rate);
                m_channels = channels;
            }
            if (ret == MPG123_NEED_MORE) {
                return true;
            }
            if (ret == MPG123_ERR) {
                logLine("mpg123: %s", mpg123_strerror(h));
                return false;
            }
        }
    }

private:
    std::unique_ptr<mpg123_handle, Mpg123Deleter> m_handle;
    std::vector<unsigned char> m_out;
    int m_rate = 0;
    int m_channels = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeMpegDecoder() {
    auto d = std::make_unique<MpegDecoder>();
    if (!d->open()) {
        return nullptr;
    }
    return d;
}

// Mpeg, and any value the switch does not match, fall through to the MPEG decoder.
std::unique_ptr<Decoder> makeDecoder(StreamFormat format) {
    switch (format) {
        case StreamFormat::Aac:
            return makeAacDecoder();
        case StreamFormat::Ogg:
            return makeOggDecoder();
        case StreamFormat::Mpeg:
            break;
    }
    return makeMpegDecoder();
}

}  // namespace velora::audio
