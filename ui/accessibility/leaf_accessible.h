#pragma once
// What every part of a control without a widget of its own (a page tab, a list row, an
// announcement) says alike: no object behind it, no children, and a text a reader
// cannot set.
//
// Thread: main thread only.

#include <QAccessibleInterface>

namespace velora::ui::accessibility {

class LeafAccessible : public QAccessibleInterface {
public:
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
};

}  // namespace velora::ui::accessibility
