/*
 * Scans HTML text tag by tag for <img> elements and reads the pixel width and height their style
 * attribute declares. cssImageSizes walks each '<', parsing the tag name and its attributes, whose
 * values decodeEntities unescapes; comments and the contents of script and style elements are
 * jumped over. For each img tag, cssPixels turns the width and height declarations into numbers.
 */
#include "ui/css_image_sizes.h"

#include <QHash>

namespace velora::ui {
namespace {

QString decodeEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), u'&'},   {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},    {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''}, {QStringLiteral("nbsp"), QChar(0xA0)}};
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        // An '&' counts as an entity only with a ';' at most ten characters on; otherwise the '&'
        // is copied and the scan moves one character on.
        if (text.at(i) != QLatin1Char('&') || semicolon < 0 || semicolon - i > 10) {
            out += text.at(i++);
            continue;
        }
        const QString entity = text.mid(i + 1, semicolon - i - 1);
        bool ok = false;
        char32_t code = 0;
        if (entity.startsWith(QLatin1String("#x")) || entity.startsWith(QLatin1String("#X"))) {
            code = entity.mid(2).toUInt(&ok, 16);
        } else if (entity.startsWith(QLatin1Char('#'))) {
            code = entity.mid(1).toUInt(&ok, 10);
        }
        // Numeric references must name a code point from 1 to 0x10FFFF, e.g. "&#x41;" gives 'A';
        // anything else not in the named table, such as "&#0;" or "&foo;", is kept verbatim,
        // semicolon included.
        if (ok && code > 0 && code <= 0x10FFFF) {
            out += QString::fromUcs4(&code, 1);
        } else if (named.contains(entity)) {
            out += named.value(entity);
        } else {
            out += text.mid(i, semicolon - i + 1);
        }
        i = semicolon + 1;
    }
    return out;
}

// A CSS length in pixels; 0 for "auto", percentages and anything else.
double cssPixels(QString value) {
    // Only a "px" value or a bare "0" is parsed: "12.5px" gives 12.5, while "50%", "2em" and
    // "auto" give 0, as do results outside (0, 100000).
    value = value.trimmed().toLower();
    if (value.endsWith(QLatin1String("px"))) {
        value.chop(2);
    } else if (value != QLatin1String("0")) {
        return 0;
    }
    bool ok = false;
    const double px = value.trimmed().toDouble(&ok);
    return ok && px > 0 && px < 100000 ? px : 0;
}

}  // namespace

QList<CssImageSize> cssImageSizes(const QString& html) {
    QList<CssImageSize> images;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while ((i = html.indexOf(QLatin1Char('<'), i)) >= 0) {
        // A comment is skipped whole, to the end of the text if it is never closed.
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype p = i + 1;
        // The tag name is the run of letters and digits after '<', so a closing tag such as
        // "</img>" yields an empty name and is never taken for an img.
        while (p < n && html.at(p).isLetterOrNumber()) {
            ++p;
        }
        const QString tag = html.mid(i + 1, p - i - 1).toLower();
        // Attributes up to the closing '>', quoted values may hold '>'.
        QHash<QString, QString> attributes;
        while (p < n && html.at(p) != QLatin1Char('>')) {
            if (html.at(p).isSpace() || html.at(p) == QLatin1Char('/')) {
                ++p;
                continue;
            }
            const qsizetype nameStart = p;
            while (p < n && !html.at(p).isSpace() && html.at(p) != QLatin1Char('=') &&
                   html.at(p) != QLatin1Char('>')) {
                ++p;
            }
            const QString name = html.mid(nameStart, p - nameStart).toLower();
            while (p < n && html.at(p).isSpace()) {
                ++p;
            }
            QString value;
            if (p < n && html.at(p) == QLatin1Char('=')) {
                ++p;
                while (p < n && html.at(p).isSpace()) {
                    ++p;
                }
                if (p < n && (html.at(p) == QLatin1Char('"') || html.at(p) == QLatin1Char('\''))) {
                    const QChar quote = html.at(p);
                    qsizetype end = html.indexOf(quote, p + 1);
                    // An unclosed quote runs the value to the end of the text.
                    end = end < 0 ? n : end;
                    value = html.mid(p + 1, end - p - 1);
                    p = end + 1;
                } else {
                    const qsizetype start = p;
                    while (p < n && !html.at(p).isSpace() && html.at(p) != QLatin1Char('>')) {
                        ++p;
                    }
                    value = html.mid(start, p - start);
                }
            }
            // Of repeated attributes the first is kept; an attribute without '=' is stored with an
            // empty value.
            if (!name.isEmpty() && !attributes.contains(name)) {
                attributes.insert(name, decodeEntities(value));
            }
        }
        i = p;
        if (tag == QLatin1String("script") || tag == QLatin1String("style")) {
            // The body of a script or style element is skipped up to its closing tag, found
            // without regard to case, or to the end of the text.
            const qsizetype end = html.indexOf(QLatin1String("</") + tag, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
            continue;
        }
        if (tag != QLatin1String("img")) {
            continue;
        }
        CssImageSize image{attributes.value(QStringLiteral("src"))};
        const QStringList declarations =
            attributes.value(QStringLiteral("style")).split(QLatin1Char(';'));
        for (const QString& declaration : declarations) {
            const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
            const QString property = declaration.left(colon).trimmed().toLower();
            const QString value = declaration.mid(colon + 1);
            // Declarations without a colon are skipped; a property given twice takes its last
            // value, e.g. "width:10px;width:20px" gives 20.
            if (colon < 0) {
                continue;
            }
            if (property == QLatin1String("width")) {
                image.width = cssPixels(value);
            } else if (property == QLatin1String("height")) {
                image.height = cssPixels(value);
            }
        }
        images.append(image);
    }
    return images;
}

}  // namespace velora::ui
