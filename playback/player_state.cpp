/*
 * Holds the player's visible state for readers on the main thread. Most setters go through
 * update(), which ignores an equal value and otherwise stores it, emits the field's own signal,
 * then changed(). The cover and stream setters keep their own change tests but signal in the same
 * order. The time-shift source is only stored: timeShift() calls it on each read, so no signal
 * announces its changes.
 */
#include "playback/player_state.h"

#include "service/thread_contract.h"

namespace velora::playback {

namespace {

// Stores `value` and tells of it, when it is a change.
template <typename T, typename Signal>
void update(PlayerState& state, T& field, const T& value, Signal signal) {
    VELORA_ASSERT_MAIN_THREAD();
    if (field == value) {
        return;
    }
    field = value;
    // Calls the member signal through its pointer on `state`, so one helper serves every field.
    emit(state.*signal)();
    emit state.changed();
}

}  // namespace

QString PlayerState::stationName() const {
    // QStringList::value gives an empty string for any index out of range, including -1 for no
    // station.
    return m_stations.value(m_station);
}

void PlayerState::setStations(const QStringList& names) {
    update(*this, m_stations, names, &PlayerState::stationsChanged);
}

void PlayerState::setStation(int index) {
    update(*this, m_station, index, &PlayerState::stationChanged);
}

void PlayerState::setPlaying(bool playing) {
    update(*this, m_playing, playing, &PlayerState::playingChanged);
}

void PlayerState::setPaused(bool paused) {
    update(*this, m_paused, paused, &PlayerState::pausedChanged);
}

void PlayerState::setSeekable(bool seekable) {
    update(*this, m_seekable, seekable, &PlayerState::seekableChanged);
}

void PlayerState::setTimeShiftSource(std::function<audio::ShiftStatus()> source) {
    VELORA_ASSERT_MAIN_THREAD();
    m_shiftSource = std::move(source);
}

void PlayerState::reportSeek() {
    VELORA_ASSERT_MAIN_THREAD();
    emit seeked();
}

void PlayerState::setStatus(const QString& status) {
    update(*this, m_status, status, &PlayerState::statusChanged);
}

void PlayerState::setTitle(const QString& title) {
    if (title != m_title) {
        // Clearing first means coverChanged and changed come before titleChanged, so readers
        // reacting to the new title already see a null cover.
        setCover(QImage());  // the last title's cover would name the wrong song
    }
    update(*this, m_title, title, &PlayerState::titleChanged);
}

void PlayerState::setVolume(int volume) {
    update(*this, m_volume, volume, &PlayerState::volumeChanged);
}

void PlayerState::setCover(const QImage& cover) {
    VELORA_ASSERT_MAIN_THREAD();
    // Only null over null is skipped; any non-null image always signals.
    if (cover.isNull() && m_cover.isNull()) {
        return;
    }
    m_cover = cover;  // every picture found is news, even one that looks the same
    emit coverChanged();
    emit changed();
}

void PlayerState::setStream(const QString& bitRate, const QString& sampleRate,
                            const QString& channels) {
    VELORA_ASSERT_MAIN_THREAD();
    // The three parts change together and signal once; e.g. only a new sample rate still emits one
    // streamChanged.
    if (bitRate == m_bitRate && sampleRate == m_sampleRate && channels == m_channels) {
        return;
    }
    m_bitRate = bitRate;
    m_sampleRate = sampleRate;
    m_channels = channels;
    emit streamChanged();
    emit changed();
}

void PlayerState::setProblem(const QString& problem) {
    update(*this, m_problem, problem, &PlayerState::problemChanged);
}

}  // namespace velora::playback
