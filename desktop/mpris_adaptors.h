#pragma once
// The two interfaces of a media player on the session bus, over NowPlaying. A station
// whose stream is kept pauses and seeks within what is kept (positions in microseconds
// from the oldest kept moment; past live is live); one that is not kept stops on Pause
// and cannot seek. Next and Previous go to the neighbouring stations of the directory.
//
// Thread: main thread (Qt D-Bus delivers calls there).

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include "desktop/now_playing.h"

namespace velora::desktop {

// The metadata map of what is playing: the station as album, the title (split into artist
// and title when it reads "Artist - Title"), the cover's file address and a track id.
QVariantMap mprisMetadata(const NowPlaying& now);
// "Playing", "Paused" or "Stopped".
QString mprisPlaybackStatus(const NowPlaying& now);
// The track id the metadata names now.
QDBusObjectPath mprisTrackId(const NowPlaying& now);
// Where a seek by `offset` microseconds from `shift.position` lands: never before the
// oldest kept moment, and a little past live at most, which the engine takes as live.
qint64 mprisSeekTarget(const audio::ShiftStatus& shift, qint64 offset);

class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported)
public:
    MprisRootAdaptor(QObject* holder, NowPlaying& now, QString desktopEntry);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const { return m_desktopEntry; }
    QStringList supported() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    NowPlaying& m_now;
    QString m_desktopEntry;
};

class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoElsewhere)
    Q_PROPERTY(bool CanGoPrevious READ canGoElsewhere)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    MprisPlayerAdaptor(QObject* holder, NowPlaying& now);
    QString playbackStatus() const { return mprisPlaybackStatus(m_now); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return mprisMetadata(m_now); }
    double volume() const;
    // 0..1; values outside are held to it.
    void setVolume(double volume);
    qlonglong position() const { return m_now.timeShift().position.count(); }
    bool yes() const { return true; }
    // While a station plays (paused included).
    bool canPause() const { return m_now.playing(); }
    bool canSeek() const { return m_now.seekable(); }
    // More than one station: there is another to go to.
    bool canGoElsewhere() const { return m_now.stationCount() > 1; }

public slots:
    void PlayPause();
    void Play();
    void Pause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offset);
    // Only for the track shown now; a negative position does nothing.
    void SetPosition(const QDBusObjectPath& track, qlonglong position);
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    NowPlaying& m_now;
};

}  // namespace velora::desktop
