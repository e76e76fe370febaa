/*
 * Paints images with one colour made transparent. keyedCopy clips the source rectangle to the
 * image, copies that part as ARGB32 and sets every pixel whose RGB matches the key to fully
 * transparent. DrawKeyedPart paints such a copy, and DrawKeyed passes the whole image through it.
 */
#include "ui/slider/keyed_draw.h"

namespace velora::ui {

QImage keyedCopy(const QImage& image, const QRect& source, QRgb keyColour) {
    const QRect part = source.intersected(image.rect());
    if (part.isEmpty()) {
        return {};
    }
    QImage keyed = image.copy(part).convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so a pixel matches the key whatever its alpha.
    const QRgb key = keyColour & RGB_MASK;
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int column = 0; column < keyed.width(); ++column) {
            if ((line[column] & RGB_MASK) == key) {
                line[column] = 0;
            }
        }
    }
    return keyed;
}

void DrawKeyed(QPainter& canvas, int x, int y, const QImage& image, QRgb keyColour) {
    DrawKeyedPart(canvas, x, y, image.rect(), image, keyColour);
}

void DrawKeyedPart(QPainter& canvas, int x, int y, const QRect& source, const QImage& image,
                   QRgb keyColour) {
    const QRect part = source.intersected(image.rect());
    const QImage keyed = velora::ui::keyedCopy(image, part, keyColour);
    if (keyed.isNull()) {
        return;
    }
    // The clipped part is drawn where it would have been without clipping: for a source whose left
    // edge is -5, the part starts at 0 and is drawn at x + 5.
    canvas.drawImage(x + (part.left() - source.left()), y + (part.top() - source.top()), keyed);
}

}  // namespace velora::ui
