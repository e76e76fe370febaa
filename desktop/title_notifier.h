#pragma once
// A desktop notification when a title is heard: the title, the station and the cover,
// through the desktop's notification service on the session bus. Each notification
// replaces the one before, so the desktop shows one, never a stack; the cover found
// after its title updates the same notification. Without a bus or a notification
// service nothing is sent.
//
// Thread: main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "desktop/now_playing.h"

namespace velora::desktop {

class TitleNotifier final : public QObject {
    Q_OBJECT
public:
    TitleNotifier(NowPlaying& now, QDBusConnection bus);

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");

    // The notification the desktop shows now (its id), 0 before the first.
    uint shownId() const { return m_id; }

private:
    void nowPlayingChanged();
    void send();
    bool serviceThere() const;

    NowPlaying& m_now;
    QDBusConnection m_bus;
    uint m_id = 0;
    QString m_title;  // the title and the cover last notified
    QString m_cover;
    bool m_waiting = false;  // a notification is on its way: the next waits for its id
    bool m_again = false;    // something changed meanwhile
};

}  // namespace velora::desktop
