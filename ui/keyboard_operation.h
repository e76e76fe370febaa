#pragma once
// Keyboard use of the window: which controls take the focus and in what order, the keys
// of the skinned controls (the play/stop button, the volume, the tab strip, the send
// button and the contact strips), the window's tab keys and its station keys (Ctrl+Up
// and Ctrl+Down step through the stations; the menu key and Shift+F10 open the station
// menu below the play button, except in a text field). Every key runs the handler a
// press of the mouse runs. Controls outside the visible area take no focus.
//
// Thread: main thread only.

#include <QObject>
#include <functional>

namespace velora::ui {

class TForm1;
class FocusRing;
class StationMenu;

class KeyboardOperation final : public QObject {
    Q_OBJECT
public:
    // Made a child of `form`; sets the focus up at once.
    explicit KeyboardOperation(TForm1& form);

    // Volume keys: Page Up and Page Down move it by this much.
    static constexpr int kVolumePage = 10;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrangeFocus();
    void addShortcuts();
    // Shows tab `n` (1..5) and tells the ring and a screen reader.
    void showTab(int n);
    // A key on a skinned control; true when it was used.
    bool controlKey(QObject* control, int key);
    // The station `step` places away in the directory, said to a reader.
    void stepStation(int step);
    void openStationMenu();
    // Runs `open` (a list's click handler); when it shows `box`, `reader` (the box's
    // text) takes the focus.
    static void openByKeyboard(const std::function<void()>& open, QWidget* box, QWidget* reader);
    static bool menuKey(int key, Qt::KeyboardModifiers mods);
    static bool takesItsOwnMenu(QObject* control);

    TForm1& m_form;
    FocusRing* m_ring = nullptr;
    StationMenu* m_menu = nullptr;  // made when first opened
};

}  // namespace velora::ui
