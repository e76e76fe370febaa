/*
 * Speaks texts through a single notification object. It is registered on the first announcement
 * made while a reader listens and reused after that: its name is replaced and an ObjectShow event
 * is sent each time.
 */
#include "ui/accessibility/announcer.h"

#include <QWidget>

namespace velora::ui::accessibility {

Announcer::Announcer(QWidget& window) : QObject(&window), m_window(&window) {
    setObjectName(QStringLiteral("announcer"));
}

// The id is nonzero only once registration happened, so an announcer that never spoke while a
// reader listened deletes nothing.
Announcer::~Announcer() {
    if (m_id != 0) {
        QAccessible::deleteAccessibleInterface(m_id);
    }
}

void Announcer::announce(const QString& text) {
    if (text.isEmpty() || m_window.isNull()) {
        return;
    }
    // Stored before the reader check, so lastAnnounced holds the text even with no reader; an
    // empty text or a vanished window returns earlier and keeps the previous one.
    m_text = text;
    if (!QAccessible::isActive()) {
        return;
    }
    if (m_id == 0) {
        // The registry owns it from here on; this announcer deletes it when it goes.
        m_id =
            QAccessible::registerAccessibleInterface(new AnnouncementAccessible(*m_window, text));
    }
    auto* notice = static_cast<AnnouncementAccessible*>(QAccessible::accessibleInterface(m_id));
    notice->setTextShown(text);
    // A reader speaks a notification when it shows.
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

AnnouncementAccessible::AnnouncementAccessible(QWidget& window, const QString& text)
    : m_window(&window), m_text(text) {}

// Both return null once the window is gone, in step with isValid.
QWindow* AnnouncementAccessible::window() const {
    return m_window ? m_window->windowHandle() : nullptr;
}

QAccessibleInterface* AnnouncementAccessible::parent() const {
    return m_window ? QAccessible::queryAccessibleInterface(m_window) : nullptr;
}

QString AnnouncementAccessible::text(QAccessible::Text t) const {
    return t == QAccessible::Name ? m_text : QString();
}

}  // namespace velora::ui::accessibility
