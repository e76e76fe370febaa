#pragma once
// Reading the sizes a page's <img> tags ask for in CSS: plain text work, no widget.
//
// Thread: any.

#include <QList>
#include <QString>

namespace velora::ui {

// The CSS size an <img> tag asks for, in pixels; 0 where it asks for none or "auto".
struct CssImageSize {
    QString source;  // the tag's src, entities decoded
    double width = 0;
    double height = 0;
};

// The <img> tags of `html` in document order, skipping comments, scripts and style
// sheets, with the size their style attribute gives.
QList<CssImageSize> cssImageSizes(const QString& html);

}  // namespace velora::ui
