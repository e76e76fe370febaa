/*
 * A plain-text editor bounded by m_maxLength, where each line break counts as two characters.
 * Typed keys are refused when they do not fit, and pasted text or input-method commits are cut to
 * the room left. A limit of zero or less disables the checks.
 */
#include "ui/limited_text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace velora::ui {

// For example "ab\nc" counts 4 + 1 = 5.
int LimitedTextEdit::countedLength(const QString& text) {
    return static_cast<int>(text.size() + text.count(QLatin1Char('\n')));
}

int LimitedTextEdit::roomLeft() const {
    // The selection counts as free room because typing replaces it. Its breaks come as paragraph
    // separators, so they are turned into '\n' to cost two.
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return m_maxLength - countedLength(toPlainText()) + countedLength(selected);
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
    if (m_maxLength > 0) {
        const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const QString typed = event->text();
        const bool inserts = lineBreak || (!typed.isEmpty() && typed.at(0).isPrint());
        // Ctrl and Alt combinations are shortcuts, not text, and pass through.
        if (inserts && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const int cost = lineBreak ? 2 : countedLength(typed);
            if (cost > roomLeft()) {
                // Accepting the event keeps it from going on to the parent.
                event->accept();  // refused
                return;
            }
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

QString LimitedTextEdit::fitting(QString text) const {
    // Every break becomes a single '\n', so a CR LF pair costs two, not four.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    int room = roomLeft();
    qsizetype fits = 0;
    // A prefix is kept up to the first character that does not fit. With room 3, "ab\nc" keeps
    // "ab", because the break would cost 2 against 1 left.
    for (; fits < text.size(); ++fits) {
        const int cost = text.at(fits) == QLatin1Char('\n') ? 2 : 1;
        if (cost > room) {
            break;
        }
        room -= cost;
    }
    return text.left(fits);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (m_maxLength <= 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    textCursor().insertText(fitting(source->text()));
    ensureCursorVisible();
}

void LimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (m_maxLength <= 0 || event->commitString().isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Rebuilt with the cut commit string, while the preedit text and attributes stay as they were.
    QInputMethodEvent bounded(event->preeditString(), event->attributes());
    bounded.setCommitString(fitting(event->commitString()), event->replacementStart(),
                            event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&bounded);
    event->setAccepted(bounded.isAccepted());
}

}  // namespace velora::ui
