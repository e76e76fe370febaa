#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "ui/accessibility/window_accessibility.h"
#include "ui/keyboard_operation.h"
#include "ui/pending_events.h"
#include "ui/window_fonts.h"
#include "ui/window_placement.h"

namespace velora::ui {

void StationSelector::hidePopup() {
    // Only a list that was open closes up (hiding the window hides it too).
    const bool wasOpen = view() && view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen) {
        // The list closes before the combo box takes up the entry chosen in it (by Return
        // or a click): the close-up is reported once that is done, so it reads the
        // chosen index.
        QMetaObject::invokeMethod(this, &StationSelector::closedUp, Qt::QueuedConnection);
    }
}

TForm1::TForm1(Environment& env, QWidget* parent)
    : QWidget(parent),
      m_env(env),
      m_ownState(env.playerState ? nullptr : std::make_unique<playback::PlayerState>()),
      m_state(env.playerState ? env.playerState : m_ownState.get()) {
    setObjectName(QStringLiteral("Form1"));
    installWindowFonts();
    service::WaitPolicy wait;
    wait.pumpEvents = processPendingEvents;
    IdHTTP1.setWaitPolicy(wait);
    m_coverWorker = std::make_unique<cover::CoverWorker>(
        IdHTTP1, env.hosts.imageSearch,
        [this](const cover::CoverPicture& picture) { coverFound(picture); });
    buildControls();
    m_channel = std::make_shared<playback::MainThreadChannel>();
    m_player = std::make_unique<playback::StationPlayer>(m_env.audio, m_channel, *this);
    m_state->setTimeShiftSource([this] { return m_player->shiftStatus(); });
    m_heard = std::make_unique<playback::HeardTitles>();
    m_heard->follow(*m_state, [this] { return m_env.now(); });
    connect(cb_radyosec, &StationSelector::closedUp, this, [this] { cb_radyosecCloseUp(); });
    connect(lbl_play, &ImageControl::mousePressed, this, [this] { lbl_playMouseDown(); });
    connect(btn_dur, &QPushButton::clicked, this, [this] { btn_durClick(); });
    connect(btn_basla, &QPushButton::clicked, this, [this] { btn_baslaClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
    connect(Timer4, &QTimer::timeout, this, [this] { Timer4Timer(); });
    Slider_volume->SetOnChange([this](TSlider*) { Slider_volumeChange(); });
    publishState();
    connectNowPlaying();
    // Keys, the focus mark and what a screen reader is told.
    new KeyboardOperation(*this);  // owned by the window
    accessibility::describeWindow(*this);
}

TForm1::~TForm1() {
    // The program's state outlives the window and its player.
    m_state->setTimeShiftSource({});
    // Children hidden while the window goes away must not start handlers any more.
    cb_radyosec->disconnect(this);
    // Nor does the focus moving among them.
    qApp->disconnect(this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A request still waiting inside a handler gives up at once, so closing ends the
    // program promptly.
    IdHTTP1.cancelAll();
    m_coverWorker->cancelAll();
    // Runs waiting for the window are released; nothing they report is handled any more.
    m_channel->close();
    QWidget::closeEvent(event);
}

void TForm1::showMainWindow() {
    FormShow();
    centreOnDesktop();
    show();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame is only known once the window system has it: centre again with it.
    centreOnDesktop();
}

void TForm1::centreOnDesktop() {
    if (m_placed && isVisible()) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QSize outer = isVisible() ? frameGeometry().size() : size();
    move(centredOnDesktop(screen->virtualGeometry(), outer));
    m_placed = isVisible();
}

void TForm1::FitTitleLabel(const QString& text) {
    // 8 points, or 6 when the text is wider than the label (pixel sizes at 96 dpi: the
    // window does not scale with the display).
    QFont font = calan2->font();
    font.setPixelSize(11);
    if (QFontMetrics(font).horizontalAdvance(text) > 177) {
        font.setPixelSize(8);
    }
    calan2->setFont(font);
    calan2->setText(text);
}

}  // namespace velora::ui
