/*
 * Implements the slider's pictures, properties, ruler composition, layout and value arithmetic.
 * The four picture slots feed two results: the thumb child widget, which gets the thumb picture of
 * the current orientation, and RulerBitmap, which is composed from the ruler picture at the
 * control's length. LayoutParts composes the ruler, centres thumb and ruler across the axis, then
 * re-applies Value. PositionOfValue maps a value to a thumb position, and ValueAtPosition maps a
 * dragged position back to a value. Picture writes skip layout while m_constructing is set; the
 * constructor clears it after CreateParts has laid out once.
 */
#include "ui/slider/slider.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cstdint>

#include "ui/slider/default_art.h"
#include "ui/slider/slider_arith.h"

namespace velora::ui {

TSlider::TSlider(QWidget* parent) : QWidget(parent) {
    // m_constructing is set: nothing below lays out until CreateParts does it once.
    resize(kDefaultWidth, kDefaultHeight);
    // Tab reaches the slider; a click focuses it from the press handlers, the ruler
    // for the left button only, the thumb for any button.
    setFocusPolicy(Qt::TabFocus);
    // The slider paints only what its pictures cover (and its colour when it has
    // one); Qt paints widgets into an off-screen buffer, so nothing flickers.
    setAttribute(Qt::WA_NoSystemBackground);
    // RepeatStep starts this timer on the first step of a ruler press and EndRepeat stops it, so
    // each tick steps again while the pointer stays on the pressed side of the thumb.
    m_repeatTimer.setInterval(kRepeatIntervalMs);
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] { RepeatStep(); });
    CreateParts();
    m_constructing = false;
}

TSlider::~TSlider() = default;

void TSlider::CreateParts() {
    // The thumb must exist before the slots are filled, because SetImageAt hands the thumb slot's
    // picture to it. Its three mouse callbacks forward to the virtual Thumb handlers, with
    // coordinates in the thumb's own frame.
    m_thumb = new TSliderThumb(this);
    m_thumb->SetNumThumbStates(2);
    m_thumb->SetOnMouseDown([this](TSliderThumb* sender, Qt::MouseButton button, TShiftState shift,
                                   int x, int y) { ThumbPressed(sender, button, shift, x, y); });
    m_thumb->SetOnMouseMove([this](TSliderThumb* sender, TShiftState shift, int x, int y) {
        ThumbDragged(sender, shift, x, y);
    });
    m_thumb->SetOnMouseUp([this](TSliderThumb* sender, Qt::MouseButton button, TShiftState shift,
                                 int x, int y) { ThumbReleased(sender, button, shift, x, y); });
    // A null write puts each slot's default picture in and leaves UserImages empty; with
    // m_constructing still set, none of these writes lays out.
    for (int index = 0; index < kSliderImageCount; ++index) {
        SetImageAt(index, QImage());
    }
    // The single layout of construction: the ruler is composed at the 140-pixel width and the
    // thumb is placed for Value 0.
    LayoutParts();
}

// --- Pictures ------------------------------------------------------------------------

const QImage& TSlider::ImageAt(int index) const {
    // A function-level static, so the reference returned for an index outside 0..3 stays valid
    // after the call.
    static const QImage kNone;
    if (index < 0 || index >= kSliderImageCount) {
        return kNone;
    }
    return m_images[static_cast<std::size_t>(index)];
}

void TSlider::SetImageAt(int index, const QImage& image) {
    if (index < 0 || index >= kSliderImageCount) {
        return;
    }
    QImage& slot = m_images[static_cast<std::size_t>(index)];
    if (image.isNull()) {
        slot = velora::ui::defaultSliderImage(index);
        m_userImages.exclude(index);
    } else {
        slot = image;
        m_userImages.include(index);
    }
    // Only the current orientation's thumb slot reaches the thumb; the other thumb picture waits
    // in its slot until SetOrientation hands it over.
    if (index == thumbSlot()) {
        m_thumb->AssignImage(slot);
    }
    if (!m_constructing) {
        Relayout();
    }
}

// --- Properties ----------------------------------------------------------------------

void TSlider::SetEdgeSize(int edgeSize) {
    const QImage& ruler = m_images[static_cast<std::size_t>(rulerSlot())];
    const int lengthAlong = horizontal() ? ruler.width() : ruler.height();
    // Checked against the current orientation's ruler picture only, and in 64 bits so doubling a
    // large size cannot overflow. With a 214-pixel ruler, 106 is taken (212 < 214) and 107 is
    // refused.
    if (edgeSize < 0 || 2 * std::int64_t{edgeSize} >= lengthAlong || edgeSize == m_edgeSize) {
        return;
    }
    m_edgeSize = edgeSize;
    Relayout();
}

