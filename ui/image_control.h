#pragma once
// A picture control: shows an image and reports presses and clicks the way the window's
// handlers expect (a press with its button and position; a click when the left button
// is released over the control). Without an image it is a transparent hotspot.

#include <QLabel>
#include <functional>

namespace velora::ui {

class ImageControl final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setImage(const QImage& image);
    // An image still being made elsewhere: `pending` gives it, and is called (once) when
    // the control first paints or image() is asked for.
    void setPendingImage(std::function<QImage()> pending);
    const QImage& image();

signals:
    void mousePressed(Qt::MouseButton button, QPoint position);
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void takePending();

    QImage m_image;
    std::function<QImage()> m_pending;
};

}  // namespace velora::ui
