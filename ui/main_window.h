#pragma once
// The program's only window: a fixed 320 x 480 phone-like surface with five panels and
// a tab strip, plus the hidden and off-screen controls that hold the state the handlers
// share. Controls keep their designer names as member names and object names.
//
// Thread: main thread only. Handlers are named after their control and event.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "cover/cover_lookup.h"
#include "cover/cover_worker.h"
#include "playback/heard_titles.h"
#include "playback/player_state.h"
#include "playback/station_player.h"
#include "service/http_client.h"
#include "service/station_directory.h"
#include "ui/environment.h"
#include "ui/guide/announcement_panel.h"
#include "ui/guide/schedule_panel.h"
#include "ui/html_view.h"
#include "ui/image_control.h"
#include "ui/limited_text_edit.h"
#include "ui/slider/slider.h"
#include "ui/window_controls.h"

namespace velora::ui {

// The station selector: reports every close of its drop-down list, whether or not the
// choice changed, once the selector's index is the entry chosen.
class StationSelector final : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;
signals:
    void closedUp();
};

class TForm1 final : public QWidget, public playback::PlayerView {
    Q_OBJECT
public:
    explicit TForm1(Environment& env, QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up, in the order the program runs them. FormCreate returns false when the
    // program must end at once, without showing the window.
    bool FormCreate();
    void FormShow();
    // FormShow, then the first placement, then the window becomes visible.
    void showMainWindow();

    // Selects the station at the selector's index and starts it.
    void cb_radyosecCloseUp();
    // Puts the selector on station `index` and runs its close-up, as a choice in the
    // list does; an index outside the directory does nothing.
    void chooseStation(int index);
    // The station `step` places after the selected one in directory order, wrapping
    // round at the ends; with none selected, the first (forwards) or the last.
    void chooseNeighbourStation(int step);
    // The tab whose panel shows (1..5), and a tab chosen as a press on its zone does.
    int currentTab() const;
    void selectTab(int n);
    // Sets the now-playing label, in the smaller font when the text is too wide.
    void FitTitleLabel(const QString& text);

    // Navigation and links.
    void tabMouseDown(Qt::MouseButton button, int x, int y);
    void Image1MouseDown(Qt::MouseButton button);
    void CreditMenuItemClick();
    void Image6Click();
    void Image8Click();
    void Label9Click();
    void Label10Click();

    // The listener message.
    void Image17Click();

    // Playback: selection, stop and start routines, the toggle, the timers.
    void btn_durClick();
    void btn_baslaClick();
    void lbl_playMouseDown();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void WebBrowser2DocumentComplete();

    // Status channel, now-playing texts, cover lookup start, volume.
    void playerStatus(const playback::PlayerStatus& status) override;
    void edt_1Change();
    void edt_2Change();
    // The cover lookup of the title in edt_2, handed to the cover worker: the window
    // never waits for it. A newer title abandons a lookup that is still running.
    void Button1Click();
    // Whether a cover lookup runs, waits to run, or has a picture not yet placed.
    bool coverLookupBusy() const { return m_cover.scheduled || m_coverWorker->busy(); }
    // How many cover lookups run at this moment.
    int coverLookupsRunning() const { return m_coverWorker->running(); }
    void Slider_volumeChange();
    void SetStreamVolume(int volume) override;
    void ShowAudioError(const QString& message, int code);
    // The title of the latest cover lookup, trimmed, as the stream's bytes.
    QByteArray LastTitle;
    int lbl_playTag = 0;  // toggle state: 1 while the stop picture shows
    int Timer4Tag = 0;    // advert watch: 5 while an advert plays, 1 when it has ended

    const service::StationDirectory& stationDirectory() const { return m_directory; }

    // Addresses the contact panel and the credit menu open.
    static constexpr const char* kMakerSite = "http://www.torviksistem.com.tr";
    static constexpr const char* kMapPage =
        "https://www.openstreetmap.org/?mlat=41.0430&mlon=29.0060#map=17/41.0430/29.0060";
    QString brandSite() const;

    // Shared state of the handlers.
    int32_t SavedStationIndex = 0;
    int StationCount = 0;
    QString StationStreamUrl;
    QString AdvertUrl;
    QString StationPageUrl;
    QString LinkA;
    QString LinkB;
    QString CoverArtMode;
    QString PlayUrl;

    // Panels.
    QWidget* panel_yayin = nullptr;
    QWidget* Panel_yayinakisi = nullptr;
    QWidget* panel_duyurular = nullptr;
    QWidget* panel_mesaj = nullptr;
    QWidget* panel_iletisim = nullptr;

    // Player panel.
    TSlider* Slider_volume = nullptr;
    ImageControl* Image1 = nullptr;
    ImageControl* img_play = nullptr;
    ImageControl* lbl_play = nullptr;
    ImageControl* Image5 = nullptr;
    ImageControl* Image18 = nullptr;

    // Schedule and announcement panel backgrounds.
    ImageControl* Image14 = nullptr;
    ImageControl* Image15 = nullptr;

    // Message panel.
    ImageControl* Image2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    LimitedTextEdit* Memo2 = nullptr;
    ImageControl* Image17 = nullptr;

    // Contact panel.
    ImageControl* Image19 = nullptr;
    ImageControl* Image4 = nullptr;
    ImageControl* Image6 = nullptr;
    ImageControl* Image7 = nullptr;
    ImageControl* Image8 = nullptr;
    ImageControl* Image10 = nullptr;
    ImageControl* Image12 = nullptr;
    ImageControl* Label9 = nullptr;
    ImageControl* Label10 = nullptr;

    // Tab strip and its five pictures (zone N highlighted in tab_N).
    ImageControl* tab = nullptr;
    ImageControl* tab_1 = nullptr;
    ImageControl* tab_2 = nullptr;
    ImageControl* tab_3 = nullptr;
    ImageControl* tab_4 = nullptr;
    ImageControl* tab_5 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* CreditMenuItem = nullptr;

    // State holders outside the visible area.
    QLineEdit* firma = nullptr;
    QLineEdit* versiyon = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    StationSelector* cb_radyosec = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* calan1 = nullptr;
    QLabel* calan2 = nullptr;
    QLabel* lbl_kbit = nullptr;
    QLabel* lbl_khz = nullptr;
    QLabel* lbl_mono_stereo = nullptr;
    QLabel* lbl_ses = nullptr;
    QLineEdit* edt_1 = nullptr;
    QLineEdit* edt_2 = nullptr;
    QLineEdit* edt_3 = nullptr;
    ImageControl* img_play_ = nullptr;
    ImageControl* img_stop_ = nullptr;
    QPushButton* btn_basla = nullptr;
    QPushButton* btn_dur = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Image3 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    HtmlView* WebBrowser2 = nullptr;

    // The programme guide on tabs 2 and 3.
    std::unique_ptr<SchedulePanel> schedule;
    std::unique_ptr<AnnouncementPanel> announcements;

    service::HttpClient IdHTTP1;

    playback::StationPlayer& player() { return *m_player; }
    const playback::MainThreadChannel& channel() const { return *m_channel; }
    // What the window shows of the player, for everything outside the window.
    playback::PlayerState& playerState() const { return *m_state; }
    // The controls by what they are for (keyboard, focus ring, accessibility).
    const WindowControls& controls() const { return m_controls; }
    // Shows the window in front of the others (the tray, the media controls).
    void bringForward();
    // As a press on the play/stop button (the keyboard, the tray, a screen reader): it
    // stops, also a paused station, and the next press starts live.
    void togglePlay() { lbl_playMouseDown(); }
    // The station held where it is (the tray, the media controls); where its stream is not
    // kept, a stop as the toggle's, and Play starts live. Nothing while stopped.
    void pausePlay();
    // A paused station plays on from where it paused; a stopped one starts live as the
    // toggle starts it; nothing while playing.
    void resumePlay();
    // The station heard from `position` in its kept stream (past live: live); nothing
    // where it is not kept.
    void seekPlay(std::chrono::microseconds position);
    // Live again, playing: the station as it is broadcast now.
    void goLive();
    // The titles heard lately, with their times.
    const playback::HeardTitles& heardTitles() const { return *m_heard; }
    // True while the volume being published is a step of the fade-in that is not its
    // last; a change the listener makes meanwhile is none.
    bool volumeFadeStep() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildPlayerPanel();
    void buildMessagePanel();
    void buildContactPanel();
    void buildTabStrip();
    void buildPlaybackHolders();
    void applyArtwork();
    // Mailbox write: the change handler runs only on a real change of text.
    void setMailbox(QLineEdit* box, const QString& text);
    // The title mailbox: `bytes` as the stream sent them, shown decoded.
    void setTitleMailbox(const QByteArray& bytes);
    // A newer title wants its cover: its lookup starts from the event loop.
    void requestCoverLookup();
    // A picture the worker found: placed when it is still the newest title's.
    void coverFound(const cover::CoverPicture& picture);
    // Effects of playback runs, carried out on the main thread.
    int volumeValue() const override;
    void setVolumeValue(int value) override;
    void advertStarting() override;
    void advertPlaying() override;
    void fadeInStarting() override;
    void showStreamFormat(int sampleRate, int channels) override;
    bool stationWanted() const override;
    void wireHandlers();
    // The desktop's media controls: their requests answered, the player's state shown.
    void connectNowPlaying();
    // Writes what the window shows into the player's state.
    void publishState();
    // Failed attempts of the station in a row, and why the last one failed; the media
    // controls say so once there have been enough of them.
    int m_failedAttempts = 0;
    int m_lastProblem = 0;
    void openLink(const QString& address);
    bool m_sending = false;    // a listener message is on its way
    int m_fadeStepValue = -1;  // the value the fade-in's step sets, while it sets it
    // The directory handshake; false when its request failed.
    bool runDirectoryHandshake();
    // The selector index FormShow starts with: the saved one when the list has it, else
    // the current one; -1 for none.
    int startStationIndex() const;
    void centreOnDesktop();

    Environment& m_env;
    std::unique_ptr<playback::PlayerState> m_ownState;  // when the program has none
    playback::PlayerState* m_state = nullptr;
    WindowControls m_controls;
    std::shared_ptr<playback::MainThreadChannel> m_channel;
    std::unique_ptr<playback::StationPlayer> m_player;
    std::unique_ptr<playback::HeardTitles> m_heard;
    service::StationDirectory m_directory;
    bool m_placed = false;
    // The bytes behind edt_2's text, as the stream sent them.
    QByteArray m_titleBytes;
    struct CoverLookupState {
        bool scheduled = false;  // a lookup's start is queued on the event loop
    } m_cover;
    std::unique_ptr<cover::CoverWorker> m_coverWorker;
};

}  // namespace velora::ui
