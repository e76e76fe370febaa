/*
 * Presents a feed list view to readers as a list whose rows are small interfaces made on demand.
 * The list builds a row's interface the first time a reader asks for that index, registers it and
 * keeps its id in a table grown to fit, so later requests get the same object; the destructor
 * deletes every registered row. Each row holds only its index and a guarded pointer to the view,
 * and asks the view for its text, rectangle, state and press each time.
 */
#include "ui/accessibility/feed_list_accessible.h"

namespace velora::ui::accessibility {

FeedListAccessible::FeedListAccessible(FeedListView& list)
    : QAccessibleWidget(&list, QAccessible::List) {}

FeedListAccessible::~FeedListAccessible() {
    for (QAccessible::Id id : m_rows) {
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
}

// The count follows the view, not the table of ids, which can be longer after rows went away.
int FeedListAccessible::childCount() const {
    return list().rowCount();
}

QAccessibleInterface* FeedListAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // New slots are filled with 0, which marks rows not yet registered.
    if (static_cast<std::size_t>(index) >= m_rows.size()) {
        m_rows.resize(static_cast<std::size_t>(index) + 1, 0);
    }
    QAccessible::Id& id = m_rows[static_cast<std::size_t>(index)];
    if (id == 0) {
        // The registry owns it from here on; this list deletes it when it goes.
        id = QAccessible::registerAccessibleInterface(new FeedRowAccessible(list(), index));
    }
    return QAccessible::accessibleInterface(id);
}

int FeedListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i] != 0 && QAccessible::accessibleInterface(m_rows[i]) == child) {
            // A cached row past the current count answers -1, as it no longer belongs to the list.
            return static_cast<int>(i) < childCount() ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

QAccessibleInterface* FeedListAccessible::childAt(int x, int y) const {
    // An index outside the rows makes child return null.
    return child(list().rowAt(list().mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface* FeedListAccessible::focusChild() const {
    // Without focus on the view no row is the focus child.
    return list().hasFocus() ? child(list().currentRow()) : nullptr;
}

FeedRowAccessible::FeedRowAccessible(FeedListView& list, int row) : m_list(&list), m_row(row) {}

bool FeedRowAccessible::isValid() const {
    return !m_list.isNull();
}

QWindow* FeedRowAccessible::window() const {
    return m_list ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface* FeedRowAccessible::parent() const {
    return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr;
}

QString FeedRowAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name || !m_list || m_row >= m_list->rowCount()) {
        return {};
    }
    return m_list->rowText(m_row);
}

QRect FeedRowAccessible::rect() const {
    if (!m_list) {
        return {};
    }
    const QRect r = m_list->rowRect(m_row);
    // An empty row rectangle, as for a row scrolled out of view, is returned empty rather than
    // mapped to screen coordinates.
    return r.isEmpty() ? QRect() : QRect(m_list->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::State FeedRowAccessible::state() const {
    QAccessible::State s;
    // A row past the count after the list shrank, or any row of a hidden list, reads as invisible
    // with no other flags.
    if (!m_list || m_row >= m_list->rowCount() || !m_list->isVisible()) {
        s.invisible = true;
        return s;
    }
    if (m_list->rowRect(m_row).isEmpty()) {
        s.offscreen = true;  // scrolled out of view
    }
    s.selectable = true;
    s.focusable = true;
    // The current row is the selected one; it is focused only while the view has focus.
    s.selected = m_list->currentRow() == m_row;
    s.focused = s.selected && m_list->hasFocus();
    return s;
}

void* FeedRowAccessible::interface_cast(QAccessible::InterfaceType t) {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
}

QStringList FeedRowAccessible::actionNames() const {
    return {pressAction()};
}

// The press is ignored once the view is gone.
void FeedRowAccessible::doAction(const QString& action) {
    if (m_list && action == pressAction()) {
        m_list->pressRow(m_row);
    }
}

}  // namespace velora::ui::accessibility
