/*
 * Turns title changes of a NowPlaying into desktop notifications over D-Bus. Each metadataChanged
 * re-schedules the pending title on a single-shot timer. When the timer fires, due sends only if
 * that title is still shown and no earlier Notify call awaits its reply. send calls Notify
 * asynchronously with the last returned id, so the new notification replaces the old one. Its
 * reply stores the new id and re-runs scheduling for any title that came due meanwhile.
 */
#include "desktop/title_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <algorithm>

#include "desktop/log.h"

namespace velora::desktop {

TitleNotifier::TitleNotifier(NowPlaying& now, QDBusConnection bus)
    : m_now(now), m_bus(std::move(bus)) {
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &TitleNotifier::due);
    connect(&now, &NowPlaying::metadataChanged, this, &TitleNotifier::nowPlayingChanged);
}

bool TitleNotifier::serviceThere() const {
    if (!m_bus.isConnected() || m_bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> running = m_bus.interface()->isServiceRegistered(kService);
    if (running.isValid() && running.value()) {
        return true;
    }
    // A service the bus starts on the first call.
    const QDBusReply<QStringList> startable = m_bus.interface()->activatableServiceNames();
    // A service that is neither running nor activatable means send skips the call.
    return startable.isValid() && startable.value().contains(kService);
}

void TitleNotifier::nowPlayingChanged() {
    // title() gives the problem text while one is set, so that text is scheduled like a heard
    // title.
    const QString& title = m_now.title();
    // Only a heard title is told, and once.
    if (title.isEmpty() || title == m_told) {
        m_pending.clear();
        m_due.stop();
        return;
    }
    if (title != m_pending) {
        m_pending = title;
        // The clock restarts only for a new title, so later changes, such as its cover arriving,
        // do not lengthen its cover wait.
        m_heard.start();
    }
    // Told when its cover is there or its wait is over, and never sooner than the gap
    // after the one before.
    const qint64 coverWait =
        m_now.coverFile().isEmpty() ? std::max<qint64>(0, kCoverWaitMs - m_heard.elapsed()) : 0;
    const qint64 gap =
        m_lastSent.isValid() ? std::max<qint64>(0, kMinGapMs - m_lastSent.elapsed()) : 0;
    m_due.start(static_cast<int>(std::max(coverWait, gap)));
}

void TitleNotifier::due() {
    if (m_pending.isEmpty() || m_pending != m_now.title()) {
        return;
    }
    if (m_waiting) {
        // The timer is not restarted here; the reply handler below picks the pending title up
        // again.
        return;  // told once the one on its way has its id
    }
    send();
}

void TitleNotifier::send() {
    // The title counts as told, and the gap starts, even when no service is there, so it is not
    // retried.
    m_told = m_pending;
    m_pending.clear();
    m_lastSent.start();
    if (!serviceThere()) {
        return;
    }
    const QString cover = m_now.coverFile();
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(VELORA_APP_ID)},
                      {QStringLiteral("category"), QStringLiteral("x-velora.title")},
                      {QStringLiteral("transient"), true}};
    if (!cover.isEmpty()) {
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(cover).toString());
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    // Notify takes the app name, the id to replace (0 asks for a new one), the icon, summary,
    // body, actions, hints and an expiry of -1 (the server's default).
    call << QStringLiteral("Diraz Velora") << m_id << QStringLiteral(VELORA_APP_ID) << m_told
         << m_now.station() << QStringList() << hints << -1;
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        m_waiting = false;
        if (reply.isError()) {
            qCInfo(lcDesktop) << "notification not shown:" << reply.error().message();
        } else {
            m_id = reply.value();
            qCInfo(lcDesktop).noquote()
                << "notified:" << m_told << "|" << m_now.station() << "| id" << m_id;
        }
        if (!m_pending.isEmpty() && !m_due.isActive()) {
            nowPlayingChanged();  // a title came due while this one was on its way
        }
    });
}

}  // namespace velora::desktop
