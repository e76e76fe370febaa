#pragma once
// The player in the desktop's tray (a status notifier item where the desktop has one):
// its tooltip is the station and the title as heard, its menu the StationMenu, a click
// on it shows the window. Without a tray nothing is made and the program runs as
// without it.
//
// Thread: main thread only.

#include <QObject>
#include <memory>

class QSystemTrayIcon;

namespace velora::ui {

class TForm1;
class StationMenu;

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TForm1& form);
    ~TrayIcon() override;

    // Whether the icon is in a tray.
    bool shown() const;
    // "Station — Title", the station alone while no title is heard.
    static QString toolTip(const QString& station, const QString& title);

private:
    void update();

    TForm1& m_form;
    std::unique_ptr<StationMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;  // child of this
};

}  // namespace velora::ui
