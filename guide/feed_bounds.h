#pragma once
// What a feed may hold before it is parsed. The DOM parser builds and destroys nodes
// recursively, checks attributes for duplicates pairwise and keeps every node in memory,
// so a hostile body of modest size could overflow the stack or take minutes; a cheap
// linear scan of the bytes refuses such a body first.
//
// Pure; any thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace velora::guide {

struct FeedBounds {
    // A real feed is four levels deep (document, list, item, field) and holds a week of
    // programmes or a few dozen announcements: about a thousand elements.
    int maxDepth = 64;
    int maxAttributesPerElement = 64;
    qsizetype maxNodes = 50'000;  // elements and attributes together
};

// Why `body` exceeds `bounds` ("... \r\nLine: N", as the parser words its errors), or
// nullopt when it stays within them. Markup inside comments, CDATA sections, processing
// instructions and the document type declaration is not counted; a body that is not
// well-formed is measured as far as it goes and left to the parser to refuse. UTF-16 and
// UTF-32 bodies are measured after conversion to UTF-8.
std::optional<QString> feedBeyondBounds(const QByteArray& body, const FeedBounds& bounds = {});

}  // namespace velora::guide
