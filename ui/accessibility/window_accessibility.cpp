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
    if (w == f.lbl_play) {
        return new PressableAccessible(
            w, Role::Button, [&f] { return f.playerState().playing() ? kStopName : kPlayName; },
            [&f] { f.togglePlay(); });
    }
    if (w == f.Image17) {
        return new PressableAccessible(
            w, Role::Button, [] { return kSendName; }, [&f] { f.Image17Click(); });
    }
    if (w == f.tab) {
        return new TabStripAccessible(f);
    }
    // The contact strips that open a page, named as they read, or by the page.
    if (w == f.Image6) {
        return new PressableAccessible(
            w, Role::Link, [] { return QStringLiteral("Web"); }, [&f] { f.Image6Click(); });
    }
    if (w == f.Image8) {
        return new PressableAccessible(
            w, Role::Link, [] { return QStringLiteral("Adres"); }, [&f] { f.Image8Click(); });
    }
    if (w == f.Label9) {
        return new PressableAccessible(
            w, Role::Link, [&f] { return f.LinkA; }, [&f] { f.Label9Click(); });
    }
    if (w == f.Label10) {
        return new PressableAccessible(
            w, Role::Link, [&f] { return f.LinkB; }, [&f] { f.Label10Click(); });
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
        widget == form->Slider_volume) {
        return new VolumeAccessible(*form->Slider_volume);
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
    form.Edit1->setAccessibleName(QStringLiteral("Adınız Soyadınız"));
    form.Edit2->setAccessibleName(QStringLiteral("E-posta Adresiniz"));
    form.Memo2->setAccessibleName(QStringLiteral("Mesajınız"));
    form.calan1->setAccessibleDescription(QStringLiteral("Durum"));
    form.calan2->setAccessibleDescription(QStringLiteral("Şimdi çalan"));
    // A reader hears what changed: the play/stop button's name, the volume, the tab.
    const playback::PlayerState& state = form.playerState();
    QObject::connect(&state, &playback::PlayerState::playingChanged, &form, [&form] {
        if (QAccessible::isActive()) {
            QAccessibleEvent named(form.lbl_play, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        }
    });
    QObject::connect(&state, &playback::PlayerState::volumeChanged, &form, [&form, &state] {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(form.Slider_volume, state.volume());
            QAccessible::updateAccessibility(&changed);
        }
    });
}

}  // namespace velora::ui::accessibility
