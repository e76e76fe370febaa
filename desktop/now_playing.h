#pragma once
// What the desktop's media controls show of the player, and what they ask of it. It
// follows the player's state; the desktop's requests come back as signals the window
// answers with its own routines. Free of widgets, so the desktop side never sees the
// window.
//
// Thread: main thread only.

#include <QImage>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "playback/player_state.h"

namespace velora::desktop {

class NowPlaying final : public QObject {
    Q_OBJECT
public:
    explicit NowPlaying(QObject* parent = nullptr);

    // From now on shows what `state` says, starting with what it says now.
    void follow(const playback::PlayerState& state);

    // What it shows. Each setter signals only a real change.
    void setPlaying(bool playing);
    // Paused counts only while playing (see playback::PlayerState::paused).
    void setPaused(bool paused);
    void setSeekable(bool seekable);
    // Where the listener is in the kept stream, asked at each read; none without a source.
    void setTimeShiftSource(std::function<audio::ShiftStatus()> source);
    // Another station clears the title and the cover.
    void setStation(const QString& station);
    // The title as it is heard; empty while there is none (an advert, between runs). A
    // new title clears the cover.
    void setTitle(const QString& title);
    // The placed cover, kept as a private PNG file for the desktop to show; a null image
    // forgets it.
    void setCover(const QImage& cover);
    void setVolume(int volume);  // 0..100
    // How many stations the directory holds: the neighbours to go to.
    void setStationCount(int count);
    // Why the station cannot play ("Bağlantı Yok" and the reason), shown in place of the
    // title while set; empty once it plays again.
    void setProblem(const QString& problem);

    bool playing() const { return m_playing; }
    bool paused() const { return m_playing && m_paused; }
    bool seekable() const { return m_seekable; }
    audio::ShiftStatus timeShift() const {
        return m_shiftSource ? m_shiftSource() : audio::ShiftStatus{};
    }
    const QString& station() const { return m_station; }
    // The heard title, or the problem while there is one.
    const QString& title() const { return m_problem.isEmpty() ? m_title : m_problem; }
    const QString& problem() const { return m_problem; }
    // The cover's file, empty when there is none.
    const QString& coverFile() const { return m_coverFile; }
    int volume() const { return m_volume; }
    int stationCount() const { return m_stationCount; }
    // Counts the changes of station and title: names the track the desktop shows.
    int track() const { return m_track; }
    // The private folder the cover files are kept in.
    QString coverFolder() const { return m_coverFolder.path(); }

signals:
    void playingChanged();  // playing() or paused()
    void seekableChanged();
    void seeked();  // the moment heard jumped
    void metadataChanged();
    void volumeChanged();
    void stationCountChanged();

    // The desktop's requests.
    // Hold the station where it is (or stop, where it cannot be held); nothing while
    // stopped.
    void pauseRequested();
    // Play on from the paused moment; from stopped, a press on the play/stop button;
    // nothing while playing.
    void playRequested();
    void stopRequested();  // a press on play/stop when it shows stop; nothing otherwise
    // Hear the kept stream from `position` microseconds (0 <= position; past live: live).
    void seekRequested(qint64 position);
    void volumeRequested(int volume);
    void raiseRequested();
    void nextRequested();      // the next station in directory order
    void previousRequested();  // the previous one
    void quitRequested();      // as closing the window

private:
    void replaceCover(const QImage& cover);

    bool m_playing = false;
    bool m_paused = false;
    bool m_seekable = false;
    std::function<audio::ShiftStatus()> m_shiftSource;
    QString m_station;
    QString m_title;
    QString m_problem;
    QString m_coverFile;
    int m_volume = 0;
    int m_stationCount = 0;
    int m_track = 0;
    int m_covers = 0;
    QTemporaryDir m_coverFolder;
};

}  // namespace velora::desktop
