#pragma once
// The player's menu outside its window (the tray icon's): play or stop; pause or resume,
// back 30 s and back to live (with how far behind live the listener is, as of the menu's
// opening); the titles heard lately, each copied to the clipboard when chosen; the
// directory's stations with the selected one checked; show the window; quit. Each item
// runs the window's own routine: a station is chosen through the selector's close-up, so
// it does everything a choice in the list does. Items that cannot act are disabled.
//
// Thread: main thread only.

#include <QMenu>
#include <chrono>

namespace velora::ui {

class TForm1;

class StationMenu final : public QMenu {
    Q_OBJECT
public:
    explicit StationMenu(TForm1& form, QWidget* parent = nullptr);

    // Fills the menu again from the window: its stations and what plays.
    void refresh();
    // How far behind live: "−2:35", "−1:02:35".
    static QString delayText(std::chrono::microseconds behind);

    QAction* toggleAction() const { return m_toggle; }
    QAction* showAction() const { return m_show; }
    QAction* quitAction() const { return m_quit; }
    QAction* pauseAction() const { return m_pause; }
    QAction* backAction() const { return m_back; }
    QAction* liveAction() const { return m_live; }
    // The submenu of the titles heard lately, newest first ("14:05  Artist - Title").
    QMenu* recentMenu() const { return m_recent; }
    // One item per station, in directory order.
    QList<QAction*> stationActions() const { return m_stations; }

private:
    void refreshTimeShift();
    void refreshRecent();

    TForm1& m_form;
    QAction* m_pause = nullptr;
    QAction* m_back = nullptr;
    QAction* m_live = nullptr;
    QMenu* m_recent = nullptr;
    QAction* m_toggle = nullptr;
    QAction* m_show = nullptr;
    QAction* m_quit = nullptr;
    QList<QAction*> m_stations;
    QStringList m_names;  // the stations the items were made for
};

}  // namespace velora::ui