TNumThumbStates TSlider::NumThumbStates() const {
    return m_thumb->NumThumbStates();
}

void TSlider::SetNumThumbStates(TNumThumbStates states) {
    m_thumb->SetNumThumbStates(states);
}

void TSlider::SetOrientation(TSliderOrientation orientation) {
    if (orientation == m_orientation) {
        return;
    }
    m_orientation = orientation;
    // The thumb takes the new orientation's picture before the layout measures its size.
    m_thumb->AssignImage(m_images[static_cast<std::size_t>(thumbSlot())]);
    Relayout();
}

void TSlider::SetOptions(TSliderOptions options) {
    if (options == m_options) {
        return;
    }
    m_options = options;
    update();
}

void TSlider::SetIncrement(int increment) {
    if (increment <= 0 || increment == m_increment) {
        return;
    }
    m_increment = increment;
    // Re-applying the unchanged Value runs MoveThumbTo, which snaps the thumb to the new
    // increment; Value itself is not rounded.
    SetValue(m_value);
    update();
}

void TSlider::SetMinValue(int minValue) {
    // The sum is in 64 bits so MaxValue − Increment cannot overflow. With MaxValue 100 and
    // Increment 10, 90 is taken and 91 refused. A repaint is asked for only when tick marks are
    // shown.
    if (minValue == m_minValue || std::int64_t{minValue} > std::int64_t{m_maxValue} - m_increment) {
        return;
    }
    m_minValue = minValue;
    if (m_options.contains(TSliderOption::soShowPoints)) {
        update();
    }
}

void TSlider::SetMaxValue(int maxValue) {
    // The sum is in 64 bits so MinValue + Increment cannot overflow. With MinValue 0 and Increment
    // 10, 10 is taken and 9 refused.
    if (maxValue == m_maxValue || std::int64_t{maxValue} < std::int64_t{m_minValue} + m_increment) {
        return;
    }
    m_maxValue = maxValue;
    if (m_options.contains(TSliderOption::soShowPoints)) {
        update();
    }
}

void TSlider::SetValue(int value) {
    if (value > m_maxValue) {
        value = m_maxValue;
    }
    if (value < m_minValue) {
        value = m_minValue;
    }
    // The thumb is moved even when the value is unchanged, which is how LayoutParts and
    // SetIncrement place it. OnChange comes after both the stored value and the thumb are updated.
    const bool changed = value != m_value;
    m_value = value;
    MoveThumbTo(PositionOfValue(value));
    if (changed) {
        raise(m_onChange);
    }
}

void TSlider::SetColor(const QColor& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
}

void TSlider::raise(const TNotifyEvent& event) {
    // A copy, so a handler that replaces itself does not destroy the code it runs.
    if (const TNotifyEvent handler = event) {
        handler(this);
    }
}

void TSlider::NotifyChange() {
    raise(m_onChange);
}

// --- Layout ----------------------------------------------------------------------------

