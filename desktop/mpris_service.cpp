/*
 * Exports both adaptors on one object at kPath, then takes a bus name, then turns NowPlaying's
 * change signals into PropertiesChanged signals for the player interface. Each failure returns
 * before any connection is made, so nothing is announced without a name. The destructor undoes
 * registration only when a name was taken.
 */
#include "desktop/mpris_service.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include "desktop/log.h"
#include "desktop/mpris_adaptors.h"

namespace velora::desktop {

namespace {
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
}  // namespace

MprisService::MprisService(NowPlaying& now, QDBusConnection bus, const QString& desktopEntry)
    : m_now(now), m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        qCInfo(lcDesktop) << "no session bus: media controls unavailable";
        return;
    }
    // Created as children of this before registerObject, which exports only adaptors that already
    // exist; they are deleted along with this object.
    new MprisRootAdaptor(this, now, desktopEntry);
    new MprisPlayerAdaptor(this, now);
    if (!m_bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcDesktop) << "media controls not registered:" << m_bus.lastError().message();
        return;
    }
    // A second player under another program name takes a name of its own.
    for (const QString& name : {kBusName, instanceBusName(QCoreApplication::applicationPid())}) {
        // The first name the bus accepts is kept; for process 4242 the second candidate is
        // kBusName followed by ".instance4242".
        if (m_bus.registerService(name)) {
            m_busName = name;
            break;
        }
    }
    if (m_busName.isEmpty()) {
        qCWarning(lcDesktop) << "media controls have no bus name:" << m_bus.lastError().message();
        // Leaves no nameless object on the connection; m_busName stays empty, so the destructor
        // does nothing.
        m_bus.unregisterObject(kPath);
        return;
    }
    qCInfo(lcDesktop) << "media controls on the session bus as" << m_busName;
    connect(&now, &NowPlaying::playingChanged, this, [this] {
        // CanPause is sent with the status because canPause() reads playing().
        announce(kPlayer, {{QStringLiteral("PlaybackStatus"), mprisPlaybackStatus(m_now)},
                           {QStringLiteral("CanPause"), m_now.playing()}});
    });
    connect(&now, &NowPlaying::seekableChanged, this, [this] {
        announce(kPlayer, {{QStringLiteral("CanSeek"), m_now.seekable()}});
    });
    connect(&now, &NowPlaying::metadataChanged, this, [this] {
        // Built once, both logged and sent, so the log shows exactly what the desktop receives.
        const QVariantMap metadata = mprisMetadata(m_now);
        qCInfo(lcDesktop).noquote()
            << "now playing:" << metadata.value(QStringLiteral("xesam:album")).toString() << "|"
            << metadata.value(QStringLiteral("xesam:artist")).toStringList().join(", ") << "|"
            << metadata.value(QStringLiteral("xesam:title")).toString() << "|"
            << metadata.value(QStringLiteral("mpris:artUrl")).toString();
        announce(kPlayer, {{QStringLiteral("Metadata"), metadata}});
    });
    connect(&now, &NowPlaying::stationCountChanged, this, [this] {
        const bool elsewhere = m_now.stationCount() > 1;
        announce(kPlayer, {{QStringLiteral("CanGoNext"), elsewhere},
                           {QStringLiteral("CanGoPrevious"), elsewhere}});
    });
    connect(&now, &NowPlaying::volumeChanged, this, [this] {
        // Percent turned into 0..1, the same scale as MprisPlayerAdaptor::volume.
        announce(kPlayer, {{QStringLiteral("Volume"), m_now.volume() / 100.0}});
    });
}

QString MprisService::instanceBusName(qint64 pid) {
    return kBusName + QStringLiteral(".instance%1").arg(pid);
}

MprisService::~MprisService() {
    if (!m_busName.isEmpty()) {
        m_bus.unregisterService(m_busName);
        m_bus.unregisterObject(kPath);
    }
}

void MprisService::announce(const QString& interface, const QVariantMap& changed) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments of the standard properties signal: the interface, the changed values and an
    // empty list of invalidated names.
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

}  // namespace velora::desktop
