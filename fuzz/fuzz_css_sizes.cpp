// The HTML view's scan for <img> tags and their CSS sizes over any page text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/html_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString html =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const velora::ui::CssImageSize& image : velora::ui::cssImageSizes(html)) {
        if (image.width < 0 || image.height < 0 || image.width >= 100000 ||
            image.height >= 100000) {
            std::abort();
        }
    }
    return 0;
}
