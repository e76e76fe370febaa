#include "ui/accessibility/field_focus_order.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace velora::ui::accessibility {

namespace {

// The reasons on which QLineEdit selects its text as it takes the focus.
bool selectsOnFocus(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

class FocusBeforeCaret final : public QObject {
public:
    explicit FocusBeforeCaret(QLineEdit& field) : QObject(&field), m_field(field) {
        field.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A field with an input mask moves its caret to the first blank instead.
        if (watched != &m_field || event->type() != QEvent::FocusIn ||
            !selectsOnFocus(static_cast<QFocusEvent*>(event)->reason()) ||
            !m_field.inputMask().isEmpty()) {
            return false;
        }
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(&m_field, &plain);
        // Qt reports the focus when the focus event has been handled; the selection
        // follows it in the next turn of the event loop, unless the focus has gone or
        // the listener has typed or moved meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, text = m_field.text(), at = m_field.cursorPosition()] {
                if (m_field.hasFocus() && !m_field.hasSelectedText() && m_field.text() == text &&
                    m_field.cursorPosition() == at) {
                    m_field.selectAll();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QLineEdit& m_field;
};

}  // namespace

void reportFocusBeforeCaret(QLineEdit& field) {
    new FocusBeforeCaret(field);  // owned by the field
}

}  // namespace velora::ui::accessibility
