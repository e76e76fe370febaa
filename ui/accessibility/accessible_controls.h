#pragma once
// Accessible descriptions of the window's painted controls (see window_accessibility.h).
//
// Thread: main thread only.

#include <QAccessibleWidget>
#include <QLabel>
#include <functional>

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
    // A toggle: pressed while `pressed` says so.
    void setToggle(std::function<bool()> pressed) { m_pressed = std::move(pressed); }
    // Unavailable (a press does nothing) while `available` says no.
    void setAvailability(std::function<bool()> available) { m_available = std::move(available); }
    // A longer text, such as the address a link opens.
    void setDescription(std::function<QString()> description) {
        m_description = std::move(description);
    }

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    std::function<QString()> m_name;
    std::function<void()> m_press;
    std::function<bool()> m_pressed;
    std::function<bool()> m_available;
    std::function<QString()> m_description;
};

// A picture that shows text (a contact strip): read as that text.
class PictureTextAccessible final : public QAccessibleWidget {
public:
    PictureTextAccessible(QWidget* control, QString text);
    QString text(QAccessible::Text t) const override;

private:
    QString m_text;
};

// A control the listener never sees: it lies outside the window, or it only decorates.
// It stays in the tree, marked neither visible nor showing, so a reader passes it over.
class UnseenAccessible final : public QAccessibleWidget {
public:
    explicit UnseenAccessible(QWidget* control);
    QAccessible::State state() const override;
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
