#pragma once
// A label whose text is a caption in the window's convention: "&&" shows as one "&" (a
// single "&" underlines the character after it), and the text is never read as markup,
// whatever it holds. text() returns the caption as it was set.
//
// Thread: main thread only (a widget).

#include <QLabel>

namespace velora::ui {

class CaptionLabel final : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velora::ui
