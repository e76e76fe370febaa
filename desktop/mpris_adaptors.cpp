#include "desktop/mpris_adaptors.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace velora::desktop {

QVariantMap mprisMetadata(const NowPlaying& now) {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(
                   QStringLiteral("/com/dirazvelora/DirazVelora/track/%1").arg(now.track()))));
    if (!now.station().isEmpty()) {
        map.insert(QStringLiteral("xesam:album"), now.station());
    }
    const QString& heard = now.title();
    const qsizetype dash = heard.indexOf(QStringLiteral(" - "));
    if (dash > 0 && dash + 3 < heard.size()) {
        map.insert(QStringLiteral("xesam:artist"), QStringList{heard.left(dash).trimmed()});
        map.insert(QStringLiteral("xesam:title"), heard.mid(dash + 3).trimmed());
    } else if (!heard.isEmpty()) {
        map.insert(QStringLiteral("xesam:title"), heard);
    }
    if (!now.coverFile().isEmpty()) {
        map.insert(QStringLiteral("mpris:artUrl"),
                   QUrl::fromLocalFile(now.coverFile()).toString(QUrl::FullyEncoded));
    }
    return map;
}

QString mprisPlaybackStatus(const NowPlaying& now) {
    return now.playing() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

MprisRootAdaptor::MprisRootAdaptor(QObject* holder, NowPlaying& now, QString desktopEntry)
    : QDBusAbstractAdaptor(holder), m_now(now), m_desktopEntry(std::move(desktopEntry)) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Diraz Velora");
}

void MprisRootAdaptor::Raise() {
    emit m_now.raiseRequested();
}

void MprisRootAdaptor::Quit() {
    emit m_now.quitRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* holder, NowPlaying& now)
    : QDBusAbstractAdaptor(holder), m_now(now) {}

double MprisPlayerAdaptor::volume() const {
    return m_now.volume() / 100.0;
}

void MprisPlayerAdaptor::setVolume(double volume) {
    const double held = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    emit m_now.volumeRequested(static_cast<int>(std::lround(held * 100.0)));
}

void MprisPlayerAdaptor::PlayPause() {
    emit m_now.toggleRequested();
}

void MprisPlayerAdaptor::Play() {
    emit m_now.playRequested();
}

void MprisPlayerAdaptor::Pause() {
    Stop();
}

void MprisPlayerAdaptor::Stop() {
    emit m_now.stopRequested();
}

void MprisPlayerAdaptor::Next() {
    emit m_now.nextRequested();
}

void MprisPlayerAdaptor::Previous() {
    emit m_now.previousRequested();
}

}  // namespace velora::desktop
