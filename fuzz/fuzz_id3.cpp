// The ID3 frame reader over any bytes: a title, when there is one, is bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/format/id3_frames.h"

using namespace velora::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Titles are cut to kMaxId3Title bytes of text; artist, separator and ICY framing
    // come on top.
    if (const auto text = id3TitleText({data, size}); text && text->size() > 3 * kMaxId3Title) {
        std::abort();
    }
    return 0;
}
