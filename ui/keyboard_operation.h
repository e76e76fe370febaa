#pragma once
// Keyboard use of the window: which controls take the focus and in what order, the keys
// of the skinned controls (the play/stop button, the volume, the tab strip, the send
// button and the contact strips) and the window's tab keys. Every key runs the handler a
// press of the mouse runs. Controls outside the visible area take no focus.
//
// Thread: main thread only.

#include <QObject>

namespace velora::ui {

class TForm1;
class FocusRing;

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

    TForm1& m_form;
    FocusRing* m_ring = nullptr;
};

}  // namespace velora::ui
