// The player's state as the window shows it, and the desktop's media controls: they
// follow the state, and their requests go through the play/stop button's and the
// slider's own routines.
#include "playback/connection_problem.h"
#include "service/text_rules.h"
#include "ui/log.h"
#include "ui/main_window.h"

namespace velora::ui {

void TForm1::connectNowPlaying() {
    desktop::NowPlaying* now = m_env.nowPlaying;
    if (now == nullptr) {
        return;
    }
    now->follow(*m_state);
    // Queued: a request from the bus is answered once its call has returned, never in the
    // middle of another handler that lets events run.
    connect(
        now, &desktop::NowPlaying::pauseRequested, this, [this] { pausePlay(); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::playRequested, this, [this] { resumePlay(); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::seekRequested, this,
        [this](qint64 position) { seekPlay(std::chrono::microseconds(position)); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::stopRequested, this,
        [this] {
            if (m_state->playing()) {
                lbl_playMouseDown();
            }
        },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::volumeRequested, this,
        [this](int volume) { Slider_volume->SetValue(volume); }, Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::raiseRequested, this, [this] { bringForward(); },
        Qt::QueuedConnection);
    // The neighbours in directory order, and quitting as closing the window does.
    connect(
        now, &desktop::NowPlaying::nextRequested, this, [this] { chooseNeighbourStation(1); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::previousRequested, this, [this] { chooseNeighbourStation(-1); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::quitRequested, this, [this] { close(); }, Qt::QueuedConnection);
}

void TForm1::publishState() {
    playback::PlayerState& state = *m_state;
    QStringList stations;
    for (int i = 0; i < cb_radyosec->count(); ++i) {
        stations.append(cb_radyosec->itemText(i));
    }
    state.setStations(stations);
    state.setStation(cb_radyosec->currentIndex());
    state.setTitle(service::trimmedText(edt_2->text()));
    state.setPlaying(lbl_playTag != 0);
    state.setPaused(m_player->paused());
    state.setSeekable(m_player->shiftStatus().available);
    state.setVolume(Slider_volume->Value());
    state.setStream(lbl_kbit->text(), lbl_khz->text(), lbl_mono_stereo->text());
    if (lbl_playTag == 0) {
        m_failedAttempts = 0;  // stopped by the listener: nothing is failing
    }
    state.setProblem(m_failedAttempts >= playback::kFailuresBeforeProblemShows
                         ? playback::connectionProblemText(
                               static_cast<playback::ConnectionProblem>(m_lastProblem))
                         : QString());
}

void TForm1::bringForward() {
    showNormal();
    raise();
    activateWindow();
    qCInfo(lcUiDesktop) << "window brought forward";
}

}  // namespace velora::ui
