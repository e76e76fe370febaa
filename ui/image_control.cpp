/*
 * Holds an image that is set directly or produced later by a stored function, which runs at the
 * first paint or the first image() call. It turns a press into mousePressed and a left-button
 * release inside the control into clicked.
 */
#include "ui/image_control.h"

#include <QMouseEvent>

namespace velora::ui {

void ImageControl::setImage(const QImage& image) {
    // Dropped so that a pending function cannot later overwrite this image at the next paint.
    m_pending = nullptr;
    m_image = image;
    setPixmap(QPixmap::fromImage(image));
}

void ImageControl::setPendingImage(std::function<QImage()> pending) {
    m_pending = std::move(pending);
}

const QImage& ImageControl::image() {
    takePending();
    return m_image;
}

void ImageControl::takePending() {
    if (m_pending) {
        // Moved out first: setImage() clears it.
        const auto pending = std::move(m_pending);
        setImage(pending());
    }
}

void ImageControl::paintEvent(QPaintEvent* event) {
    takePending();
    QLabel::paintEvent(event);
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->position().toPoint());
    // Accepted so the press does not go on to the parent widget.
    event->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    // A release after dragging off the control is not a click.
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
