/*
 * Byte-level text helpers: trimming by character code, literal replacement, the system's integer
 * reading and form escaping of query values.
 */
#include "service/text_rules.h"

#include <cstring>

namespace velora::service {
namespace {

// `text` without its leading and trailing elements of code 32 or less.
template <typename View, typename Code>
View trimmedView(View text, Code code) {
    // All-blank text ends with begin equal to end and gives an empty view.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && code(text[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && code(text[end - 1]) <= 32) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

}  // namespace

QString trimmedText(QStringView text) {
    // A code unit above 32, such as U+00A0, is kept.
    return trimmedView(text, [](QChar c) { return c.unicode(); }).toString();
}

QByteArray trimmedBytes(QByteArrayView text) {
    return trimmedView(text, [](char c) { return static_cast<unsigned char>(c); }).toByteArray();
}

QByteArray ReplaceAll(const QByteArray& source, const QByteArray& find,
                      const QByteArray& replacement) {
    // An empty find would match at from every time without advancing, so the loop would never end.
    if (find.isEmpty()) {
        return source;
    }
    QByteArray result;
    qsizetype from = 0;
    for (;;) {
        qsizetype at = source.indexOf(find, from);
        if (at < 0) {
            result.append(source.constData() + from, source.size() - from);
            return result;
        }
        result.append(source.constData() + from, at - from);
        result.append(replacement);
        // Resuming past the match keeps matches from overlapping: ReplaceAll("aaa", "aa", "b")
        // gives "ba".
        from = at + find.size();
    }
}

int32_t readInteger(QByteArrayView text, int32_t fallback) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only blanks and tabs may lead. A trailing blank counts as an invalid digit and gives
    // fallback.
    while (i < n && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Nothing after the sign or prefix, as in "-" or "0x", gives fallback.
    if (i >= n) {
        return fallback;
    }
    uint64_t value = 0;
    // Decimal reaches 2147483648 only with a minus sign. The check after each digit keeps value
    // far inside 64 bits.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return fallback;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > limit) {
            return fallback;
        }
    }
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) {
        // Negation is two's complement on 32 bits: "-2147483648" gives 0x80000000, and "-$1" gives
        // -1.
        bits = 0u - bits;
    }
    return static_cast<int32_t>(bits);
}

QByteArray UrlFormEncode(QByteArrayView bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr char kKept[] = "!$'()*-.@_";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0) {
            break;
        }
        // The NUL check above matters here too, because strchr would find the terminator for a
        // byte of 0.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            std::strchr(kKept, b) != nullptr) {
            out.append(ch);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            // Byte 0xE7 becomes "%E7".
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 0x0F]);
        }
    }
    return out;
}

}  // namespace velora::service
