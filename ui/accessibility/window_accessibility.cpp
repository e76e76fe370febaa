#include "ui/accessibility/window_accessibility.h"

#include <QAccessible>
#include <algorithm>

#include "ui/accessibility/accessible_controls.h"
#include "ui/accessibility/announcer.h"
#include "ui/accessibility/feed_list_accessible.h"
#include "ui/accessibility/field_focus_order.h"
#include "ui/accessibility/page_text_accessible.h"
#include "ui/accessibility/tab_strip_accessible.h"
#include "ui/accessibility/tab_strip_events.h"
#include "ui/main_window.h"

namespace velora::ui::accessibility {

namespace {

using Role = QAccessible::Role;

// The pictures that only decorate (the window names them).
bool decorative(const TForm1& f, const QWidget* w) {
    const auto& pictures = f.controls().decorations;
    return std::find(pictures.begin(), pictures.end(), w) != pictures.end();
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
    const WindowControls& c = f.controls();
    // A press is a click, which the window answers with the control's own handler.
    const auto click = [w] { emit static_cast<ImageControl*>(w)->clicked(); };
    if (w == c.playButton) {
        // A toggle, on while a station plays. This Qt tells a reader of a checkable
        // button as a plain push button, whose changes it does not speak; as a check
        // box its state is said on every change. Its name stays: a rename reaches a
        // reader as a reference, not as text, so a name that followed the state would
        // not be heard.
        auto* toggle = pressable(w, Role::CheckBox, kPlayName, [&f] { f.togglePlay(); });
        toggle->setToggle([&f] { return f.playerState().playing(); });
        return toggle;
    }
    if (w == c.sendButton) {
        return pressable(w, Role::Button, kSendName, click);
    }
    if (w == c.tabStrip) {
        return new TabStripAccessible(f);
    }
    // The contact strips, read as their pictures read.
    if (w == c.mailStrip) {
        return new PictureTextAccessible(w, kEmailStrip);
    }
    if (w == c.phoneStrip) {
        return new PictureTextAccessible(w, kPhoneStrip);
    }
    if (w == c.webLink) {
        return pressable(w, Role::Link, kWebStrip, click);
    }
    if (w == c.addressLink) {
        return pressable(w, Role::Link, kAddressStrip, click);
    }
    // The social links are named after their icons; the address they open is their
    // description, and without one they do nothing.
    if (w == c.stationLinkA || w == c.stationLinkB) {
        const bool first = w == c.stationLinkA;
        auto* a = pressable(w, Role::Link, first ? kShareLinkName : kCommunityLinkName, click);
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
    if (form == nullptr || form->controls().tabStrip == nullptr) {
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
        widget == form->controls().volume) {
        return new VolumeAccessible(*form->controls().volume);
    }
    if (auto* page = qobject_cast<HtmlView*>(widget);
        page != nullptr && key == QLatin1String(widget->metaObject()->className())) {
        return new PageTextAccessible(*page);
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

// Reports what changed to a listening reader: each new title, once, a pause and its
// resume, the toggle's state and the volume.
void reportChanges(TForm1& form) {
    auto* announcer = new Announcer(form);  // owned by the window
    const playback::PlayerState& state = form.playerState();
    QObject::connect(&state, &playback::PlayerState::titleChanged, announcer,
                     [announcer, &state] { announcer->announce(state.title()); });
    // A pause or resume from the media keys or the tray changes nothing in the window:
    // the reader is told. A stop while paused ends the pause and says nothing here (the
    // toggle's state says it).
    QObject::connect(&state, &playback::PlayerState::pausedChanged, announcer, [announcer, &state] {
        if (state.paused()) {
            announcer->announce(QStringLiteral("Duraklatıldı"));
        } else if (state.playing()) {
            announcer->announce(QStringLiteral("Devam ediyor"));
        }
    });
    QObject::connect(&state, &playback::PlayerState::playingChanged, &form, [&form] {
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent pressed(form.controls().playButton, changed);
            QAccessible::updateAccessibility(&pressed);
        }
    });
    // The fade-in moves the volume every 30 ms: a reader hears where it ends, not each
    // step on the way.
    QObject::connect(&state, &playback::PlayerState::volumeChanged, &form, [&form, &state] {
        if (QAccessible::isActive() && !form.volumeFadeStep()) {
            QAccessibleValueChangeEvent moved(form.controls().volume, state.volume());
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
    const WindowControls& c = form.controls();
    c.nameField->setAccessibleName(QStringLiteral("Adınız Soyadınız"));
    c.mailField->setAccessibleName(QStringLiteral("E-posta Adresiniz"));
    c.messageField->setAccessibleName(QStringLiteral("Mesajınız"));
    reportFocusBeforeCaret(*c.nameField);
    reportFocusBeforeCaret(*c.mailField);
    c.statusLabel->setAccessibleDescription(QStringLiteral("Durum"));
    c.titleLabel->setAccessibleDescription(QStringLiteral("Şimdi çalan"));
    c.schedule.list->setAccessibleName(kTabNames[1]);
    c.announcements.list->setAccessibleName(kTabNames[2]);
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
