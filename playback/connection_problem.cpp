/*
 * Turns an engine error, together with the connection texts a failed stream creation returned,
 * into a ConnectionProblem, and that problem into the text the media controls show. Only a format
 * error looks at the texts: the first Content-Type line decides whether the address served an HTML
 * or XHTML page instead of a stream. The texts are walked as NUL-separated lines up to the first
 * empty one.
 */
#include "playback/connection_problem.h"

#include <cstring>
#include <string_view>

namespace velora::playback {

namespace {

// Only `text` is lowered, and only ASCII A–Z (+32), so `prefix` must already be lowercase:
// "Content-Type:" matches "content-type:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool announcesWebPage(const char* texts) {
    if (texts == nullptr) {
        return false;
    }
    // Each step jumps past the line and its NUL, and the loop stops at the empty line that ends
    // the block.
    for (const char* line = texts; *line != '\0'; line += std::strlen(line) + 1) {
        std::string_view text(line);
        if (startsWithNoCase(text, "content-type:")) {
            // 13 is the length of "content-type:".
            text.remove_prefix(13);
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
                text.remove_prefix(1);
            }
            // A prefix test, so "text/html; charset=utf-8" counts. Only the first Content-Type
            // line is judged; any later ones are never read.
            return startsWithNoCase(text, "text/html") ||
                   startsWithNoCase(text, "application/xhtml");
        }
    }
    return false;
}

}  // namespace

ConnectionProblem connectionProblem(audio::Error error, const char* texts) {
    switch (error) {
        case audio::Error::Connect:
        case audio::Error::Timeout:
            return ConnectionProblem::Unreachable;
        case audio::Error::Refused:
            return ConnectionProblem::Refused;
        case audio::Error::Format:
            return announcesWebPage(texts) ? ConnectionProblem::WebPage : ConnectionProblem::Format;
        // Every other error, including a stream that broke off, has no reason to show.
        default:
            return ConnectionProblem::Unknown;
    }
}

QString connectionProblemText(ConnectionProblem problem) {
    const QString base = QStringLiteral("Bağlantı Yok");
    switch (problem) {
        case ConnectionProblem::Unreachable:
            return base + QStringLiteral(": sunucuya ulaşılamıyor");
        case ConnectionProblem::Refused:
            return base + QStringLiteral(": sunucu yayını vermiyor");
        case ConnectionProblem::WebPage:
            return base + QStringLiteral(": adres bir web sayfası, yayın değil");
        case ConnectionProblem::Format:
            return base + QStringLiteral(": bu yayın biçimi çalınamıyor");
        // Unknown falls through to the bare prefix with no reason appended.
        case ConnectionProblem::Unknown:
            break;
    }
    return base;
}

}  // namespace velora::playback
