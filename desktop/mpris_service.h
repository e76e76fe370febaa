#pragma once
// The player on the session bus as a media player the desktop's now-playing area and
// media keys control. Without a bus, or when registration fails, the program runs on
// without it.
//
// Thread: main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "desktop/now_playing.h"

namespace velora::desktop {

class MprisService final : public QObject {
    Q_OBJECT
public:
    // `desktopEntry`: the launcher's file name less ".desktop".
    MprisService(NowPlaying& now, QDBusConnection bus, const QString& desktopEntry);
    ~MprisService() override;

    // The name a player takes on the bus.
    static inline const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.dirazvelora");
    // The name the player of process `pid` takes while another player holds kBusName.
    static QString instanceBusName(qint64 pid);

    // The bus name taken, empty when the service is not on a bus.
    const QString& busName() const { return m_busName; }

private:
    void announce(const QString& interface, const QVariantMap& changed);

    NowPlaying& m_now;
    QDBusConnection m_bus;
    QString m_busName;
};

}  // namespace velora::desktop
