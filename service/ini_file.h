#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace velora::service {

// Reads one value from an INI file: the first "key=value" line under the first
// "[section]" line whose names match regardless of case. Blanks around names and the
// value are dropped, and so are quotes around the whole value. nullopt when the file,
// the section or the key is missing.
std::optional<QByteArray> readIniValue(const QString& path, const QByteArray& section,
                                       const QByteArray& key);

// The settings file: "ayar.ini" beside the executable. When the executable lies in a
// system folder (under /usr or /opt, where a package or an installation puts it) and no
// such file is there, "ayar.ini" in `userConfigFolder` instead (empty: none). The program
// only ever reads it.
QString settingsFilePath(const QString& executablePath, const QString& userConfigFolder);

// The start station index kept in the settings file ([ayar] ayar1); 0 when anything is
// missing or the value is not an integer.
int32_t readSavedStationIndex(const QString& executablePath,
                              const QString& userConfigFolder = QString());

}  // namespace velora::service
