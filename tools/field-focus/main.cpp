// A plain Qt window: two line edits and a plain text edit, reached by Tab. Run on an
// accessibility bus, it shows the order in which this Qt reports a field taking the
// focus, which a screen reader depends on (see ui/accessibility/field_focus_order.h).
//
//   field-focus                 opens the window as Qt makes it
//   field-focus --focus-first   the line edits report their focus before their caret,
//                               as the player's message form does

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

#include "ui/accessibility/field_focus_order.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool focusFirst = argc > 1 && std::strcmp(argv[1], "--focus-first") == 0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Field focus"));
    auto* layout = new QVBoxLayout(&window);
    auto* name = new QLineEdit;
    name->setAccessibleName(QStringLiteral("Ad"));
    auto* mail = new QLineEdit;
    mail->setAccessibleName(QStringLiteral("E-posta"));
    auto* message = new QPlainTextEdit;
    message->setAccessibleName(QStringLiteral("Mesaj"));
    message->setTabChangesFocus(true);
    if (focusFirst) {
        velora::ui::accessibility::reportFocusBeforeCaret(*name);
        velora::ui::accessibility::reportFocusBeforeCaret(*mail);
    }
    layout->addWidget(name);
    layout->addWidget(mail);
    layout->addWidget(message);
    window.resize(320, 240);
    window.show();
    return app.exec();
}
