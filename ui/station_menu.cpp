/*
 * Builds the tray's menu from the window's player state and keeps it current. The constructor
 * makes each fixed action once, ties it to a routine of the window, and connects the player's and
 * the heard titles' change signals to the refresh methods. refresh updates the item texts on each
 * call, but rebuilds the item list only when the station names differ from those last built for.
 * refreshRecent rebuilds the recent-titles submenu on its own.
 */
#include "ui/station_menu.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "ui/main_window.h"

namespace velora::ui {

StationMenu::StationMenu(TForm1& form, QWidget* parent) : QMenu(parent), m_form(form) {
    setObjectName(QStringLiteral("StationMenu"));
    // Queued: the window's routines process events, which a menu still closing must not
    // be in the middle of.
    m_toggle = new QAction(this);
    connect(
        m_toggle, &QAction::triggered, &form, [this] { m_form.togglePlay(); },
        Qt::QueuedConnection);
    m_pause = new QAction(this);
    connect(
        m_pause, &QAction::triggered, &form,
        [this] { m_form.playerState().paused() ? m_form.resumePlay() : m_form.pausePlay(); },
        Qt::QueuedConnection);
    // The target is the heard position minus 30 s, clamped at 0. For example, heard at 12 s seeks
    // to 0, not to −18 s.
    m_back = new QAction(QStringLiteral("30 sn Geri"), this);
    connect(
        m_back, &QAction::triggered, &form,
        [this] {
            using namespace std::chrono_literals;
            const auto heard = m_form.playerState().timeShift().position;
            m_form.seekPlay(std::max(heard - 30s, std::chrono::microseconds(0)));
        },
        Qt::QueuedConnection);
    m_live = new QAction(this);
    connect(
        m_live, &QAction::triggered, &form, [this] { m_form.goLive(); }, Qt::QueuedConnection);
    m_recent = new QMenu(QStringLiteral("Son Dinlenenler"), this);
    m_recent->setObjectName(QStringLiteral("recentTitles"));
    m_show = new QAction(QStringLiteral("Pencereyi Göster"), this);
    connect(m_show, &QAction::triggered, &form, [this] { m_form.bringForward(); });
    m_quit = new QAction(QStringLiteral("Çıkış"), this);
    connect(
        m_quit, &QAction::triggered, &form, [this] { m_form.close(); }, Qt::QueuedConnection);
    // Refreshed on each opening as well as on each player change, so the delay in the live item is
    // as of the menu's opening.
    connect(this, &QMenu::aboutToShow, this, &StationMenu::refresh);
    connect(&form.playerState(), &playback::PlayerState::changed, this, &StationMenu::refresh);
    connect(&form.heardTitles(), &playback::HeardTitles::changed, this,
            &StationMenu::refreshRecent);
    // The first refresh lays out the items, because actions() is still empty.
    refresh();
    refreshRecent();
}

// Minutes get two digits only when hours are shown. For example, 155 s gives "−2:35" and 3755 s
// gives "−1:02:35". Part seconds are cut off by the cast.
QString StationMenu::delayText(std::chrono::microseconds behind) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(behind).count();
    const QString minutesSeconds =
        QStringLiteral("%1:%2")
            .arg(seconds / 60 % 60, seconds >= 3600 ? 2 : 1, 10, QChar('0'))
            .arg(seconds % 60, 2, 10, QChar('0'));
    const QString hours = seconds >= 3600 ? QString::number(seconds / 3600) + ':' : QString();
    return QStringLiteral("−") + hours + minutesSeconds;
}

void StationMenu::refreshTimeShift() {
    using namespace std::chrono_literals;
    const playback::PlayerState& state = m_form.playerState();
    m_pause->setText(state.paused() ? QStringLiteral("Devam Et") : QStringLiteral("Duraklat"));
    // Where the stream is not kept, pausing stops it; nothing else can act.
    m_pause->setEnabled(state.playing());
    const bool kept = state.playing() && state.seekable();
    m_back->setEnabled(kept);
    // Outside a kept stream the player's status is not read. The live item then stays disabled,
    // since it needs kept.
    const audio::ShiftStatus shift = kept ? state.timeShift() : audio::ShiftStatus{};
    const auto behind = shift.live - shift.position;
    QString live = QStringLiteral("Canlı Yayına Dön");
    // Under a second behind counts as live: no delay is shown, and the item acts only while
    // paused.
    if (behind >= 1s) {
        live += QStringLiteral(" (") + delayText(behind) + ')';
    }
    m_live->setText(live);
    m_live->setEnabled(kept && (state.paused() || behind >= 1s));
}

void StationMenu::refreshRecent() {
    m_recent->clear();
    for (const playback::HeardTitles::Entry& entry : m_form.heardTitles().entries()) {
        QString text =
            entry.began.toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") + entry.title;
        // "&" would mark a mnemonic.
        auto* item = m_recent->addAction(text.replace('&', QStringLiteral("&&")));
        // The title is captured by value, so the item copies the text it was made with.
        connect(item, &QAction::triggered, this,
                [title = entry.title] { QGuiApplication::clipboard()->setText(title); });
    }
    m_recent->setEnabled(!m_recent->isEmpty());
}

void StationMenu::refresh() {
    const playback::PlayerState& state = m_form.playerState();
    m_toggle->setText(state.playing() ? QStringLiteral("Durdur") : QStringLiteral("Çal"));
    refreshTimeShift();
    const QStringList& names = state.stations();
    // An empty menu also forces the layout, which covers a first call whose empty names equal the
    // empty m_names.
    if (names != m_names || actions().isEmpty()) {
        // Laid out anew: play/stop and the time shift, the stations, show and quit.
        for (QAction* action : actions()) {
            removeAction(action);
        }
        // Only the station actions are deleted. The fixed ones are children of the menu, are only
        // removed, and are added again below.
        qDeleteAll(m_stations);
        m_stations.clear();
        m_names = names;
        addAction(m_toggle);
        addAction(m_pause);
        addAction(m_back);
        addAction(m_live);
        addMenu(m_recent);
        addSeparator();
        auto* group = new QActionGroup(this);
        for (int i = 0; i < names.size(); ++i) {
            auto* station = new QAction(names[i], group);
            station->setCheckable(true);
            connect(
                station, &QAction::triggered, &m_form, [this, i] { m_form.chooseStation(i); },
                Qt::QueuedConnection);
            addAction(station);
            m_stations.append(station);
        }
        if (!names.isEmpty()) {
            addSeparator();
        }
        addAction(m_show);
        addAction(m_quit);
    }
    // An index outside the list leaves every station unchecked.
    const int selected = state.station();
    for (int i = 0; i < m_stations.size(); ++i) {
        m_stations[i]->setChecked(i == selected);
    }
}

}  // namespace velora::ui
