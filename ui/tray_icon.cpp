/*
 * Puts the player in the system tray when one exists. Without a tray the constructor returns
 * early, leaving m_icon null and no menu. Otherwise it makes the StationMenu, sets it as the
 * icon's context menu and keeps the tooltip in step with player changes.
 */
#include "ui/tray_icon.h"

#include <QSystemTrayIcon>

#include "ui/log.h"
#include "ui/main_window.h"
#include "ui/station_menu.h"

namespace velora::ui {

TrayIcon::TrayIcon(TForm1& form) : QObject(&form), m_form(form) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcUiDesktop) << "no tray on this desktop: no tray icon";
        return;
    }
    m_menu = std::make_unique<StationMenu>(form);
    m_icon = new QSystemTrayIcon(form.windowIcon(), this);
    m_icon->setContextMenu(m_menu.get());
    // A click or double click triggers the menu's show action, running the same routine as that
    // item.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) {
            m_menu->showAction()->trigger();
        }
    });
    connect(&form.playerState(), &playback::PlayerState::changed, this, &TrayIcon::update);
    update();
    m_icon->show();
    qCInfo(lcUiDesktop) << "tray icon shown with" << m_menu->stationActions().size()
                        << "stations in its menu";
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::shown() const {
    return m_icon != nullptr && m_icon->isVisible();
}

// Empty parts are dropped; both empty gives an empty tip.
QString TrayIcon::toolTip(const QString& station, const QString& title) {
    if (title.isEmpty()) {
        return station;
    }
    return station.isEmpty() ? title : station + QStringLiteral(" — ") + title;
}

void TrayIcon::update() {
    const playback::PlayerState& state = m_form.playerState();
    const QString tip = toolTip(state.stationName(), state.title());
    if (m_icon->toolTip() != tip) {
        m_icon->setToolTip(tip);
    }
}

}  // namespace velora::ui
