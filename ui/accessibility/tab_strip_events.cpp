/*
 * Reports the tab strip's selection and focus to assistive technology by filtering Show on the
 * five panels and FocusIn on the strip. A panel that shows sends a Selection event for its tab,
 * and a Focus event on that tab while the strip holds the focus. m_tabFocusReported keeps the
 * queued report after a FocusIn from repeating a focus that a shown panel has already reported.
 */
#include "ui/accessibility/tab_strip_events.h"

#include <QAccessible>
#include <QEvent>

#include "ui/main_window.h"

namespace velora::ui::accessibility {

namespace {

QWidget* panelOf(const TForm1& f, int n) {
    QWidget* panels[] = {f.panel_yayin, f.Panel_yayinakisi, f.panel_duyurular, f.panel_mesaj,
                         f.panel_iletisim};
    // n must be 1..5; the array follows the tabs' order, so tab n's panel sits at n-1.
    return panels[n - 1];
}

}  // namespace

TabStripEvents::TabStripEvents(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QStringLiteral("tabStripEvents"));
    for (int n = 1; n <= 5; ++n) {
        panelOf(form, n)->installEventFilter(this);
    }
    form.tab->installEventFilter(this);
}

void TabStripEvents::focusTab(int n) {
    if (!m_form.tab->hasFocus()) {
        return;
    }
    QAccessibleEvent focus(m_form.tab, QAccessible::Focus);
    // Accessible children count from 0, tabs from 1.
    focus.setChild(n - 1);
    QAccessible::updateAccessibility(&focus);
    m_tabFocusReported = true;
}

bool TabStripEvents::eventFilter(QObject* watched, QEvent* event) {
    // With no reader listening nothing is reported; the filter returns false on every path, so
    // each event still reaches its widget.
    if (!QAccessible::isActive()) {
        return false;
    }
    if (watched == m_form.tab && event->type() == QEvent::FocusIn) {
        // After the strip's own focus report, which follows this event; a tab that
        // opened meanwhile has said so already.
        m_tabFocusReported = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_tabFocusReported) {
                    focusTab(m_form.currentTab());
                }
            },
            Qt::QueuedConnection);
        return false;
    }
    if (event->type() != QEvent::Show) {
        return false;
    }
    for (int n = 1; n <= 5; ++n) {
        if (watched == panelOf(m_form, n)) {
            QAccessibleEvent selected(m_form.tab, QAccessible::Selection);
            selected.setChild(n - 1);
            QAccessible::updateAccessibility(&selected);
            focusTab(n);
        }
    }
    return false;
}

}  // namespace velora::ui::accessibility
