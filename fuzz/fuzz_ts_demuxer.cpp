// The MPEG-TS demuxer over any bytes, fed in three pieces, with the ID3 reader over every
// metadata tag it finds: what it passes on stays inside the packets it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/format/id3_frames.h"
#include "audio/format/ts_demuxer.h"

using namespace velora::audio;

namespace {

struct CheckingSink final : TsDemuxer::Sink {
    void onAudio(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > TsDemuxer::kPacket) {
            std::abort();  // audio is passed on packet by packet
        }
        audio += bytes.size();
    }
    void onId3(std::span<const std::uint8_t> tag) override {
        if (tag.size() > TsDemuxer::kMaxId3Pes) {
            std::abort();
        }
        if (const auto text = id3TitleText(tag); text && text->size() > 3 * kMaxId3Title) {
            std::abort();
        }
    }
    std::size_t audio = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CheckingSink sink;
    TsDemuxer demuxer;
    const std::size_t third = size / 3;
    demuxer.feed(bytes.first(third), sink);
    demuxer.feed(bytes.subspan(third, third), sink);
    demuxer.feed(bytes.subspan(2 * third), sink);
    demuxer.flush(sink);
    if (sink.audio > size) {
        std::abort();
    }
    TsDemuxer::looksLikeTs(bytes);
    return 0;
}
