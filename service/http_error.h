#pragma once

#include <QString>
#include <optional>

#include "service/text_error.h"

namespace velora::service {

enum class SocketError;

// A failed request. text() is what the listener sees in the error box: the status line
// of a refused response, "Socket Error # <n>" CR LF <description> for a network failure,
// or a plain sentence for a response the client will not read. socketError() names the
// network failure, when it was one.
class HttpError : public TextError {
public:
    explicit HttpError(const QString& text, std::optional<SocketError> socketError = {})
        : TextError(text), m_socketError(socketError) {}
    std::optional<SocketError> socketError() const { return m_socketError; }

private:
    std::optional<SocketError> m_socketError;
};

// The network failures the client reports, each shown with its fixed number (the same
// on every platform).
enum class SocketError {
    HostNotFound = 11001,
    ConnectionRefused = 10061,
    TimedOut = 10060,
    ConnectionReset = 10054,
    ConnectionAborted = 10053,
    NetworkUnreachable = 10051,
    HostUnreachable = 10065,
};

[[noreturn]] void throwSocketError(SocketError error);

}  // namespace velora::service
