/*
 * Turns a fetched feed body into a DOM and reads it by the loaders' rules. parseFeed returns an
 * empty document for an empty body, checks FeedBounds and only then parses, turning either failure
 * into FeedError. childElement and ElementText find a child by qualified or local name and create
 * it when absent, so a missing field reads as empty; firstFeedItem finds the list and runs the
 * caller's hook before handing back its first child.
 */
#include "guide/feed_document.h"

#include <QLoggingCategory>

#include "guide/feed_bounds.h"
#include "guide/log.h"

namespace velora::guide {
namespace {

QString localPart(const QString& qualifiedName) {
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    // Only the text after the first colon: "atom:Title" gives "Title"; a name without a colon is
    // returned whole.
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

QString describe(const QDomNode& node) {
    switch (node.nodeType()) {
        case QDomNode::TextNode:
            return QStringLiteral("a text node");
        case QDomNode::CDATASectionNode:
            return QStringLiteral("a CDATA section");
        case QDomNode::CommentNode:
            return QStringLiteral("a comment");
        case QDomNode::ProcessingInstructionNode:
            return QStringLiteral("a processing instruction");
        default:
            return QStringLiteral("node \"%1\"").arg(node.nodeName());
    }
}

}  // namespace

QDomDocument parseFeed(const QByteArray& body) {
    QDomDocument document;
    // Checked before the bounds and the parser: the result has no document element, which
    // firstFeedItem turns into no rows.
    if (body.isEmpty()) {
        return document;
    }
    if (const std::optional<QString> beyond = feedBeyondBounds(body)) {
        qCInfo(lcGuide) << "feed refused before parsing:" << *beyond;
        throw FeedError(*beyond);
    }
    QString reason;
    int line = 0;
    int column = 0;
    // Parsing from the bytes (not from decoded text) lets the document declare its own
    // encoding; the default options drop white-space-only text nodes.
    if (!document.setContent(body, &reason, &line, &column)) {
        qCInfo(lcGuide) << "feed is not well-formed:" << reason << "line" << line << "column"
                        << column;
        // Worded as feedBeyondBounds words its reasons, so the listener sees one format; the
        // column only goes to the log.
        throw FeedError(QStringLiteral("%1\r\nLine: %2").arg(reason).arg(line));
    }
    return document;
}

QDomElement childElement(QDomNode parent, const QString& name) {
    if (!parent.isElement()) {
        throw FeedError(
            QStringLiteral("Element \"%1\" cannot be read from %2").arg(name, describe(parent)));
    }
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Example: asking for "Title" matches both <Title> and <atom:Title>, whichever comes
        // first.
        if (e.tagName() == name || localPart(e.tagName()) == name) {
            return e;
        }
    }
    // Appending instead of returning null lets ElementText read a missing field as empty, but it
    // changes the document the loaders are walking.
    QDomElement added = parent.ownerDocument().createElement(name);
    parent.appendChild(added);
    return added;
}

QString ElementText(QDomNode parent, const QString& name) {
    const QDomElement element = childElement(parent, name);
    const QDomNodeList children = element.childNodes();
    if (children.isEmpty()) {
        return {};
    }
    const QDomNode only = children.at(0);
    // isText() is also true for CDATA sections.
    if (children.size() == 1 && only.isText()) {
        return only.nodeValue();
    }
    // Example: "a<b/>c" holds three child nodes and is reported as "3 child nodes".
    const QString what = children.size() == 1
                             ? describe(only)
                             : QStringLiteral("%1 child nodes").arg(children.size());
    throw FeedError(QStringLiteral("Element \"%1\" does not hold a single text node (it holds %2)")
                        .arg(name, what));
}

QDomNode firstFeedItem(const QDomDocument& document, const QString& listName,
                       const std::function<void()>& beforeItems) {
    const QDomElement root = document.documentElement();
    if (root.isNull()) {
        return {};
    }
    // May create an empty list, whose first child is null, so the loaders append no rows; the hook
    // still runs.
    const QDomElement list = childElement(root, listName);
    if (beforeItems) {
        beforeItems();
    }
    return list.firstChild();
}

}  // namespace velora::guide
