/*
 * Reads the program's settings. readIniValue scans an INI file line by line, tracks whether the
 * current section header matches, and returns the value of the first matching key.
 * settingsFilePath picks the file, and readSavedStationIndex joins the two and parses the value
 * with readInteger.
 */
#include "service/ini_file.h"

#include <QFile>
#include <QFileInfo>

#include "service/text_rules.h"

namespace velora::service {

std::optional<QByteArray> readIniValue(const QString& path, const QByteArray& section,
                                       const QByteArray& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A settings file is tiny; a huge one is not ours and is not read past 1 MB.
    const QByteArray content = file.read(1024 * 1024);
    bool inSection = false;
    bool seenSection = false;
    for (QByteArray line : content.split('\n')) {
        // Trimming also drops the CR of a CR LF line end, so both line-end styles read alike.
        line = line.trimmed();
        if (line.startsWith('[')) {
            if (seenSection && inSection) {
                return std::nullopt;  // only the first matching section counts
            }
            const qsizetype close = line.indexOf(']');
            // Without a closing bracket the rest of the line is the name ("[ayar" reads as
            // "ayar"). Text after "]" is ignored.
            const QByteArray name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            seenSection = seenSection || inSection;
            continue;
        }
        // Lines before any section are never read, and only ";" starts a comment.
        if (!inSection || line.startsWith(';')) {
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) {
            continue;
        }
        QByteArray value = line.mid(eq + 1).trimmed();
        // Quotes go only when the same kind ends both sides: "'abc'" gives abc, while a lone quote
        // stays.
        if (value.size() >= 2 && ((value.startsWith('"') && value.endsWith('"')) ||
                                  (value.startsWith('\'') && value.endsWith('\'')))) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

QString settingsFilePath(const QString& executablePath, const QString& userConfigFolder) {
    const QString folder = QFileInfo(executablePath).absolutePath();
    const QString beside = folder + QStringLiteral("/ayar.ini");
    const bool systemFolder =
        folder.startsWith(QStringLiteral("/usr/")) || folder.startsWith(QStringLiteral("/opt/"));
    // A file beside the executable wins whenever it exists.
    if (!systemFolder || userConfigFolder.isEmpty() || QFileInfo::exists(beside)) {
        return beside;
    }
    return userConfigFolder + QStringLiteral("/ayar.ini");
}

int32_t readSavedStationIndex(const QString& executablePath, const QString& userConfigFolder) {
    const QString path = settingsFilePath(executablePath, userConfigFolder);
    // A missing value reads as empty bytes, which readInteger turns into 0.
    return readInteger(readIniValue(path, "ayar", "ayar1").value_or(QByteArray()), 0);
}

}  // namespace velora::service
