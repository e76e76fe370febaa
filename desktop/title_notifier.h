#pragma once
// A desktop notification when a title is heard: the title, the station and the cover,
// through the desktop's notification service on the session bus. One notification per
// title: it waits up to a second for the title's cover and goes with it, or without it
// when none comes by then; a cover found later is not told again. When titles race,
// notifications come at most one every few seconds, each with the newest title then.
// Each notification replaces the one before, so the desktop shows one, never a stack.
// Without a bus or a notification service nothing is sent.
//
// Thread: main thread only.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "desktop/now_playing.h"

namespace velora::desktop {

class TitleNotifier final : public QObject {
    Q_OBJECT
public:
    TitleNotifier(NowPlaying& now, QDBusConnection bus);

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    // How long a heard title waits for its cover before it is told without one.
    static constexpr int kCoverWaitMs = 1000;
    // The shortest time between two notifications.
    static constexpr int kMinGapMs = 3000;

    // The notification the desktop shows now (its id), 0 before the first.
    uint shownId() const { return m_id; }

private:
    void nowPlayingChanged();
    void due();
    void send();
    bool serviceThere() const;

    NowPlaying& m_now;
    QDBusConnection m_bus;
    uint m_id = 0;
    QString m_told;            // the title last notified
    QString m_pending;         // a heard title waiting for its cover or its turn
    QElapsedTimer m_heard;     // since the pending title was heard
    QElapsedTimer m_lastSent;  // invalid before the first notification
    QTimer m_due;              // when the pending title is told
    bool m_waiting = false;    // a notification is on its way: the next waits for its id
};

}  // namespace velora::desktop
