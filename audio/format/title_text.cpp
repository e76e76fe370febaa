#include "audio/format/title_text.h"

#include "audio/stream_engine.h"

namespace velora::audio {

std::string_view utf8Prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most) {
        return text;
    }
    // The first byte left out continues a sequence: leave out its start too. A sequence
    // has at most three continuation bytes; a longer run is no UTF-8.
    std::size_t cut = most;
    for (int back = 0;
         back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        cut = most;
    }
    return text.substr(0, cut);
}

std::string withoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            continue;
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string titleText(std::string_view title) {
    const std::string clean = withoutControls(title);
    std::string text(1, kTitleTextMark);
    text += utf8Prefix(clean, kMaxTitleBytes);
    return text;
}

bool blankTitle(std::string_view text) {
    if (!text.empty() && text[0] == kTitleTextMark) {
        return text.size() == 1;
    }
    // As the station runs read ICY text: the title ends two characters before the
    // first ";" of the whole text.
    const std::size_t at = text.find("StreamTitle=");
    const std::size_t end = text.find(';');
    return at == std::string_view::npos || end == std::string_view::npos ||
           end <= at + std::string_view("StreamTitle=''").size();
}

}  // namespace velora::audio
