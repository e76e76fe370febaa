#pragma once
// Bodies a broken or hostile server might send, generated at test time.

#include <QByteArray>

namespace velora::test {

// A feed whose document element holds `depth` - 1 levels of nested elements.
inline QByteArray nestedFeed(int depth) {
    return QByteArray("<?xml version=\"1.0\"?>\n") + QByteArray("<a>").repeated(depth) +
           QByteArray("</a>").repeated(depth);
}

// A schedule feed whose only slot carries `count` attributes.
inline QByteArray manyAttributesFeed(int count) {
    QByteArray attributes;
    for (int i = 0; i < count; ++i) {
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    }
    return "<xml><streaming><slot" + attributes + "/></streaming></xml>";
}

// A schedule feed of `count` empty slots.
inline QByteArray emptySlotsFeed(int count) {
    return "<xml><streaming>" + QByteArray("<s/>").repeated(count) + "</streaming></xml>";
}

}  // namespace velora::test
