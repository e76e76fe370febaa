#pragma once
// Tells a screen reader which tab shows, as a tab bar does: the tab whose panel comes up
// is selected, and while the strip has the focus the focus moves onto that tab, so the
// reader says its name and place ("Yayın Akışı, page tab, 2 of 5"). A tab chosen with
// the mouse is reported the same way.
//
// Thread: main thread only.

#include <QObject>

namespace velora::ui {

class TForm1;

namespace accessibility {

class TabStripEvents final : public QObject {
    Q_OBJECT
public:
    // Made a child of `form`.
    explicit TabStripEvents(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Focus on tab `n` (1..5), when the strip has the focus.
    void focusTab(int n);

    TForm1& m_form;
    bool m_tabFocusReported = false;  // since the strip last took the focus
};

}  // namespace accessibility
}  // namespace velora::ui
