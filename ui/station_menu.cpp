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
        m_toggle, &QAction::triggered, &form, [this] { m_form.lbl_playMouseDown(); },
        Qt::QueuedConnection);
    m_show = new QAction(QStringLiteral("Pencereyi Göster"), this);
    connect(m_show, &QAction::triggered, &form, [this] {
        m_form.showNormal();
        m_form.raise();
        m_form.activateWindow();
    });
    m_quit = new QAction(QStringLiteral("Çıkış"), this);
    connect(
        m_quit, &QAction::triggered, &form, [this] { m_form.close(); }, Qt::QueuedConnection);
    connect(this, &QMenu::aboutToShow, this, &StationMenu::refresh);
    connect(&form, &TForm1::stateShown, this, &StationMenu::refresh);
    refresh();
}

void StationMenu::refresh() {
    m_toggle->setText(m_form.lbl_playTag != 0 ? QStringLiteral("Durdur") : QStringLiteral("Çal"));
    QStringList names;
    for (int i = 0; i < m_form.cb_radyosec->count(); ++i) {
        names.append(m_form.cb_radyosec->itemText(i));
    }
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
    const int selected = m_form.cb_radyosec->currentIndex();
    for (int i = 0; i < m_stations.size(); ++i) {
        m_stations[i]->setChecked(i == selected);
    }
}

}  // namespace velora::ui
