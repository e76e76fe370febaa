// Station selection and playback: the stop and start routines, the play/stop toggle,
// the advert-end watch, the reconnect, and what the runs do to the window.
#include <QCoreApplication>
#include <QLocale>
#include <chrono>

#include "service/cp1254.h"
#include "ui/main_window.h"
#include "ui/pending_events.h"

namespace velora::ui {

using playback::StationPlayer;

void TForm1::cb_radyosecCloseUp() {
    btn_durClick();
    const int i = cb_radyosec->currentIndex();
    if (i < 0) {
        // No station selected: nothing to read from the directory, nothing to start.
        StationStreamUrl = AdvertUrl = StationPageUrl = LinkA = LinkB = CoverArtMode = QString();
        return;
    }
    const service::StationRecord station = m_directory.station(i);
    StationStreamUrl = station.streamUrl;
    AdvertUrl = station.advertUrl;
    StationPageUrl = station.pageUrl;
    LinkA = station.linkA;
    LinkB = station.linkB;
    CoverArtMode = station.coverArtMode;
    // The station page loads in the background; a page that fails shows nothing.
    WebBrowser2->navigate(QUrl(StationPageUrl));
    img_play->setImage(img_stop_->image());
    lbl_playTag = 1;
    if (m_env.nameAudioStream) {
        m_env.nameAudioStream(cb_radyosec->currentText());
    }
    publishState();
    processPendingEvents();
    btn_baslaClick();
    processPendingEvents();
    // The pause after a selection. The run just started reports to the window all along
    // (it waits for each report to be handled): the pause handles those reports, and
    // nothing else, so the run connects and buffers meanwhile instead of waiting it out.
    // A title heard meanwhile shows; its cover lookup starts from the event loop.
    m_channel->serveFor(std::chrono::milliseconds(100));
}

void TForm1::btn_durClick() {
    m_player->setCancelled(true);
    processPendingEvents();
    m_player->stopCurrent();
    setMailbox(edt_1, QStringLiteral("Durduruldu..."));
    setTitleMailbox({});
    Timer4Tag = 0;
    Timer4->stop();
    Timer3->stop();
    Slider_volume->SetValue(70);
}

void TForm1::btn_baslaClick() {
    m_player->setCancelled(false);
    PlayUrl = StationStreamUrl;
    if (PlayUrl.isEmpty()) {
        return;
    }
    if (!AdvertUrl.isEmpty()) {
        m_player->PlayAdvertThread(service::cp1254::encode(AdvertUrl));
        return;
    }
    Timer4Tag = 0;
    PlayUrl = StationStreamUrl;
    m_player->PlayStationThread(service::cp1254::encode(PlayUrl));
}

void TForm1::lbl_playMouseDown() {
    if (lbl_playTag != 0) {
        img_play->setImage(img_play_->image());
        lbl_playTag = 0;
        processPendingEvents();
        m_player->stopCurrent();
        publishState();
        return;
    }
    // Always the live stream anew: the toggle never resumes and never plays the advert.
    m_player->stopCurrent();
    img_play->setImage(img_stop_->image());
    lbl_playTag = 1;
    processPendingEvents();
    PlayUrl = StationStreamUrl;
    if (!PlayUrl.isEmpty()) {
        m_player->PlayStationThread(service::cp1254::encode(PlayUrl));
    }
    publishState();
}

void TForm1::Timer4Timer() {
    if (Timer4Tag == 5 && m_player->currentStreamFinished()) {
        Timer4Tag = 1;
    }
    if (Timer4Tag == 1) {
        Timer4Tag = 0;
        PlayUrl = StationStreamUrl;
        m_player->PlayStationThread(service::cp1254::encode(PlayUrl));
    }
}

void TForm1::WebBrowser2DocumentComplete() {
    // The station page shows without scroll bars, border or margin.
    WebBrowser2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser2->setFrameShape(QFrame::NoFrame);
    WebBrowser2->document()->setDocumentMargin(0);
}

void TForm1::Timer2Timer() {
    PlayUrl = StationStreamUrl;
    m_player->MendStationThread(service::cp1254::encode(PlayUrl));
}

int TForm1::volumeValue() const {
    return Slider_volume->Value();
}

void TForm1::setVolumeValue(int value) {
    Slider_volume->SetValue(value);
}

void TForm1::advertStarting() {
    calan1->setText(QStringLiteral("Reklam"));
    FitTitleLabel(QString());
    m_state->setStatus(QStringLiteral("Reklam"));
}

void TForm1::advertPlaying() {
    Timer4Tag = 5;
    Timer4->start();
}

void TForm1::fadeInStarting() {
    Timer3->start();
}

void TForm1::showStreamFormat(int sampleRate, int channels) {
    lbl_khz->setText(QLocale::c().toString(qRound(sampleRate / 1000.0)) + QStringLiteral(" KHZ"));
    lbl_mono_stereo->setText(channels == 1 ? QStringLiteral("MONO") : QStringLiteral("STEREO"));
    publishState();
}

bool TForm1::stationWanted() const {
    return lbl_playTag == 1;
}

void TForm1::SetStreamVolume(int volume) {
    m_player->setCurrentVolume(volume);
}

void TForm1::Slider_volumeChange() {
    processPendingEvents();
    SetStreamVolume(Slider_volume->Value());
    lbl_ses->setText(QString::number(Slider_volume->Value()));
    publishState();
    processPendingEvents();
}

void TForm1::Timer3Timer() {
    processPendingEvents();
    if (Slider_volume->Value() >= 70) {
        Timer3->stop();
        return;
    }
    const int next = Slider_volume->Value() + 1;
    // The steps up to the last are the fade's own, the last is its outcome.
    m_fadeStepValue = next < 70 ? next : -1;
    Slider_volume->SetValue(next);
    m_fadeStepValue = -1;
}

bool TForm1::volumeFadeStep() const {
    return m_fadeStepValue >= 0 && Slider_volume->Value() == m_fadeStepValue;
}

}  // namespace velora::ui
