#pragma once
// The player's menu outside its window (the tray icon's): play or stop, the directory's
// stations with the selected one checked, show the window, quit. Each item runs the
// window's own routine: a station is chosen through the selector's close-up, so it does
// everything a choice in the list does.
//
// Thread: main thread only.

#include <QMenu>

namespace velora::ui {

class TForm1;

class StationMenu final : public QMenu {
    Q_OBJECT
public:
    explicit StationMenu(TForm1& form, QWidget* parent = nullptr);

    // Fills the menu again from the window: its stations and what plays.
    void refresh();

    QAction* toggleAction() const { return m_toggle; }
    QAction* showAction() const { return m_show; }
    QAction* quitAction() const { return m_quit; }
    // One item per station, in directory order.
    QList<QAction*> stationActions() const { return m_stations; }

private:
    TForm1& m_form;
    QAction* m_toggle = nullptr;
    QAction* m_show = nullptr;
    QAction* m_quit = nullptr;
    QList<QAction*> m_stations;
    QStringList m_names;  // the stations the items were made for
};

}  // namespace velora::ui
