#include "ui/accessibility/tab_strip_accessible.h"

#include "ui/accessibility/window_accessibility.h"
#include "ui/main_window.h"

namespace velora::ui::accessibility {

namespace {

// The zone of tab `n` (1..5) in the strip's own coordinates, as a press finds it: the
// leftmost column belongs to none, so the last zone ends at the strip's edge.
QRect zone(int n) {
    return QRect((n - 1) * 64 + 1, 1, n == 5 ? 63 : 64, 56);
}

}  // namespace

TabStripAccessible::TabStripAccessible(TForm1& form)
    : QAccessibleWidget(form.controls().tabStrip, QAccessible::PageTabList), m_form(form) {}

TabStripAccessible::~TabStripAccessible() {
    for (QAccessible::Id id : m_tabs) {
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
}

int TabStripAccessible::childCount() const {
    return static_cast<int>(m_tabs.size());
}

QAccessibleInterface* TabStripAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    QAccessible::Id& id = m_tabs[static_cast<std::size_t>(index)];
    if (id == 0) {
        // The registry owns it from here on; this list deletes it when it goes.
        id = QAccessible::registerAccessibleInterface(new PageTabAccessible(m_form, index + 1));
    }
    return QAccessible::accessibleInterface(id);
}

int TabStripAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i] != 0 && QAccessible::accessibleInterface(m_tabs[i]) == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QAccessibleInterface* TabStripAccessible::childAt(int x, int y) const {
    const QPoint at = m_form.controls().tabStrip->mapFromGlobal(QPoint(x, y));
    for (int n = 1; n <= 5; ++n) {
        if (zone(n).contains(at)) {
            return child(n - 1);
        }
    }
    return nullptr;
}

QString TabStripAccessible::text(QAccessible::Text t) const {
    // Unnamed, as a tab bar is: its tabs carry the names, and a name that followed the
    // current tab would be announced as a rename on every change.
    return t == QAccessible::Name ? QString() : QAccessibleWidget::text(t);
}

PageTabAccessible::PageTabAccessible(TForm1& form, int tab) : m_form(&form), m_tab(tab) {}

bool PageTabAccessible::isValid() const {
    return !m_form.isNull();
}

QWindow* PageTabAccessible::window() const {
    return m_form ? m_form->windowHandle() : nullptr;
}

QAccessibleInterface* PageTabAccessible::parent() const {
    return m_form ? QAccessible::queryAccessibleInterface(m_form->controls().tabStrip) : nullptr;
}

QString PageTabAccessible::text(QAccessible::Text t) const {
    return t == QAccessible::Name ? kTabNames[m_tab - 1] : QString();
}

QRect PageTabAccessible::rect() const {
    if (!m_form) {
        return {};
    }
    const QRect r = zone(m_tab);
    return QRect(m_form->controls().tabStrip->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State PageTabAccessible::state() const {
    QAccessible::State s;
    if (!m_form || !m_form->controls().tabStrip->isVisible()) {
        s.invisible = true;
        return s;
    }
    s.selectable = true;
    s.selected = m_form->currentTab() == m_tab;
    s.active = s.selected;
    // The strip takes the focus; its shown tab holds it, as in a tab bar.
    s.focusable = true;
    s.focused = s.selected && m_form->tab->hasFocus();
    return s;
}

void* PageTabAccessible::interface_cast(QAccessible::InterfaceType t) {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
}

QStringList PageTabAccessible::actionNames() const {
    return {pressAction()};
}

void PageTabAccessible::doAction(const QString& action) {
    if (m_form && action == pressAction()) {
        m_form->selectTab(m_tab);
    }
}

}  // namespace velora::ui::accessibility
