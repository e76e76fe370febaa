// Pause, resume and seek of the station that plays, for the tray and the media controls.
// The play/stop button keeps its own meaning (stop, then start live); these never change
// what the window shows, only the player's state.
#include "ui/log.h"
#include "ui/main_window.h"

namespace velora::ui {

void TForm1::pausePlay() {
    if (lbl_playTag == 0 || m_player->paused()) {
        return;
    }
    if (!m_player->pauseCurrent()) {
        qCInfo(lcUiDesktop) << "pause falls back to stop: the station starts live on Play";
        lbl_playMouseDown();
        return;
    }
    publishState();
}

void TForm1::resumePlay() {
    if (m_player->paused()) {
        if (m_player->resumeCurrent()) {
            // No fade through the slider: the engine fades the resumed stream in itself.
            publishState();
            return;
        }
        qCInfo(lcUiDesktop) << "the paused station cannot play on: it starts live";
        lbl_playMouseDown();  // stop
    }
    if (lbl_playTag == 0) {
        lbl_playMouseDown();  // start live
    }
}

void TForm1::seekPlay(std::chrono::microseconds position) {
    if (lbl_playTag == 0 || !m_player->seekCurrent(position)) {
        return;
    }
    publishState();
    m_state->reportSeek();
}

void TForm1::goLive() {
    const audio::ShiftStatus shift = m_player->shiftStatus();
    if (!shift.available) {
        return;
    }
    seekPlay(playback::pastLive(shift));
    if (m_player->paused()) {
        resumePlay();
    }
}

}  // namespace velora::ui
