#include "ui/accessibility/window_accessibility.h"

#include <QAccessible>

#include "ui/accessibility/accessible_controls.h"
#include "ui/accessibility/tab_strip_accessible.h"
#include "ui/caption_label.h"
#include "ui/main_window.h"

namespace velora::ui::accessibility {

namespace {

using Role = QAccessible::Role;

QAccessibleInterface* describePicture(TForm1& f, QWidget* w) {
    const WindowControls& c = f.controls();
    // A press is a click, which the window answers with the control's own handler.
    const auto click = [w] { emit static_cast<ImageControl*>(w)->clicked(); };
    if (w == c.playButton) {
        return new PressableAccessible(
            w, Role::Button, [&f] { return f.playerState().playing() ? kStopName : kPlayName; },
            [&f] { f.togglePlay(); });
    }
    if (w == c.sendButton) {
        return new PressableAccessible(
            w, Role::Button, [] { return kSendName; }, click);
    }
    if (w == c.tabStrip) {
        return new TabStripAccessible(f);
    }
    // The contact strips that open a page, named as they read, or by the page.
    if (w == c.webLink) {
        return new PressableAccessible(
            w, Role::Link, [] { return QStringLiteral("Web"); }, click);
    }
    if (w == c.addressLink) {
        return new PressableAccessible(
            w, Role::Link, [] { return QStringLiteral("Adres"); }, click);
    }
    if (w == c.stationLinkA) {
        return new PressableAccessible(
            w, Role::Link, [&f] { return f.LinkA; }, click);
    }
    if (w == c.stationLinkB) {
        return new PressableAccessible(
            w, Role::Link, [&f] { return f.LinkB; }, click);
    }
    return nullptr;
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (key == QLatin1String(TForm1::staticMetaObject.className())) {
        return new WindowAccessible(*static_cast<TForm1*>(widget));
    }
    auto* form = qobject_cast<TForm1*>(widget->window());
    if (form == nullptr) {
        return nullptr;
    }
    if (key == QLatin1String(ImageControl::staticMetaObject.className())) {
        return describePicture(*form, widget);
    }
    if (key == QLatin1String(CaptionLabel::staticMetaObject.className())) {
        return new CaptionAccessible(*static_cast<QLabel*>(widget));
    }
    if (key == QLatin1String(TSlider::staticMetaObject.className()) &&
        widget == form->controls().volume) {
        return new VolumeAccessible(*form->controls().volume);
    }
    return nullptr;
}

// In place before any control exists: an interface asked for once is kept for the
// control's life, so a control described by default first would stay so.
const bool g_factoryInstalled = [] {
    QAccessible::installFactory(factory);
    return true;
}();

}  // namespace

void describeWindow(TForm1& form) {
    Q_ASSERT(g_factoryInstalled);
    // The fields' captions are painted into the background above them.
    const WindowControls& c = form.controls();
    c.nameField->setAccessibleName(QStringLiteral("Adınız Soyadınız"));
    c.mailField->setAccessibleName(QStringLiteral("E-posta Adresiniz"));
    c.messageField->setAccessibleName(QStringLiteral("Mesajınız"));
    c.statusLabel->setAccessibleDescription(QStringLiteral("Durum"));
    c.titleLabel->setAccessibleDescription(QStringLiteral("Şimdi çalan"));
    // A reader hears what changed: the play/stop button's name, the volume, the tab.
    const playback::PlayerState& state = form.playerState();
    QObject::connect(&state, &playback::PlayerState::playingChanged, &form, [&form] {
        if (QAccessible::isActive()) {
            QAccessibleEvent named(form.controls().playButton, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        }
    });
    QObject::connect(&state, &playback::PlayerState::volumeChanged, &form, [&form, &state] {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(form.controls().volume, state.volume());
            QAccessible::updateAccessibility(&changed);
        }
    });
}

}  // namespace velora::ui::accessibility
