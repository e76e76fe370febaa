/*
 * Applies a stored form to a slider through the ordinary property writes and builds the volume
 * slider from such a form. m_loading only stops resizeEvent from laying out while Bounds is
 * applied; picture and property writes still lay out. Loaded then re-applies each user picture at
 * the final size.
 */
#include "ui/slider/slider_form.h"

namespace velora::ui {

void TSlider::LoadStoredForm(const TSliderForm& form) {
    m_loading = true;
    for (int index = 0; index < kSliderImageCount; ++index) {
        if (const auto& image = form.Images[static_cast<std::size_t>(index)]) {
            SetImageAt(index, *image);
        }
    }
    // This comes after the pictures because the check uses the ruler picture. Increment precedes
    // MinValue and MaxValue, whose checks use it, and Value comes after the range so it is clamped
    // to the loaded one.
    if (form.EdgeSize) {
        SetEdgeSize(*form.EdgeSize);
    }
    if (form.NumThumbStates) {
        SetNumThumbStates(*form.NumThumbStates);
    }
    if (form.Orientation) {
        SetOrientation(*form.Orientation);
    }
    if (form.Options) {
        SetOptions(*form.Options);
    }
    if (form.Increment) {
        SetIncrement(*form.Increment);
    }
    if (form.MinValue) {
        SetMinValue(*form.MinValue);
    }
    if (form.MaxValue) {
        SetMaxValue(*form.MaxValue);
    }
    if (form.Value) {
        SetValue(*form.Value);
    }
    if (!form.Name.isEmpty()) {
        setObjectName(form.Name);
    }
    if (form.Bounds) {
        setGeometry(*form.Bounds);
    }
    if (form.Color) {
        SetColor(*form.Color);
    }
    if (form.Enabled) {
        setEnabled(*form.Enabled);
    }
    if (form.Visible) {
        setVisible(*form.Visible);
    }
    if (form.UserImages) {
        // This replaces the set that the picture writes above built up.
        m_userImages = TUserImages::fromByte(*form.UserImages);
    }
    m_loading = false;
    Loaded();
}

void TSlider::Loaded() {
    bool laidOut = false;
    for (int index = 0; index < kSliderImageCount; ++index) {
        if (m_userImages.contains(index)) {
            // A copy, so the write does not read from the slot it replaces.
            const QImage image = m_images[static_cast<std::size_t>(index)];
            SetImageAt(index, image);  // lays out
            laidOut = true;
        }
    }
    if (!laidOut) {
        // The size read from the form has not been laid out yet.
        Relayout();
    }
}

TSliderForm volumeSliderForm(const QImage& thumb, const QImage& ruler) {
    TSliderForm form;
    form.Images[kImageHThumb] = thumb;
    form.Images[kImageHRuler] = ruler;
    form.NumThumbStates = 2;
    form.Options = TSliderOptions{};
    form.Increment = 1;
    form.MinValue = 0;
    form.MaxValue = 100;
    form.Value = 70;
    form.Name = QStringLiteral("Slider_volume");
    form.Bounds = QRect(51, 369, 218, 13);
    form.Color = QColor();
    // Bits 0 and 1 are the two pictures given in Images. With no options, soSmooth is off and the
    // thumb snaps to whole values; Value 70 puts the thumb at 142 on the 203-pixel travel.
    form.UserImages = TUserImages::fromByte(0b0011).toByte();
    return form;
}

TSlider* createVolumeSlider(QWidget* parent, const QImage& thumb, const QImage& ruler) {
    auto* slider = new TSlider(parent);  // owned by `parent`
    slider->LoadStoredForm(volumeSliderForm(thumb, ruler));
    return slider;
}

}  // namespace velora::ui
