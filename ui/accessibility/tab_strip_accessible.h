#pragma once
// The tab strip for assistive technology: a page-tab list of five page tabs, one per
// panel, named as the strip's captions read; the tab whose panel shows is selected (and
// focused while the strip has the focus), and pressing a tab chooses it as a press on
// its zone does.
//
// Thread: main thread only.

#include <QAccessibleWidget>
#include <QPointer>
#include <array>

#include "ui/accessibility/leaf_accessible.h"

namespace velora::ui {

class TForm1;

namespace accessibility {

class TabStripAccessible final : public QAccessibleWidget {
public:
    explicit TabStripAccessible(TForm1& form);
    ~TabStripAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

    TForm1& form() const { return m_form; }

private:
    TForm1& m_form;
    mutable std::array<QAccessible::Id, 5> m_tabs{};  // registered on first use
};

// One zone of the strip (not a widget of its own).
class PageTabAccessible final : public LeafAccessible, public QAccessibleActionInterface {
public:
    PageTabAccessible(TForm1& form, int tab);  // tab 1..5

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TForm1> m_form;
    int m_tab;
};

}  // namespace accessibility
}  // namespace velora::ui
