// The desktop's media controls: their requests go through the play/stop button's and
// the slider's own routines; the window reports what it shows.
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
    // Queued: a request from the bus is answered once its call has returned, never in the
    // middle of another handler that lets events run.
    connect(
        now, &desktop::NowPlaying::toggleRequested, this, [this] { lbl_playMouseDown(); },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::playRequested, this,
        [this] {
            if (lbl_playTag == 0) {
                lbl_playMouseDown();
            }
        },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::stopRequested, this,
        [this] {
            if (lbl_playTag != 0) {
                lbl_playMouseDown();
            }
        },
        Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::volumeRequested, this,
        [this](int volume) { Slider_volume->SetValue(volume); }, Qt::QueuedConnection);
    connect(
        now, &desktop::NowPlaying::raiseRequested, this,
        [this] {
            showNormal();
            raise();
            activateWindow();
            qCInfo(lcUiDesktop) << "window brought forward";
        },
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
    publishNowPlaying();
}

void TForm1::publishNowPlaying() {
    emit stateShown();
    desktop::NowPlaying* now = m_env.nowPlaying;
    if (now == nullptr) {
        return;
    }
    now->setStationCount(cb_radyosec->count());
    now->setStation(cb_radyosec->currentText());
    now->setTitle(service::trimmedText(edt_2->text()));
    now->setPlaying(lbl_playTag != 0);
    now->setVolume(Slider_volume->Value());
    if (lbl_playTag == 0) {
        m_failedAttempts = 0;  // stopped by the listener: nothing is failing
    }
    now->setProblem(m_failedAttempts >= playback::kFailuresBeforeProblemShows
                        ? playback::connectionProblemText(
                              static_cast<playback::ConnectionProblem>(m_lastProblem))
                        : QString());
}

}  // namespace velora::ui
