#pragma once
// A session bus of a test's own (dbus-daemon), so tests never reach the desktop's.

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

namespace velora::test {

// Started with the object, ended with it.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 30000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(kConnection);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    const QString& address() const { return m_address; }
    QDBusConnection connect() const {
        return QDBusConnection::connectToBus(m_address, kConnection);
    }

private:
    static inline const QString kConnection = QStringLiteral("velora-private-bus");
    QProcess m_daemon;
    QString m_address;
};

}  // namespace velora::test
