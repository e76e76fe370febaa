#include "ui/accessibility/window_accessibility.h"

#include <QAccessible>

#include "ui/accessibility/accessible_controls.h"
#include "ui/accessibility/announcer.h"
#include "ui/accessibility/feed_list_accessible.h"
#include "ui/accessibility/tab_strip_accessible.h"
#include "ui/accessibility/tab_strip_events.h"
#include "ui/main_window.h"
#include "ui/player_readout.h"

namespace velora::ui::accessibility {

namespace {

using Role = QAccessible::Role;

// The pictures that only decorate: the panels' backgrounds, the play button's face
// (the button is its hotspot above it), the volume's end caps and the two social icons
// (their hotspots above them are the links).
bool decorative(const TForm1& f, const QWidget* w) {
    for (const QWidget* picture : {f.Image1, f.Image14, f.Image15, f.Image2, f.Image19, f.img_play,
                                   f.Image5, f.Image18, f.Image10, f.Image12}) {
        if (w == picture) {
            return true;
        }
    }
    return false;
}

// Wholly outside the window's client area: the state holders the listener never sees.
bool outsideWindow(const TForm1& f, const QWidget* w) {
    return !f.rect().intersects(QRect(w->mapTo(&f, QPoint()), w->size()));
}

bool unseen(const TForm1& f, const QWidget* w) {
    return !w->isWindow() && (decorative(f, w) || outsideWindow(f, w));
}

PressableAccessible* pressable(QWidget* w, Role role, const QString& name,
                               std::function<void()> press) {
    return new PressableAccessible(
        w, role, [name] { return name; }, std::move(press));
}

QAccessibleInterface* describePicture(TForm1& f, QWidget* w) {
    if (w == f.lbl_play) {
        // A toggle, on while a station plays. This Qt tells a reader of a checkable
        // button as a plain push button, whose changes it does not speak; as a check
        // box its state is said on every change. Its name stays: a rename reaches a
        // reader as a reference, not as text, so a name that followed the state would
        // not be heard.
        auto* toggle = pressable(w, Role::CheckBox, kPlayName, [&f] { f.lbl_playMouseDown(); });
        toggle->setToggle([&f] { return stationPlaying(f); });
        return toggle;
    }
    if (w == f.Image17) {
        return pressable(w, Role::Button, kSendName, [&f] { f.Image17Click(); });
    }
    if (w == f.tab) {
        return new TabStripAccessible(f);
    }
    // The contact strips, read as their pictures read.
    if (w == f.Image4) {
        return new PictureTextAccessible(w, kEmailStrip);
    }
    if (w == f.Image7) {
        return new PictureTextAccessible(w, kPhoneStrip);
    }
    if (w == f.Image6) {
        return pressable(w, Role::Link, kWebStrip, [&f] { f.Image6Click(); });
    }
    if (w == f.Image8) {
        return pressable(w, Role::Link, kAddressStrip, [&f] { f.Image8Click(); });
    }
    // The social links are named after their icons; the address they open is their
    // description, and without one they do nothing.
    if (w == f.Label9 || w == f.Label10) {
        const bool first = w == f.Label9;
        auto* a = pressable(w, Role::Link, first ? kShareLinkName : kCommunityLinkName,
                            [&f, first] { first ? f.Label9Click() : f.Label10Click(); });
        a->setDescription([&f, first] { return first ? f.LinkA : f.LinkB; });
        a->setAvailability([&f, first] { return !(first ? f.LinkA : f.LinkB).isEmpty(); });
        return a;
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
    if (form == nullptr || form->Image1 == nullptr) {
        return nullptr;  // not a control of a finished window
    }
    // Asked first with the control's own class: whatever it is, an unseen control is
    // described as such.
    if (key == QLatin1String(widget->metaObject()->className()) && unseen(*form, widget)) {
        return new UnseenAccessible(widget);
    }
    if (key == QLatin1String(ImageControl::staticMetaObject.className())) {
        return describePicture(*form, widget);
    }
    if (key == QLatin1String(TSlider::staticMetaObject.className()) &&
        widget == form->Slider_volume) {
        return new VolumeAccessible(*form->Slider_volume);
    }
    if (auto* list = qobject_cast<FeedListView*>(widget);
        list != nullptr && key == QLatin1String(widget->metaObject()->className())) {
        return new FeedListAccessible(*list);
    }
    return nullptr;
}

// In place before any control exists: an interface asked for once is kept for the
// control's life, so a control described by default first would stay so.
const bool g_factoryInstalled = [] {
    QAccessible::installFactory(factory);
    return true;
}();

// Reports what changed to a listening reader: the toggle's state, the volume, and each
// new title, once.
void reportChanges(TForm1& form) {
    auto* announcer = new Announcer(form);  // owned by the window
    QObject::connect(
        &form, &TForm1::stateShown, announcer,
        [&form, announcer, lastPlaying = false, lastVolume = -1, lastTitle = QString()]() mutable {
            if (const QString title = heardTitle(form); title != lastTitle) {
                lastTitle = title;
                announcer->announce(title);
            }
            if (!QAccessible::isActive()) {
                return;
            }
            if (const bool playing = stationPlaying(form); playing != lastPlaying) {
                lastPlaying = playing;
                QAccessible::State changed;
                changed.checked = true;
                QAccessibleStateChangeEvent pressed(form.lbl_play, changed);
                QAccessible::updateAccessibility(&pressed);
            }
            if (const int volume = form.Slider_volume->Value(); volume != lastVolume) {
                lastVolume = volume;
                QAccessibleValueChangeEvent moved(form.Slider_volume, volume);
                QAccessible::updateAccessibility(&moved);
            }
        });
}

}  // namespace

void describeWindow(TForm1& form) {
    Q_ASSERT(g_factoryInstalled);
    // Asked before the widgets' own descriptions, which the application installs after
    // ours: an unseen label is unseen, whatever kind of label it is.
    static const bool first = [] {
        QAccessible::removeFactory(factory);
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(first);
    // The fields' captions are painted into the background above them.
    form.Edit1->setAccessibleName(QStringLiteral("Adınız Soyadınız"));
    form.Edit2->setAccessibleName(QStringLiteral("E-posta Adresiniz"));
    form.Memo2->setAccessibleName(QStringLiteral("Mesajınız"));
    form.calan1->setAccessibleDescription(QStringLiteral("Durum"));
    form.calan2->setAccessibleDescription(QStringLiteral("Şimdi çalan"));
    form.schedule->DBCtrlGrid1->setAccessibleName(kTabNames[1]);
    form.announcements->DBCtrlGrid2->setAccessibleName(kTabNames[2]);
    // A control a reader asked about while the window was being built (a label's text
    // set, say) was described before its place was known: those the listener never sees
    // are described again.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!unseen(form, w)) {
            continue;
        }
        QAccessibleInterface* described = QAccessible::queryAccessibleInterface(w);
        if (described != nullptr && dynamic_cast<UnseenAccessible*>(described) == nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
        }
    }
    new TabStripEvents(form);  // owned by the window
    reportChanges(form);
}

Announcer* announcerOf(TForm1& form) {
    return form.findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace velora::ui::accessibility
