#pragma once
// What the player is doing, as the listener sees and hears it. One object, owned by the
// program: the window's handlers write it; the tray, the station menu, the media
// controls, the notifications, the keyboard handling and the accessibility layer read
// it here, never the window's controls. Each setter signals only a real change, and
// then changed().
//
// Thread: main thread only.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

#include "audio/stream_engine.h"

namespace velora::playback {

// A moment a minute past the newest one received: past live whatever arrives meanwhile,
// so a seek there is live.
inline std::chrono::microseconds pastLive(const audio::ShiftStatus& shift) {
    return shift.live + std::chrono::minutes(1);
}

class PlayerState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The directory's station names in order, and the chosen one (-1: none).
    const QStringList& stations() const { return m_stations; }
    int station() const { return m_station; }
    QString stationName() const;  // empty with none chosen
    // The listener wants the station to play (the play/stop button offers stop).
    bool playing() const { return m_playing; }
    // The station's stream is held where it was (the engine keeps recording it); the
    // listener still wants it, so playing() stays true. Playing, paused and stopped are
    // three states: playing() && !paused(), paused(), !playing().
    bool paused() const { return m_paused; }
    // The playing station's stream can be paused and heard again from any kept moment.
    bool seekable() const { return m_seekable; }
    // Where the listener is in the kept stream, asked at each call (the moment heard moves
    // on by itself); nothing available while no source is set.
    audio::ShiftStatus timeShift() const {
        return m_shiftSource ? m_shiftSource() : audio::ShiftStatus{};
    }
    // The status line: "Bağlanıyor...", the buffer's fill, the station's name, "Reklam"...
    const QString& status() const { return m_status; }
    // The title as heard, trimmed; empty while none is.
    const QString& title() const { return m_title; }
    int volume() const { return m_volume; }  // 0..100
    // The cover found for the title, at the size the desktop shows it; null while there
    // is none. A new title clears it.
    const QImage& cover() const { return m_cover; }
    // The stream as the window shows it ("128 KBit", "44 KHZ", "STEREO"); empty before
    // the first.
    const QString& bitRate() const { return m_bitRate; }
    const QString& sampleRate() const { return m_sampleRate; }
    const QString& channels() const { return m_channels; }
    // Why the station cannot play, once that keeps happening; empty otherwise.
    const QString& problem() const { return m_problem; }

    void setStations(const QStringList& names);
    void setStation(int index);
    void setPlaying(bool playing);
    void setPaused(bool paused);
    void setSeekable(bool seekable);
    void setTimeShiftSource(std::function<audio::ShiftStatus()> source);
    // The moment heard jumped (a seek): signals seeked().
    void reportSeek();
    void setStatus(const QString& status);
    void setTitle(const QString& title);
    void setVolume(int volume);
    void setCover(const QImage& cover);
    void setStream(const QString& bitRate, const QString& sampleRate, const QString& channels);
    void setProblem(const QString& problem);

signals:
    void stationsChanged();
    void stationChanged();
    void playingChanged();
    void pausedChanged();
    void seekableChanged();
    void seeked();  // no changed() after it: what the state holds is the same
    void statusChanged();
    void titleChanged();
    void volumeChanged();
    void coverChanged();
    void streamChanged();
    void problemChanged();
    void changed();  // after each of the above

private:
    QStringList m_stations;
    int m_station = -1;
    bool m_playing = false;
    bool m_paused = false;
    bool m_seekable = false;
    std::function<audio::ShiftStatus()> m_shiftSource;
    QString m_status;
    QString m_title;
    int m_volume = 0;
    QImage m_cover;
    QString m_bitRate;
    QString m_sampleRate;
    QString m_channels;
    QString m_problem;
};

}  // namespace velora::playback
