/*
 * Gives the window's painted controls accessible names, states and actions by asking the control
 * or the callbacks handed in each time a reader queries, so the answers follow the current state.
 * Pressable pictures offer their press action ahead of the widget's own actions and send it to
 * their handler. The volume answers the value interface straight from the slider, so reading and
 * setting go through the slider's own range and change handler.
 */
#include "ui/accessibility/accessible_controls.h"

#include "ui/main_window.h"
#include "ui/slider/slider.h"

namespace velora::ui::accessibility {

WindowAccessible::WindowAccessible(TForm1& form) : QAccessibleWidget(&form, QAccessible::Window) {}

// Only the name is replaced; every other text comes from the widget as usual.
QString WindowAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return widget()->windowTitle();
    }
    return QAccessibleWidget::text(t);
}

PressableAccessible::PressableAccessible(QWidget* control, QAccessible::Role role,
                                         std::function<QString()> name, std::function<void()> press)
    : QAccessibleWidget(control, role), m_name(std::move(name)), m_press(std::move(press)) {}

// The description callback is optional: without one the widget's own description is returned.
QString PressableAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return m_name();
    }
    if (t == QAccessible::Description && m_description) {
        return m_description();
    }
    return QAccessibleWidget::text(t);
}

// Checkable and checked are set only for toggles, so a plain button never reports as checkable;
// the disabled flag is added on top of the widget's state and never cleared here.
QAccessible::State PressableAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (m_pressed) {
        s.checkable = true;
        s.checked = m_pressed();
    }
    if (m_available && !m_available()) {
        s.disabled = true;
    }
    return s;
}

// The press action comes first, ahead of the widget's own actions.
QStringList PressableAccessible::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

// Any other action name is passed on to the widget.
void PressableAccessible::doAction(const QString& action) {
    if (action == pressAction()) {
        m_press();
        return;
    }
    QAccessibleWidget::doAction(action);
}

PictureTextAccessible::PictureTextAccessible(QWidget* control, QString text)
    : QAccessibleWidget(control, QAccessible::StaticText), m_text(std::move(text)) {}

QString PictureTextAccessible::text(QAccessible::Text t) const {
    return t == QAccessible::Name ? m_text : QAccessibleWidget::text(t);
}

UnseenAccessible::UnseenAccessible(QWidget* control)
    : QAccessibleWidget(control, QAccessible::Graphic) {}

// Starts from the widget's state and forces these flags, so the control reads as hidden even while
// the widget itself is shown.
QAccessible::State UnseenAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    s.offscreen = true;
    s.focusable = false;
    return s;
}

VolumeAccessible::VolumeAccessible(TSlider& slider)
    : QAccessibleWidget(&slider, QAccessible::Slider), m_slider(slider) {}

QString VolumeAccessible::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Ses");
        case QAccessible::Value:
            return QString::number(m_slider.Value());
        default:
            return QAccessibleWidget::text(t);
    }
}

// Only the value interface is answered here and the rest fall to the widget, so a reader can read
// and set the volume through this object.
void* VolumeAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
}

QVariant VolumeAccessible::currentValue() const {
    return m_slider.Value();
}

void VolumeAccessible::setCurrentValue(const QVariant& value) {
    // The slider holds it to its range; its change handler sets the volume.
    m_slider.SetValue(value.toInt());
}

QVariant VolumeAccessible::maximumValue() const {
    return m_slider.MaxValue();
}

QVariant VolumeAccessible::minimumValue() const {
    return m_slider.MinValue();
}

// A reader's step is the slider's increment; with an increment of 5 the value moves in fives.
QVariant VolumeAccessible::minimumStepSize() const {
    return m_slider.Increment();
}

}  // namespace velora::ui::accessibility
