/*
 * Finds a running player on the session bus and calls its MPRIS Raise method. It returns true only
 * when the call is answered with a reply.
 */
#include "desktop/raise_running.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "desktop/log.h"
#include "desktop/mpris_service.h"

namespace velora::desktop {

bool raiseRunningPlayer(QDBusConnection bus, qint64 pid) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    // The running player took the common name, or its own while another player had that.
    QStringList names{MprisService::kBusName};
    // A known pid tries that process's own name first, then the common name.
    if (pid > 0) {
        names.prepend(MprisService::instanceBusName(pid));
    }
    for (const QString& name : names) {
        const QDBusReply<uint> owner = bus.interface()->servicePid(name);
        // With a pid, a name held by another process is skipped. With pid 0, the first name whose
        // owner can be read is taken.
        if (!owner.isValid() || (pid > 0 && owner.value() != pid)) {
            continue;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(
            name, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
        const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        qCInfo(lcDesktop).noquote()
            << "asked" << name << "to raise its window:"
            << (answer.type() == QDBusMessage::ReplyMessage ? "done" : answer.errorMessage());
        // The first matching name decides the result; a failed Raise does not go on to the next
        // name.
        return answer.type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

}  // namespace velora::desktop