void TSlider::ComposeRuler() {
    const bool alongX = horizontal();
    const QImage& source = m_images[static_cast<std::size_t>(rulerSlot())];
    // Composed in logical pixels; a picture drawn for a denser screen keeps its pixels.
    const qreal dpr = source.devicePixelRatio();
    const QRect sourceRect(QPoint(0, 0), source.deviceIndependentSize().toSize());
    const int length = std::max(0, alongX ? width() : height());
    const int across = alongX ? sourceRect.height() : sourceRect.width();
    const int full = alongX ? sourceRect.width() : sourceRect.height();

    // The result is as long as the control along the axis and as thick as the picture across it,
    // scaled to device pixels. The key-colour fill leaves every pixel that no segment reaches
    // transparent.
    QImage result((alongX ? QSize(length, across) : QSize(across, length)) * dpr,
                  QImage::Format_ARGB32);
    result.setDevicePixelRatio(dpr);
    result.fill(velora::ui::kSliderKeyColour);

    QPainter painter(&result);
    // Source mode replaces the key-coloured pixels with the picture's pixels, alpha included,
    // instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Copies `count` pixels along, from `from` in the picture to `to` in the result,
    // across the whole width (or height).
    const auto copy = [&](int to, int count, int from) {
        const QRect wanted = alongX ? QRect(from, 0, count, across) : QRect(0, from, across, count);
        // The requested strip is cut to the picture, and the target is shifted by what was cut
        // from its start, so every copied pixel keeps its intended place.
        const QRect part = wanted.intersected(sourceRect);
        if (part.isEmpty()) {
            return;
        }
        const int shift = alongX ? part.left() - from : part.top() - from;
        const QPoint target = alongX ? QPoint(to + shift, 0) : QPoint(0, to + shift);
        // The target is in logical pixels; the source rectangle is scaled by the device pixel
        // ratio into the picture's own pixels.
        painter.drawImage(QRectF(target, part.size()), source,
                          QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
    };

    const int edge = m_edgeSize;
    const int mid = full - 2 * edge;
    if (mid <= 0) {
        // No middle to repeat (the edge size was checked against another picture):
        // the picture is shown once from its start and the rest stays uncovered.
        copy(0, full, 0);
    } else {
        // Example, the volume ruler: full 214 and edge 2 give mid 210; a length of 218 gives len
        // 214, count 2, rem 4. Segment 0 copies picture pixels 0..211 (start edge and one middle)
        // to 0..211. The last copies 6 pixels from 208 (the final 4 middle pixels and the end
        // edge) to 212..217.
        const int len = length - 2 * edge;
        const int count = len / mid + 1;
        const int rem = len % mid;
        for (int i = 0; i < count; ++i) {
            if (i == 0) {
                // When the control is shorter than the picture, count is 1 and only this copy
                // runs, cut at the result's end.
                copy(0, full - edge, 0);
            } else if (i < count - 1) {
                // Each inner repeat copies the whole middle, starting where the previous copy
                // ended.
                copy(edge + i * mid, mid, edge);
            } else {
                copy(edge + i * mid, edge + rem, edge + mid - rem);
            }
        }
    }
    painter.end();
    m_rulerBitmap = result;
}

void TSlider::LayoutParts() {
    // Value is re-applied at the end so the thumb lands along the axis with the new travel; a
    // value outside a range changed meanwhile is clamped there and raises OnChange.
    const int remembered = m_value;
    ComposeRuler();
    const int rulerWidth = rulerSize().width();
    const int rulerHeight = rulerSize().height();
    const int thumbWidth = m_thumb->width();
    const int thumbHeight = m_thumb->height();
    if (horizontal()) {
        int partsBottom = 0;
        // Across the axis the thinner of ruler and thumb is centred on the thicker, rounding down.
        // A 14-pixel ruler with a 13-pixel thumb puts both at 0, since (14 − 13) / 2 is 0.
        if (rulerHeight < thumbHeight) {
            m_thumb->move(0, 0);
            m_rulerOrigin = QPoint(0, (thumbHeight - rulerHeight) / 2);
            partsBottom = thumbHeight;
        } else {
            m_thumb->move(0, (rulerHeight - thumbHeight) / 2);
            m_rulerOrigin = QPoint(0, 0);
            partsBottom = rulerHeight;
        }
        // PointsRect starts one pixel past the thicker part and runs to the control's last pixel
        // across; along the axis it spans the ruler.
        m_pointsRect = {m_rulerOrigin.x(), partsBottom + 1, m_rulerOrigin.x() + rulerWidth,
                        height() - 1};
    } else {
        int partsRight = 0;
        if (rulerWidth < thumbWidth) {
            m_thumb->move(0, 0);
            m_rulerOrigin = QPoint((thumbWidth - rulerWidth) / 2, 0);
            partsRight = thumbWidth;
        } else {
            m_thumb->move((rulerWidth - thumbWidth) / 2, 0);
            m_rulerOrigin = QPoint(0, 0);
            partsRight = rulerWidth;
        }
        m_pointsRect = {partsRight + 1, m_rulerOrigin.y(), width() - 1,
                        m_rulerOrigin.y() + rulerHeight};
    }
    SetValue(remembered);
}

void TSlider::Relayout() {
    LayoutParts();
    update();
}

void TSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While the stored form is read the size arrives before the pictures are final;
    // Loaded lays out once everything is in.
    if (!m_constructing && !m_loading) {
        Relayout();
    }
}

// --- Positions and values -------------------------------------------------------------

