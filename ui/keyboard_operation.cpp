#include "ui/keyboard_operation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

#include "ui/accessibility/announcer.h"
#include "ui/accessibility/window_accessibility.h"
#include "ui/focus_ring.h"
#include "ui/main_window.h"
#include "ui/station_menu.h"

namespace velora::ui {

KeyboardOperation::KeyboardOperation(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QStringLiteral("keyboardOperation"));
    m_ring = new FocusRing(form);  // owned by the window
    arrangeFocus();
    addShortcuts();
    // Keys anywhere in the window show the ring, a mouse press hides it; keys on the
    // skinned controls are taken before the controls see them.
    qApp->installEventFilter(this);
    // The strip's ring follows the tab shown; the play button's state changes nothing.
    connect(&form.playerState(), &playback::PlayerState::changed, m_ring, &FocusRing::follow);
    // And a list's current row.
    const WindowControls& c = form.controls();
    for (const GuideList* guide : {&c.schedule, &c.announcements}) {
        connect(guide->list, &FeedListView::currentRowChanged, m_ring, &FocusRing::follow);
    }
}

void KeyboardOperation::arrangeFocus() {
    TForm1& f = m_form;
    const WindowControls& c = f.controls();
    // Whatever lies wholly outside the 320 x 480 client area is never reached.
    const QRect visible = f.rect();
    for (QWidget* w : f.findChildren<QWidget*>()) {
        if (!visible.intersects(QRect(w->mapTo(&f, QPoint()), w->size()))) {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    // The skinned controls are reached by Tab; a click leaves the focus where it was.
    for (QWidget* w :
         std::initializer_list<QWidget*>{c.playButton, c.tabStrip, c.sendButton, c.webLink,
                                         c.addressLink, c.stationLinkA, c.stationLinkB}) {
        w->setFocusPolicy(Qt::TabFocus);
    }
    // The day buttons and the detail boxes' close buttons: Space presses them.
    for (QWidget* w : c.guideButtons) {
        w->setFocusPolicy(Qt::TabFocus);
    }
    // The detail boxes a list opens: the arrows walk their text with a caret, which a
    // reader follows line by line (read-only text has none of its own). It shows only
    // while a box has the focus.
    for (QWidget* text : {c.schedule.detailText, c.announcements.detailText}) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(text)) {
            plain->setTextInteractionFlags(plain->textInteractionFlags() |
                                           Qt::TextSelectableByKeyboard);
        } else if (auto* rich = qobject_cast<QTextEdit*>(text)) {
            rich->setTextInteractionFlags(rich->textInteractionFlags() |
                                          Qt::TextSelectableByKeyboard);
        }
    }
    // Tab leaves the message for the send button.
    c.messageField->setTabChangesFocus(true);
    // Panel by panel from the top, the tab strip last; hidden panels are passed over.
    const QWidget* order[] = {c.playButton,   c.volume,       c.nameField, c.mailField,
                              c.messageField, c.sendButton,   c.webLink,   c.addressLink,
                              c.stationLinkA, c.stationLinkB, c.tabStrip};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
    }
    // The first control the listener sees has the focus when the window opens.
    c.playButton->setFocus(Qt::OtherFocusReason);
}

