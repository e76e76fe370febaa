#pragma once
// Accessible descriptions of the window's painted controls (see window_accessibility.h).
//
// Thread: main thread only.

#include <QAccessibleWidget>
#include <QLabel>

namespace velora::ui {

class TForm1;
class TSlider;

namespace accessibility {

// The window: a frame named after its caption.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(TForm1& form);
    QString text(QAccessible::Text t) const override;
};

// A picture that acts as a button or a link when pressed: `press` runs its handler.
// `name` gives its name when asked, so a name that follows a state stays current.
class PressableAccessible final : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* control, QAccessible::Role role, std::function<QString()> name,
                        std::function<void()> press);
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    std::function<QString()> m_name;
    std::function<void()> m_press;
};

// A status text: a label read as it shows ("&&" one "&", a single "&" nothing), whose
// changes the label reports itself.
class CaptionAccessible final : public QAccessibleWidget {
public:
    explicit CaptionAccessible(QLabel& label);
    QString text(QAccessible::Text t) const override;
};

// The volume: a slider whose value a reader reads and sets, 0 to 100 in steps of 1.
class VolumeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeAccessible(TSlider& slider);
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    TSlider& m_slider;
};

}  // namespace accessibility
}  // namespace velora::ui