int TSlider::TravelLength() const {
    // The ruler is composed at the control's length, so this is that length less the thumb's; the
    // volume slider gets 218 − 15 = 203.
    return horizontal() ? rulerSize().width() - m_thumb->width()
                        : rulerSize().height() - m_thumb->height();
}

int TSlider::PositionOfValue(int v) const {
    const std::int64_t range = std::int64_t{m_maxValue} - m_minValue;
    // The product is in 64 bits so travel times the value offset cannot overflow. Example: travel
    // 203, range 0..100 and value 70 give 14210 / 100 = 142.1, rounded to 142.
    const std::int64_t product = std::int64_t{TravelLength()} * (std::int64_t{v} - m_minValue);
    // The write rules keep MaxValue above MinValue; the test only keeps an impossible
    // state from dividing by zero.
    const std::int64_t position =
        range == 0 ? 0 : roundHalfEven(static_cast<double>(product) / static_cast<double>(range));
    if (horizontal()) {
        return saturate(position);
    }
    // Vertical positions count from the bottom: MinValue puts the thumb at height − thumb height.
    return saturate(std::int64_t{height()} - position - m_thumb->height());
}

int TSlider::ValueAtPosition(int p) const {
    if (!horizontal()) {
        // The same flip as PositionOfValue, so both directions measure from the MinValue end.
        p = saturate(std::int64_t{height()} - p - m_thumb->height());
    }
    const int travel = TravelLength();
    if (travel <= 0) {
        // The thumb cannot move: every position means the lowest value.
        return m_minValue;
    }
    const std::int64_t product = std::int64_t{p} * (std::int64_t{m_maxValue} - m_minValue);
    std::int64_t r = roundHalfEven(static_cast<double>(product) / travel);
    if (!m_options.contains(TSliderOption::soSmooth)) {
        // The offset from MinValue is truncated to whole increments. Example: travel 203, range
        // 0..100, Increment 10 and p 150 give 73.89, rounded to 74, snapped to 70.
        r = (r / m_increment) * m_increment;
    }
    return saturate(r + m_minValue);
}

void TSlider::MoveThumbTo(int p) {
    const int remembered = m_value;
    // Held at 0 or more so std::clamp never gets a low bound above its high bound when the thumb
    // is longer than the ruler.
    const int travel = std::max(0, TravelLength());
    p = std::clamp(p, 0, travel);
    if (!m_options.contains(TSliderOption::soSmooth)) {
        // Snapping lands inside the travel for any consistent range; the clamp keeps
        // the thumb on the ruler should MinValue and MaxValue have moved past Value.
        p = std::clamp(PositionOfValue(ValueAtPosition(p)), 0, travel);
    }
    if (horizontal()) {
        m_thumb->move(p, m_thumb->y());
    } else {
        m_thumb->move(m_thumb->x(), p);
    }
    // Outside a drag, SetValue has already stored the value and raises OnChange itself.
    if (m_sliding) {
        m_value = ValueAtPosition(p);
        if (m_value != remembered) {
            NotifyChange();
        }
    }
}

void TSlider::StepValue(StepKind kind) {
    // The base is counted from 0 and truncates toward zero. Value 73 with Increment 10 gives base
    // 70, so Up writes 80 and Down 60; Value −15 gives base −10. SetValue then clamps the result
    // to the range.
    const std::int64_t base = (std::int64_t{m_value} / m_increment) * m_increment;
    switch (kind) {
        case StepKind::None:
            break;
        case StepKind::ToMin:
            SetValue(m_minValue);
            break;
        case StepKind::ToMax:
            SetValue(m_maxValue);
            break;
        case StepKind::Up:
            SetValue(saturate(base + m_increment));
            break;
        case StepKind::Down:
            SetValue(saturate(base - m_increment));
            break;
    }
}

StepKind TSlider::ZoneAt(int x, int y) const {
    // The thumb's far edge (x + width, or y + height) counts as on the thumb. Vertical zones are
    // reversed, with Up above the thumb, because larger values sit higher.
    const QRect thumb = m_thumb->geometry();
    if (horizontal()) {
        if (x < thumb.x()) {
            return StepKind::Down;
        }
        if (x > thumb.x() + thumb.width()) {
            return StepKind::Up;
        }
        return StepKind::None;
    }
    if (y < thumb.y()) {
        return StepKind::Up;
    }
    if (y > thumb.y() + thumb.height()) {
        return StepKind::Down;
    }
    return StepKind::None;
}

}  // namespace velora::ui
