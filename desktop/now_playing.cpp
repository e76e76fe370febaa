/*
 * Mirrors a playback state into plain values that the desktop's media controls read. Each setter
 * stores a value and emits its change signal only when that value really differs. follow wires
 * every change signal of the state to the matching setter, then runs each setter once so the
 * mirror starts in step. A change of station or title resets the cover and counts a new track.
 * Covers live as numbered PNG files in a temporary folder, and each new file replaces the last
 * one.
 */
#include "desktop/now_playing.h"

#include <QFile>

#include "desktop/log.h"

namespace velora::desktop {

NowPlaying::NowPlaying(QObject* parent) : QObject(parent) {}

void NowPlaying::follow(const playback::PlayerState& state) {
    using playback::PlayerState;
    // Each lambda serves twice: as the slot for its signal, and, called below, as the first read.
    // Initial values and later updates therefore pass through the same setter.
    const auto stations = [this, &state] { setStationCount(state.stations().size()); };
    const auto station = [this, &state] { setStation(state.stationName()); };
    const auto title = [this, &state] { setTitle(state.title()); };
    const auto cover = [this, &state] { setCover(state.cover()); };
    const auto playing = [this, &state] { setPlaying(state.playing()); };
    const auto volume = [this, &state] { setVolume(state.volume()); };
    const auto problem = [this, &state] { setProblem(state.problem()); };
    const auto paused = [this, &state] { setPaused(state.paused()); };
    const auto seekable = [this, &state] { setSeekable(state.seekable()); };
    connect(&state, &PlayerState::stationsChanged, this, stations);
    connect(&state, &PlayerState::stationChanged, this, station);
    connect(&state, &PlayerState::titleChanged, this, title);
    connect(&state, &PlayerState::coverChanged, this, cover);
    connect(&state, &PlayerState::playingChanged, this, playing);
    connect(&state, &PlayerState::volumeChanged, this, volume);
    connect(&state, &PlayerState::problemChanged, this, problem);
    connect(&state, &PlayerState::pausedChanged, this, paused);
    connect(&state, &PlayerState::seekableChanged, this, seekable);
    connect(&state, &PlayerState::seeked, this, &NowPlaying::seeked);
    // The time shift is asked of the state at each timeShift() call, not copied, so it is always
    // current. The lambda holds a reference to the state, which is why it is reset when the state
    // is destroyed.
    setTimeShiftSource([&state] { return state.timeShift(); });
    // The state may go first (a window that owns its own).
    connect(&state, &QObject::destroyed, this, [this] { setTimeShiftSource({}); });
    // The order matters: setStation and setTitle clear the cover, so cover() must run after both,
    // or the state's current cover would be wiped.
    stations();
    station();
    title();
    cover();
    playing();
    volume();
    problem();
    paused();
    seekable();
}

void NowPlaying::setPlaying(bool playing) {
    if (playing != m_playing) {
        m_playing = playing;
        emit playingChanged();
    }
}

void NowPlaying::setPaused(bool paused) {
    if (paused != m_paused) {
        // paused() is m_playing && m_paused. While not playing, m_paused is stored with no signal.
        // Example: not playing, setPaused(true) is silent; a later setPlaying(true) emits
        // playingChanged, which covers the new paused() too.
        const bool before = this->paused();
        m_paused = paused;
        if (this->paused() != before) {
            emit playingChanged();
        }
    }
}

void NowPlaying::setSeekable(bool seekable) {
    if (seekable != m_seekable) {
        m_seekable = seekable;
        emit seekableChanged();
    }
}

void NowPlaying::setTimeShiftSource(std::function<audio::ShiftStatus()> source) {
    m_shiftSource = std::move(source);
}

void NowPlaying::setStation(const QString& station) {
    if (station == m_station) {
        return;
    }
    m_station = station;
    // The title and cover are reset here directly rather than through their setters, so a station
    // change emits one metadataChanged, not three.
    m_title.clear();
    replaceCover(QImage());
    ++m_track;
    emit metadataChanged();
}

void NowPlaying::setTitle(const QString& title) {
    if (title == m_title) {
        return;
    }
    m_title = title;
    // The last title's cover would name the wrong song; the new one's comes when found.
    replaceCover(QImage());
    ++m_track;
    emit metadataChanged();
}

void NowPlaying::setProblem(const QString& problem) {
    if (problem == m_problem) {
        return;
    }
    m_problem = problem;
    emit metadataChanged();
}

void NowPlaying::setCover(const QImage& cover) {
    // A null image with no file kept has nothing to forget, so no signal. Any non-null image is
    // written anew, even one equal to the last.
    if (cover.isNull() && m_coverFile.isEmpty()) {
        return;
    }
    replaceCover(cover);
    emit metadataChanged();
}

void NowPlaying::replaceCover(const QImage& cover) {
    if (!m_coverFile.isEmpty()) {
        QFile::remove(m_coverFile);
        m_coverFile.clear();
    }
    // A new name for every picture: desktops keep what they loaded from a known address.
    const QString file = m_coverFolder.filePath(QStringLiteral("cover-%1.png").arg(++m_covers));
    // If the temporary folder could not be made, or the image is null, the old file is still
    // removed and coverFile() stays empty.
    if (!cover.isNull() && m_coverFolder.isValid()) {
        if (cover.save(file, "PNG")) {
            m_coverFile = file;
        } else {
            qCWarning(lcDesktop) << "cover not kept for the desktop:" << file;
        }
    }
}

void NowPlaying::setVolume(int volume) {
    if (volume != m_volume) {
        m_volume = volume;
        emit volumeChanged();
    }
}

void NowPlaying::setStationCount(int count) {
    if (count != m_stationCount) {
        m_stationCount = count;
        emit stationCountChanged();
    }
}

}  // namespace velora::desktop
