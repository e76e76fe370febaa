/*
 * Maps NowPlaying onto the two media player interfaces. Property reads compute from NowPlaying on
 * each call, and bus method calls only emit NowPlaying's request signals. The free functions build
 * the metadata, status, track id and seek target, and MprisService uses them for its change
 * signals too.
 */
#include "desktop/mpris_adaptors.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace velora::desktop {

QVariantMap mprisMetadata(const NowPlaying& now) {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(mprisTrackId(now)));
    if (!now.station().isEmpty()) {
        map.insert(QStringLiteral("xesam:album"), now.station());
    }
    const QString& heard = now.title();
    const qsizetype dash = heard.indexOf(QStringLiteral(" - "));
    // Splits only when " - " is neither at the start nor at the end. "Artist - Title" gives artist
    // "Artist" and title "Title", while " - X" and "Artist - " stay whole titles.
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
    if (now.paused()) {
        return QStringLiteral("Paused");
    }
    return now.playing() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QDBusObjectPath mprisTrackId(const NowPlaying& now) {
    // The id follows now.track(), so a SetPosition naming an id from older metadata does nothing.
    return QDBusObjectPath(
        QStringLiteral("/com/dirazvelora/DirazVelora/track/%1").arg(now.track()));
}

qint64 mprisSeekTarget(const audio::ShiftStatus& shift, qint64 offset) {
    const qint64 beyond = playback::pastLive(shift).count();
    const qint64 from = shift.position.count();
    // Compares against the distances instead of adding, so a huge offset cannot overflow. For
    // example, from 30,000,000 with beyond at 90,000,000: +100,000,000 gives 90,000,000,
    // -40,000,000 gives 0 and +5,000,000 gives 35,000,000.
    if (offset >= beyond - from) {
        return beyond;
    }
    return offset <= -from ? 0 : from + offset;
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
    : QDBusAbstractAdaptor(holder), m_now(now) {
    connect(&now, &NowPlaying::seeked, this,
            [this] { emit Seeked(m_now.timeShift().position.count()); });
}

double MprisPlayerAdaptor::volume() const {
    return m_now.volume() / 100.0;
}

void MprisPlayerAdaptor::setVolume(double volume) {
    // NaN counts as 0, and the rest is clamped and rounded to a percentage, so 0.456 asks for 46.
    const double held = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    emit m_now.volumeRequested(static_cast<int>(std::lround(held * 100.0)));
}

void MprisPlayerAdaptor::PlayPause() {
    // A paused station and a stopped one both get Play.
    if (m_now.playing() && !m_now.paused()) {
        Pause();
    } else {
        Play();
    }
}

void MprisPlayerAdaptor::Play() {
    emit m_now.playRequested();
}

void MprisPlayerAdaptor::Pause() {
    emit m_now.pauseRequested();
}

void MprisPlayerAdaptor::Seek(qlonglong offset) {
    if (m_now.seekable()) {
        emit m_now.seekRequested(mprisSeekTarget(m_now.timeShift(), offset));
    }
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
    if (m_now.seekable() && position >= 0 && track == mprisTrackId(m_now)) {
        const audio::ShiftStatus shift = m_now.timeShift();
        // Turns the absolute position into an offset from now, so the same limits as Seek apply.
        emit m_now.seekRequested(mprisSeekTarget(shift, position - shift.position.count()));
    }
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
