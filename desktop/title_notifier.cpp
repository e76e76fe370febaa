#include "desktop/title_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

#include "desktop/log.h"

namespace velora::desktop {

TitleNotifier::TitleNotifier(NowPlaying& now, QDBusConnection bus)
    : m_now(now), m_bus(std::move(bus)) {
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
    return startable.isValid() && startable.value().contains(kService);
}

void TitleNotifier::nowPlayingChanged() {
    const QString& title = m_now.title();
    // Only a heard title is told, once, and again when its cover comes.
    if (title.isEmpty() || (title == m_title && m_now.coverFile() == m_cover)) {
        return;
    }
    if (m_waiting) {
        m_again = true;
        return;
    }
    send();
}

void TitleNotifier::send() {
    if (!serviceThere()) {
        return;
    }
    m_title = m_now.title();
    m_cover = m_now.coverFile();
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(VELORA_APP_ID)},
                      {QStringLiteral("category"), QStringLiteral("x-velora.title")},
                      {QStringLiteral("transient"), true}};
    if (!m_cover.isEmpty()) {
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(m_cover).toString());
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    call << QStringLiteral("Diraz Velora") << m_id << QStringLiteral(VELORA_APP_ID) << m_title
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
                << "notified:" << m_title << "|" << m_now.station() << "| id" << m_id;
        }
        if (m_again) {
            m_again = false;
            nowPlayingChanged();
        }
    });
}

}  // namespace velora::desktop
