/*
 * Measures a feed body's nesting depth, attributes per element and total count of elements and
 * attributes in one linear pass over the bytes, before any DOM is built. feedBeyondBounds converts
 * UTF-16 and UTF-32 bodies to UTF-8, then runs a Scan, which jumps from one '<' to the next and
 * dispatches on the kind of markup; only start tags are counted. Newlines are counted up to the
 * cursor as it moves, so the first bound exceeded is reported with its line.
 */
#include "guide/feed_bounds.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringView>

namespace velora::guide {
namespace {

// One pass over the markup of an ASCII-compatible body.
class Scan {
public:
    Scan(QByteArrayView text, const FeedBounds& bounds) : m_text(text), m_bounds(bounds) {}

    std::optional<QString> run() {
        while (m_at < m_text.size()) {
            const qsizetype open = m_text.indexOf('<', m_at);
            if (open < 0) {
                break;
            }
            countLines(open);
            m_at = open;
            if (const std::optional<QString> beyond = markup()) {
                return beyond;
            }
        }
        return std::nullopt;
    }

private:
    bool startsWith(QByteArrayView prefix) const { return m_text.sliced(m_at).startsWith(prefix); }

    // Moves past the next `end` (or to the end of the text).
    void skipPast(QByteArrayView end) {
        const qsizetype found = m_text.indexOf(end, m_at);
        // An unterminated comment, CDATA section or instruction moves the cursor to the end of the
        // text, which ends run's loop.
        const qsizetype next = found < 0 ? m_text.size() : found + end.size();
        countLines(next);
        m_at = next;
    }

    // m_counted records how far newlines have been counted, so each byte is counted at most once
    // however the calls overlap.
    void countLines(qsizetype upTo) {
        for (qsizetype i = m_counted; i < upTo; ++i) {
            m_line += m_text[i] == '\n';
        }
        m_counted = std::max(m_counted, upTo);
    }

    QString beyond(const QString& what) const {
        return QStringLiteral("%1\r\nLine: %2").arg(what).arg(m_line);
    }

    // The markup that starts at m_at ('<').
    std::optional<QString> markup() {
        if (startsWith("<!--")) {
            skipPast("-->");
        } else if (startsWith("<![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith("<?")) {
            skipPast("?>");
        } else if (startsWith("<!")) {
            declaration();
        } else if (startsWith("</")) {
            skipPast(">");
            // Clamped at zero so that stray end tags cannot lower the depth below the root and buy
            // extra nesting later.
            m_depth = std::max(0, m_depth - 1);
        } else {
            return startTag();
        }
        return std::nullopt;
    }

    // A document type declaration: its internal subset may hold '>' inside brackets.
    void declaration() {
        // Brackets track the internal subset, and quotes hide brackets and '>' inside literals;
        // only a '>' outside both ends the declaration.
        int brackets = 0;
        char quote = 0;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++m_at;
                break;
            }
        }
        countLines(m_at);
    }

    // Counts '=' outside quotes as attributes and keeps the last non-space character before '>' to
    // spot "/>". Example: <a x='1' y="2"/> adds three nodes and no depth.
    std::optional<QString> startTag() {
        int attributes = 0;
        char quote = 0;
        char last = 0;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
                continue;
            }
            if (c == '>') {
                break;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++attributes;
            }
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                last = c;
            }
        }
        countLines(m_at);
        // Steps past '>'; for a tag left open at the end of the text this puts m_at one past the
        // size, which still ends run's loop.
        ++m_at;
        m_nodes += 1 + attributes;
        // Checked in this order, so a tag exceeding several bounds reports its attributes first.
        if (attributes > m_bounds.maxAttributesPerElement) {
            return beyond(QStringLiteral("An element has more than %1 attributes")
                              .arg(m_bounds.maxAttributesPerElement));
        }
        if (m_nodes > m_bounds.maxNodes) {
            return beyond(QStringLiteral("The feed has more than %1 elements and attributes")
                              .arg(m_bounds.maxNodes));
        }
        // The increment only happens for a tag that is not self-closing, because && stops at the
        // first false operand.
        if (last != '/' && ++m_depth > m_bounds.maxDepth) {
            return beyond(
                QStringLiteral("Elements are nested more than %1 deep").arg(m_bounds.maxDepth));
        }
        return std::nullopt;
    }

    QByteArrayView m_text;
    const FeedBounds& m_bounds;
    qsizetype m_at = 0;
    qsizetype m_counted = 0;
    // Starts at 1 so the reported line matches the parser's numbering.
    int m_line = 1;
    int m_depth = 0;
    qsizetype m_nodes = 0;
};

}  // namespace

std::optional<QString> feedBeyondBounds(const QByteArray& body, const FeedBounds& bounds) {
    // The parser reads UTF-16 and UTF-32 by their byte-order mark or by the zero bytes
    // around the first '<'; the scan needs ASCII-compatible bytes.
    const std::optional<QStringConverter::Encoding> wide =
        QStringConverter::encodingForData(body, u'<');
    // A body with no byte-order mark or zero-byte pattern, or one detected as UTF-8, is scanned as
    // it is.
    if (wide && *wide != QStringConverter::Utf8) {
        QStringDecoder decode(*wide);
        // After decoding, every markup character the scan looks for is a single byte again.
        const QByteArray utf8 = QString(decode(body)).toUtf8();
        return Scan(utf8, bounds).run();
    }
    return Scan(body, bounds).run();
}

}  // namespace velora::guide
