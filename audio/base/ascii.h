#pragma once
// Case-insensitive comparison of protocol text (header names, schemes, status lines):
// ASCII letters only, whatever the locale, and defined for every byte value.

#include <string_view>

namespace velora::audio {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` starts with `prefix`, ASCII letters compared without case.
constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace velora::audio
