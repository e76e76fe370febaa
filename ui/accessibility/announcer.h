#pragma once
// Polite announcements to a screen reader: a text is spoken without moving the focus,
// as a desktop notification of the window is. Each announcement is an accessible
// notification that shows with the text as its name; it belongs to the window but is
// none of its children, so reviewing the window never lands on it.
//
// Thread: main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/accessibility/leaf_accessible.h"

namespace velora::ui::accessibility {

class Announcer final : public QObject {
    Q_OBJECT
public:
    // Made a child of `window`.
    explicit Announcer(QWidget& window);
    ~Announcer() override;

    // Says `text` when a reader listens; an empty text says nothing.
    void announce(const QString& text);
    // The last text said (or that would have been, with no reader listening).
    QString lastAnnounced() const { return m_text; }

private:
    QPointer<QWidget> m_window;
    QString m_text;
    QAccessible::Id m_id = 0;
};

// The notification an announcement shows as.
class AnnouncementAccessible final : public LeafAccessible {
public:
    AnnouncementAccessible(QWidget& window, const QString& text);
    void setTextShown(const QString& text) { m_text = text; }

    bool isValid() const override { return !m_window.isNull(); }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<QWidget> m_window;
    QString m_text;
};

}  // namespace velora::ui::accessibility
