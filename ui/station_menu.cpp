#include "ui/station_menu.h"

#include <QActionGroup>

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
    m_show = new QAction(QStringLiteral("Pencereyi Göster"), this);
    connect(m_show, &QAction::triggered, &form, [this] { m_form.bringForward(); });
    m_quit = new QAction(QStringLiteral("Çıkış"), this);
    connect(
        m_quit, &QAction::triggered, &form, [this] { m_form.close(); }, Qt::QueuedConnection);
    connect(this, &QMenu::aboutToShow, this, &StationMenu::refresh);
    connect(&form.playerState(), &playback::PlayerState::changed, this, &StationMenu::refresh);
    refresh();
}

void StationMenu::refresh() {
    const playback::PlayerState& state = m_form.playerState();
    m_toggle->setText(state.playing() ? QStringLiteral("Durdur") : QStringLiteral("Çal"));
    const QStringList& names = state.stations();
    if (names != m_names || actions().isEmpty()) {
        // Laid out anew: play/stop, the stations, show and quit.
        for (QAction* action : actions()) {
            removeAction(action);
        }
        qDeleteAll(m_stations);
        m_stations.clear();
        m_names = names;
        addAction(m_toggle);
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
    const int selected = state.station();
    for (int i = 0; i < m_stations.size(); ++i) {
        m_stations[i]->setChecked(i == selected);
    }
}

}  // namespace velora::ui
