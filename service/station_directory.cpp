/*
 * Turns the directory service's answer into lines and stations. normaliseDirectoryAnswer bounds
 * the body, decodes it as UTF-8, re-encodes it in code page 1254 and makes every line break CR LF.
 * StationDirectory then splits that text into byte lines and decodes a line only when it is read.
 * Stations are read as runs of eight lines, by index.
 */
#include "service/station_directory.h"

#include <algorithm>

#include "service/cp1254.h"
#include "service/text_rules.h"

namespace velora::service {

QString decodeServiceUtf8(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    auto trail = [&](qsizetype i) {
        // The bound is checked first, so a sequence cut off at the end fails and the whole text
        // becomes empty.
        return i < n && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    };
    for (qsizetype i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
        } else if ((b & 0xF8) == 0xF0) {
            // Four bytes: a character beyond the 16-bit range (an emoji). The code page
            // lacks every such character, so it reads as one character that becomes "?".
            if (!trail(i + 1) || !trail(i + 2) || !trail(i + 3)) {
                return {};
            }
            out.append(QChar(QChar::ReplacementCharacter));
            i += 4;
        } else if (b & 0x20) {
            if (!trail(i + 1) || !trail(i + 2)) {
                return {};
            }
            const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
            out.append(QChar(
                static_cast<char16_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F))));
            i += 3;
        } else {
            if (!trail(i + 1)) {
                return {};
            }
            const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            // Two bytes: C3 A7 gives (3 << 6) | 0x27 = 0xE7.
            out.append(QChar(static_cast<char16_t>(((b & 0x1F) << 6) | (b1 & 0x3F))));
            i += 2;
        }
    }
    return out;
}

namespace {

// The part of an answer a directory can hold: at most kMaxDirectoryBytes and no more
// line breaks than StationDirectory keeps lines, cut after a line break (never inside
// a character).
QByteArrayView readablePart(const QByteArray& body) {
    const QByteArrayView bounded =
        QByteArrayView(body).first(std::min(body.size(), kMaxDirectoryBytes));
    qsizetype breaks = 0;
    qsizetype lastBreak = -1;
    for (qsizetype i = 0; i < bounded.size(); ++i) {
        const char c = bounded[i];
        if (c == '\n' || c == '\r') {
            lastBreak = i;
            // CR LF is one break.
            if ((c == '\n' || i + 1 == bounded.size() || bounded[i + 1] != '\n') &&
                ++breaks == StationDirectory::kMaxLines) {
                break;
            }
        }
    }
    // When a bound cut the body, everything after the last break goes, so no partial line is kept.
    // With no break at all lastBreak is -1 and the part is empty.
    return bounded.size() < body.size() || breaks == StationDirectory::kMaxLines
               ? bounded.first(lastBreak + 1)
               : bounded;
}

}  // namespace

QByteArray normaliseDirectoryAnswer(const QByteArray& body) {
    // CR LF becomes "__" before the lone CR and LF do, so it stays one break. The last step turns
    // every "__" into CR LF, including any the service sent itself.
    QByteArray text = ReplaceAll(readablePart(body).toByteArray(), "\r\n", "__");
    text = cp1254::encode(decodeServiceUtf8(text));
    text = ReplaceAll(text, "\r", "__");
    text = ReplaceAll(text, "\n", "__");
    return ReplaceAll(text, "__", "\r\n");
}

StationDirectory::StationDirectory(const QByteArray& text) {
    qsizetype from = 0;
    // A final CR LF leaves from at the end, so no empty last line is added; empty text gives no
    // lines.
    while (from < text.size() && m_lines.size() < kMaxLines) {
        const qsizetype at = text.indexOf("\r\n", from);
        if (at < 0) {
            m_lines.append(text.mid(from));
            break;
        }
        m_lines.append(text.mid(from, at - from));
        from = at + 2;
    }
}

QString StationDirectory::line(qsizetype index) const {
    if (index < 0 || index >= m_lines.size()) {
        return {};
    }
    return cp1254::decode(QByteArrayView(m_lines[index])
                              .first(qMin<qsizetype>(m_lines[index].size(), kMaxLineLength)));
}

StationRecord StationDirectory::station(int index) const {
    return {field(index, 1), field(index, 2), field(index, 3), field(index, 4),
            field(index, 5), field(index, 6), field(index, 7)};
}

void StationDirectory::removeFirstLine() {
    if (!m_lines.isEmpty()) {
        m_lines.removeFirst();
    }
}

QString StationDirectory::text() const {
    QString out;
    // No CR LF follows the last line, and an empty directory gives empty text.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (i > 0) {
            out += QStringLiteral("\r\n");
        }
        out += cp1254::decode(m_lines[i]);
    }
    return out;
}

}  // namespace velora::service
