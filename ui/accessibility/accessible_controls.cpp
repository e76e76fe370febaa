#include "ui/accessibility/accessible_controls.h"

#include "ui/main_window.h"
#include "ui/slider/slider.h"

namespace velora::ui::accessibility {

WindowAccessible::WindowAccessible(TForm1& form) : QAccessibleWidget(&form, QAccessible::Window) {}

QString WindowAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return widget()->windowTitle();
    }
    return QAccessibleWidget::text(t);
}

PressableAccessible::PressableAccessible(QWidget* control, QAccessible::Role role,
                                         std::function<QString()> name, std::function<void()> press)
    : QAccessibleWidget(control, role), m_name(std::move(name)), m_press(std::move(press)) {}

QString PressableAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return m_name();
    }
    return QAccessibleWidget::text(t);
}

QStringList PressableAccessible::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString& action) {
    if (action == pressAction()) {
        m_press();
        return;
    }
    QAccessibleWidget::doAction(action);
}

CaptionAccessible::CaptionAccessible(QLabel& label)
    : QAccessibleWidget(&label, QAccessible::StaticText) {}

QString CaptionAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name) {
        return QAccessibleWidget::text(t);
    }
    const QString caption = static_cast<const QLabel*>(widget())->text();
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            ++i;  // "&&" is one "&"; a single one marks the next character
            if (i == caption.size()) {
                break;
            }
        }
        shown += caption[i];
    }
    return shown;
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

QVariant VolumeAccessible::minimumStepSize() const {
    return m_slider.Increment();
}

}  // namespace velora::ui::accessibility
