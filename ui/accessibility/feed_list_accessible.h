#pragma once
// The schedule and announcement lists for assistive technology: a list whose children
// are its rows, each a list item named as the row reads. The current row is selected,
// and focused while the list has the focus; pressing a row opens it as a click does.
// Rows scrolled out of view are there but not showing.
//
// Thread: main thread only.

#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

#include "ui/accessibility/leaf_accessible.h"
#include "ui/guide/feed_list_view.h"

namespace velora::ui::accessibility {

class FeedListAccessible final : public QAccessibleWidget {
public:
    explicit FeedListAccessible(FeedListView& list);
    ~FeedListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    FeedListView& list() const { return *static_cast<FeedListView*>(widget()); }
    // One interface per row index, registered on first use; a row index keeps its item
    // across loads, which only change its texts.
    mutable std::vector<QAccessible::Id> m_rows;
};

class FeedRowAccessible final : public LeafAccessible, public QAccessibleActionInterface {
public:
    FeedRowAccessible(FeedListView& list, int row);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<FeedListView> m_list;
    int m_row;
};

}  // namespace velora::ui::accessibility
