#pragma once
// A multi-line text field that holds at most a given number of characters, counting a
// line break as two (it travels as CR LF). A keystroke that would go beyond the limit
// is refused; a paste or the text of an input method is cut to what still fits. Tab
// moves the focus, as in the rest of a form, instead of typing a character.

#include <QPlainTextEdit>

namespace velora::ui {

class LimitedTextEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LimitedTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {
        setTabChangesFocus(true);
    }
    void setMaxLength(int length) { m_maxLength = length; }
    int maxLength() const { return m_maxLength; }
    // Characters as counted against the limit.
    static int countedLength(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    int roomLeft() const;
    // The part of `text` (line breaks made "\n") that fits in what is left.
    QString fitting(QString text) const;
    int m_maxLength = 0;  // 0 = no limit
};

}  // namespace velora::ui
