// Code page 1254 and the query escaping over any bytes. Every byte decodes to one
// character and encodes back to itself; an escaped value holds only its safe characters
// and "%XX", and reads back to the bytes before the first NUL.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "service/cp1254.h"
#include "service/text_rules.h"

using namespace velora;

namespace {

bool safe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!$'()*-.@_+%", c) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = service::cp1254::decode(bytes);
    if (text.size() != bytes.size() || service::cp1254::encode(text) != bytes) {
        std::abort();
    }
    // Any text encodes to one byte per UTF-16 unit, lacking characters included.
    const QString wide = QString::fromUtf8(bytes);
    if (service::cp1254::encode(wide).size() > wide.size()) {
        std::abort();
    }

    const QByteArray escaped = service::UrlFormEncode(bytes);
    for (const char c : escaped) {
        if (c == '\0' || !safe(c)) {
            std::abort();
        }
    }
    QByteArray plus = escaped;
    plus.replace('+', ' ');
    const qsizetype nul = bytes.indexOf('\0');
    if (QByteArray::fromPercentEncoding(plus) != (nul < 0 ? bytes : bytes.left(nul))) {
        std::abort();
    }
    return 0;
}
