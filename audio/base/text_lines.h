#pragma once
// Line-by-line reading of the small texts servers send (playlists): lines end at CR, LF
// or both, and each is handed on without the white space around it.

#include <cctype>
#include <string_view>

namespace velora::audio {

inline std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// `text` without a UTF-8 byte order mark at its front: editors on some systems write one
// before "#EXTM3U" or before a bare address, and it is no part of the first line.
inline std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

// Calls f(line) for every line of `text`, trimmed, the byte order mark left out.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    text = withoutByteOrderMark(text);
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        f(trimSpace(text.substr(0, end)));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace velora::audio
