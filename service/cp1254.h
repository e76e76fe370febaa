#pragma once
// The single-byte Turkish code page the system's text lives in. Every byte value maps
// to one character and back, so text round-trips exactly between bytes and QString
// (the seven bytes the code page leaves undefined map to the C1 controls of the same
// value).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace velora::service::cp1254 {

QChar toUnicode(unsigned char byte);
QString decode(QByteArrayView bytes);
// Text from a server that may pass UTF-8 through: bytes that are valid UTF-8 and hold at
// least one multi-byte sequence are read as UTF-8, anything else as the code page (plain
// ASCII reads the same either way).
QString decodeUtf8OrCodePage(QByteArrayView bytes);
// What a character the code page lacks becomes: a similar character where one is known
// (a letter without its accent, a plain dash or quote), else "?"; or always "?".
enum class Missing { LookAlike, QuestionMark };
QByteArray encode(QStringView text, Missing missing = Missing::LookAlike);

}  // namespace velora::service::cp1254