void KeyboardOperation::addShortcuts() {
    auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, &m_form);  // owned by the window
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    const auto step = [this](int by) { showTab((m_form.currentTab() - 1 + by + 5) % 5 + 1); };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), [step] { step(1); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [step] { step(-1); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [step] { step(-1); });
    for (int n = 1; n <= 5; ++n) {
        add(QKeySequence(Qt::CTRL | (Qt::Key_0 + n)), [this, n] { showTab(n); });
    }
    add(QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { stepStation(-1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { stepStation(1); });
}

void KeyboardOperation::showTab(int n) {
    // The strip takes the focus, so a reader hears the tab that opens; then the tab
    // opens as a press on its zone does (the schedule and the announcements are
    // fetched again).
    m_form.controls().tabStrip->setFocus(Qt::ShortcutFocusReason);
    m_form.selectTab(n);
    m_ring->follow();
}

void KeyboardOperation::stepStation(int step) {
    const playback::PlayerState& state = m_form.playerState();
    if (state.stations().isEmpty()) {
        return;
    }
    m_form.chooseNeighbourStation(step);
    if (auto* announcer = accessibility::announcerOf(m_form)) {
        announcer->announce(state.stationName());
    }
}

void KeyboardOperation::openStationMenu() {
    if (m_menu == nullptr) {
        m_menu = new StationMenu(m_form, &m_form);  // owned by the window
        m_menu->setObjectName(QStringLiteral("windowStationMenu"));
        // The window is already shown.
        m_menu->showAction()->setVisible(false);
    }
    // Below the play button, where the station plays.
    const QWidget* button = m_form.controls().playButton;
    m_menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    // Opened from the keyboard, the menu starts on the station that plays (or on play and
    // stop when none is chosen), as a menu opened by its key does: the arrows go on from
    // there, and a reader says where the listener is.
    const int station = m_form.playerState().station();
    const QList<QAction*> stations = m_menu->stationActions();
    m_menu->setActiveAction(station >= 0 && station < stations.size() ? stations[station]
                                                                      : m_menu->toggleAction());
}

void KeyboardOperation::openByKeyboard(const std::function<void()>& open, QWidget* box,
                                       QWidget* reader) {
    open();
    // The box's text takes the focus, so a reader reads it at once.
    if (box->isVisible()) {
        reader->setFocus(Qt::OtherFocusReason);
    }
}

bool KeyboardOperation::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == &m_form) {
                m_ring->setKeyboardInUse(true);
            }
            break;
        case QEvent::MouseButtonPress:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == &m_form) {
                m_ring->setKeyboardInUse(false);
            }
            return false;
        default:
            return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Only where the key arrives first: a key a control leaves goes on to its parents.
    if (menuKey(key->key(), mods) && !takesItsOwnMenu(watched) &&
        watched == (QApplication::focusWidget() ? QApplication::focusWidget()
                                                : static_cast<QWidget*>(&m_form))) {
        openStationMenu();
        return true;
    }
    // A held key repeats on the volume and the strip, never on a button.
    const bool held = key->isAutoRepeat() && watched != m_form.controls().volume &&
                      watched != m_form.controls().tabStrip;
    if (mods != Qt::NoModifier || held) {
        return false;
    }
    return controlKey(watched, key->key());
}

bool KeyboardOperation::controlKey(QObject* control, int key) {
    TForm1& f = m_form;
    const WindowControls& c = f.controls();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (control == c.playButton && press) {
        f.togglePlay();
        return true;
    }
    if (control == c.sendButton && press) {
        emit c.sendButton->clicked();
        return true;
    }
    // Return on a list opens its current row, as a click on it does.
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    for (const GuideList* guide : {&c.schedule, &c.announcements}) {
        if (control == guide->list && enter) {
            FeedListView* list = guide->list;
            openByKeyboard([list] { list->pressRow(list->currentRow()); }, guide->detail,
                           guide->detailText);
            return true;
        }
    }
    if (control == c.volume) {
        // Page keys by ten, and Up/Down as on any slider.
        const int by = key == Qt::Key_PageUp     ? kVolumePage
                       : key == Qt::Key_PageDown ? -kVolumePage
                       : key == Qt::Key_Up       ? c.volume->Increment()
                       : key == Qt::Key_Down     ? -c.volume->Increment()
                                                 : 0;
        if (by == 0) {
            return false;
        }
        c.volume->SetValue(f.playerState().volume() + by);
        return true;
    }
    if (control == c.tabStrip) {
        const int n = f.currentTab();
        const int to = key == Qt::Key_Left    ? n - 1
                       : key == Qt::Key_Right ? n + 1
                       : key == Qt::Key_Home  ? 1
                       : key == Qt::Key_End   ? 5
                                              : 0;
        if (to >= 1 && to <= 5) {
            showTab(to);
            return true;
        }
        return false;
    }
    if (auto* link = qobject_cast<ImageControl*>(control); link && press) {
        // The contact strips: a key is a click.
        emit link->clicked();
        return true;
    }
    return false;
}

}  // namespace velora::ui

namespace velora::ui {

bool KeyboardOperation::menuKey(int key, Qt::KeyboardModifiers mods) {
    return (key == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

bool KeyboardOperation::takesItsOwnMenu(QObject* control) {
    // Text fields offer their editing menu on the same keys.
    return qobject_cast<QLineEdit*>(control) != nullptr ||
           qobject_cast<QPlainTextEdit*>(control) != nullptr ||
           qobject_cast<QTextEdit*>(control) != nullptr;
}

}  // namespace velora::ui
