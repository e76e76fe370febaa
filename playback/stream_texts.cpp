#include "playback/stream_texts.h"

#include <cstring>

#include "audio/stream_engine.h"
#include "service/text_rules.h"

namespace velora::playback {

std::optional<QByteArray> ParseStreamTitle(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const QByteArray t(text);
    const qsizetype p = t.indexOf("StreamTitle=");  // 0-based
    if (p < 0) {
        return std::nullopt;
    }
    const qsizetype q = t.indexOf(';');  // 0-based, -1 when none
    // 1-based p' = p + 1, q' = q + 1: count = q' - p' - 14, from 1-based p' + 13.
    const qsizetype count = (q + 1) - (p + 1) - 14;
    if (count <= 0) {
        return QByteArray();
    }
    return t.mid(p + 13, count);
}

std::optional<QByteArray> metadataTitle(const char* text) {
    if (text != nullptr && text[0] == audio::kTitleTextMark) {
        return QByteArray(text + 1);
    }
    return ParseStreamTitle(text);
}

QList<PlayerStatus> scanIcyHeaders(const char* block) {
    QList<PlayerStatus> reports;
    if (block == nullptr) {
        return reports;
    }
    // Bounded walk: a block is never longer than the engine's header limit.
    for (const char* line = block; *line != '\0'; line += std::strlen(line) + 1) {
        const QByteArray text(line);
        if (text.startsWith("icy-name:")) {
            reports.append({STATUS_STATION_NAME, 0, text.mid(9)});
        } else if (text.startsWith("icy-br:")) {
            reports.append({STATUS_BITRATE, 0, "BitRate: " + text.mid(7)});
        }
    }
    return reports;
}

std::optional<QString> bitRateLabel(const QString& serverText) {
    if (!serverText.startsWith(QStringLiteral("BitRate:"))) {
        return std::nullopt;
    }
    // At most five characters, without blanks and control characters at either end.
    return service::trimmedText(QStringView(serverText).mid(8, 5)) + QStringLiteral(" KBit");
}

}  // namespace velora::playback
