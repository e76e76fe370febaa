/*
 * Turns a SocketError into the HttpError the listener sees, carrying its text and its code
 * together.
 */
#include "service/http_error.h"

namespace velora::service {

// The text is the enum's fixed number, CR LF, then the description: ConnectionRefused gives
// "Socket Error # 10061", CR LF, "Connection refused.". The code travels in the error for callers
// that test socketError().
void throwSocketError(SocketError error) {
    const char* description = "";
    switch (error) {
        case SocketError::HostNotFound:
            description = "Host not found.";
            break;
        case SocketError::ConnectionRefused:
            description = "Connection refused.";
            break;
        case SocketError::TimedOut:
            description = "Connection timed out.";
            break;
        case SocketError::ConnectionReset:
            description = "Connection reset by peer.";
            break;
        case SocketError::ConnectionAborted:
            description = "Software caused connection abort.";
            break;
        case SocketError::NetworkUnreachable:
            description = "Network is unreachable.";
            break;
        case SocketError::HostUnreachable:
            description = "No route to host.";
            break;
    }
    throw HttpError(QStringLiteral("Socket Error # %1\r\n%2")
                        .arg(static_cast<int>(error))
                        .arg(QLatin1String(description)),
                    error);
}

}  // namespace velora::service
