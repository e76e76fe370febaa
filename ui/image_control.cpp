#include "ui/image_control.h"

#include <QMouseEvent>

namespace velora::ui {

void ImageControl::setImage(const QImage& image) {
    m_image = image;
    setPixmap(QPixmap::fromImage(image));
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->position().toPoint());
    event->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    event->accept();
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

}  // namespace velora::ui
