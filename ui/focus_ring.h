#pragma once
// The focus mark of the window's skinned controls, which paint pictures and have no
// focus frame of their own: a warm ring around the play/stop face, the volume track,
// the current zone of the tab strip, the send button and the contact strips. It shows
// while the keyboard is in use (from a key press until the next mouse press), so the
// window looks as drawn until then. It takes no input and no place in the window's
// accessible tree.
//
// Thread: main thread only.

#include <QFocusFrame>
#include <QPainterPath>

namespace velora::ui {

class TForm1;

class FocusRing final : public QFocusFrame {
    Q_OBJECT
public:
    // Made a child of `form`.
    explicit FocusRing(TForm1& form);

    // Whether keys are in use: the ring shows only then.
    void setKeyboardInUse(bool inUse);
    bool keyboardInUse() const { return m_keyboardInUse; }
    // Places the ring for the window's focus (or hides it); call after a change.
    void follow();
    // The ring's outline in window coordinates; empty while it is hidden.
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The outline around `control` in window coordinates; empty for a control the ring
    // does not mark.
    QPainterPath outlineOf(const QWidget* control) const;

    TForm1& m_form;
    bool m_keyboardInUse = false;
    QPainterPath m_outline;  // in window coordinates
};

}  // namespace velora::ui
