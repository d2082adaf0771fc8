/*
 * Parses XML text into a QDomDocument tree, edits the tree through checked handles, answers path
 * queries and writes markup back. LoadXml runs Build, which drives a QXmlStreamReader and hangs
 * each token below a moving current node; GetXml runs Write, which walks a tree recursively into a
 * QXmlStreamWriter. SelectNodes and SelectSingleNode share Evaluate, which has ParsePath turn the
 * path into steps and then replaces a set of nodes step by step. Names for new elements and
 * attributes must pass IsXmlName first. Malformed text throws PlatformError, while refused
 * arguments throw argument exceptions.
 */
#include "platform/data/XmlDocument.h"

#include "platform/foundation/Error.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

namespace platform::data::xml {

namespace {

// True when `name` is one XML name (an element or attribute name), prefix allowed.
bool IsXmlName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Lets the parser judge the name by reading it as an empty element. The name must come back
    // whole and without attributes: "a b='1'" parses, but as element "a" with an attribute, so it
    // is refused.
    QXmlStreamReader r(QStringLiteral("<%1/>").arg(name));
    // Without this a prefixed name such as "p:x" would fail here, because its prefix is not
    // declared.
    r.setNamespaceProcessing(false);
    return r.readNextStartElement() && r.qualifiedName() == name && r.attributes().isEmpty();
}

[[noreturn]] void ThrowParse(const QXmlStreamReader& r, const QString& why)
{
    throw PlatformError(XmlParseError, QStringLiteral("The XML text is not well formed at line %1, column %2: %3")
                                           .arg(r.lineNumber()).arg(r.columnNumber()).arg(why));
}

// A default QDomDocument is a null handle that creates nothing; this is an empty, usable one.
QDomDocument NewDocument()
{
    return QDomDocument(QString());
}

// Builds the tree from the stream; refuses any document type declaration before its first
// entity can be used.
QDomDocument Build(const QString& text, bool keepWhitespace)
{
    QXmlStreamReader r(text);
    // With namespace processing off, prefixes stay part of the qualified names and xmlns
    // declarations arrive as plain attributes, so the tree holds both as written and Write can put
    // them back.
    r.setNamespaceProcessing(false);
    QDomDocument doc = NewDocument();
    // The node that receives the next token: the document outside the root, otherwise the
    // innermost open element. StartElement moves it down and EndElement moves it back to the
    // parent, so it equals doc again once the root is closed.
    QDomNode current = doc;
    bool sawRoot = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            throw PlatformError(XmlDtdProhibited,
                                QStringLiteral("The XML text has a document type declaration, which is not accepted (line %1).")
                                    .arg(r.lineNumber()));
        case QXmlStreamReader::StartElement: {
            if (current == doc && sawRoot)
                ThrowParse(r, QStringLiteral("more than one root element"));
            sawRoot = true;
            QDomElement e = doc.createElement(r.qualifiedName().toString());
            for (const QXmlStreamAttribute& a : r.attributes())
                e.setAttribute(a.qualifiedName().toString(), a.value().toString());
            current.appendChild(e);
            current = e;
            break;
        }
        case QXmlStreamReader::EndElement:
            current = current.parentNode();
            break;
        case QXmlStreamReader::Characters:
            if (current == doc)
                break; // whitespace outside the root
            // CDATA is tested first, so a section holding nothing but spaces is kept whatever the
            // whitespace setting. For ordinary text, "<a> <b/></a>" gives a text node before b
            // only when keepWhitespace is set.
            if (r.isCDATA())
                current.appendChild(doc.createCDATASection(r.text().toString()));
            else if (keepWhitespace || !r.isWhitespace())
                current.appendChild(doc.createTextNode(r.text().toString()));
            break;
        case QXmlStreamReader::Comment:
            current.appendChild(doc.createComment(r.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            current.appendChild(doc.createProcessingInstruction(r.processingInstructionTarget().toString(),
                                                                r.processingInstructionData().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            // Only reachable for entities a DTD declared, and a DTD is refused above.
            ThrowParse(r, QStringLiteral("entity references are not accepted"));
        // The Invalid token of a parse error also lands here; it makes atEnd() true, and the error
        // is reported after the loop.
        default:
            break;
        }
    }
    // Checked before the tree is handed out, so text that breaks off or goes wrong halfway throws
    // instead of giving a partial tree.
    if (r.hasError())
        ThrowParse(r, r.errorString());
    if (!sawRoot)
        ThrowParse(r, QStringLiteral("the document has no root element"));
    return doc;
}

// Writes one node and everything below it, recursing once for each level of nesting. A document
// adds no markup of its own, so its children come out one after another without an XML
// declaration.
void Write(QXmlStreamWriter& w, const QDomNode& n)
{
    switch (n.nodeType()) {
    case QDomNode::DocumentNode:
        for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            Write(w, c);
        break;
    case QDomNode::ElementNode: {
        const QDomElement e = n.toElement();
        w.writeStartElement(e.tagName());
        const QDomNamedNodeMap attrs = e.attributes();
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            w.writeAttribute(a.name(), a.value());
        }
        for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            Write(w, c);
        w.writeEndElement();
        break;
    }
    case QDomNode::TextNode:
        // The writer escapes markup characters here, so a text of "a<b" comes out as "a&lt;b" and
        // reads back as the same text.
        w.writeCharacters(n.nodeValue());
        break;
    case QDomNode::CDATASectionNode:
        w.writeCDATA(n.nodeValue());
        break;
    case QDomNode::CommentNode:
        w.writeComment(n.nodeValue());
        break;
    case QDomNode::ProcessingInstructionNode:
        w.writeProcessingInstruction(n.nodeName(), n.nodeValue());
        break;
    case QDomNode::AttributeNode:
        // An attribute written by itself gives only its escaped value, without name or quotes.
        w.writeCharacters(n.nodeValue());
        break;
    default:
        break;
    }
}

// --- the path subset ---

struct Step {
    // Set when "//" stands before the step: the search then covers all levels below the context
    // node instead of its children only.
    bool anyDepth = false;
    bool attribute = false;
    bool self = false;
    QString name; // "*" for any
    // Counted among the nodes that already passed the name and attribute tests, separately for
    // each context node.
    int position = 0; // 1-based, 0 = none
    QString predAttr, predValue;
    bool hasPredAttr = false;
};

[[noreturn]] void ThrowPath(const QString& path, const QString& why)
{
    throw ArgumentException(QStringLiteral("The path \"%1\" is not supported: %2").arg(path, why));
}

// Splits the path into steps and throws ArgumentException for what it cannot read. For example,
// ".//item[2]" gives two steps: self, then the name "item" with anyDepth set and position 2.
// `absolute` tells the caller to start at the document; a path beginning with "//" is absolute
// too.
std::vector<Step> ParsePath(const QString& path, bool& absolute)
{
    std::vector<Step> steps;
    int i = 0;
    const int n = path.size();
    absolute = path.startsWith(QLatin1Char('/'));
    bool anyDepth = false;
    if (path.startsWith(QLatin1String("//"))) {
        anyDepth = true;
        i = 2;
    } else if (absolute) {
        i = 1;
    }
    // A lone "/" or "//" and the empty path end here, since none of them names a step.
    if (i >= n)
        ThrowPath(path, QStringLiteral("no step"));
    while (i < n) {
        Step s;
        s.anyDepth = anyDepth;
        if (path[i] == QLatin1Char('@')) {
            s.attribute = true;
            ++i;
        }
        const int start = i;
        // The name also ends at "[", so a slash inside a predicate's quoted value does not split
        // the step.
        while (i < n && path[i] != QLatin1Char('/') && path[i] != QLatin1Char('['))
            ++i;
        s.name = path.mid(start, i - start);
        // A "." counts as self only without "@"; "@." falls through to the name check and is
        // refused.
        if (s.name == QLatin1String(".") && !s.attribute)
            s.self = true;
        else if (s.name.isEmpty() || (s.name != QLatin1String("*") && !IsXmlName(s.name)))
            ThrowPath(path, QStringLiteral("\"%1\" is not a name").arg(s.name));
        while (i < n && path[i] == QLatin1Char('[')) {
            // The predicate ends at the first "]", even one inside quotes, so an attribute value
            // cannot contain that character.
            const int close = path.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                ThrowPath(path, QStringLiteral("unclosed predicate"));
            const QString pred = path.mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            bool ok = false;
            const int pos = pred.toInt(&ok);
            // Zero and negative numbers do not count as positions; they drop through to the throw
            // below.
            if (ok && pos >= 1) {
                s.position = pos;
                continue;
            }
            const int eq = pred.indexOf(QLatin1Char('='));
            // For [@id='x'] the "=" is at index 3, so predAttr takes the two characters "id" and
            // predValue is "x" with its quotes removed. Requiring eq > 1 refuses an empty
            // attribute name.
            if (pred.startsWith(QLatin1Char('@')) && eq > 1) {
                QString v = pred.mid(eq + 1).trimmed();
                if (v.size() >= 2 && (v.front() == QLatin1Char('\'') || v.front() == QLatin1Char('"')) && v.back() == v.front()) {
                    s.hasPredAttr = true;
                    s.predAttr = pred.mid(1, eq - 1).trimmed();
                    s.predValue = v.mid(1, v.size() - 2);
                    continue;
                }
            }
            ThrowPath(path, QStringLiteral("predicate [%1]").arg(pred));
        }
        if (s.attribute && (s.position || s.hasPredAttr))
            ThrowPath(path, QStringLiteral("predicate on an attribute"));
        steps.push_back(s);
        // The "//" applied to the step just stored; the next one searches children unless another
        // "//" precedes it.
        anyDepth = false;
        if (i < n) {
            if (s.attribute)
                ThrowPath(path, QStringLiteral("an attribute step must be the last"));
            // path[i] == '/'
            if (i + 1 < n && path[i + 1] == QLatin1Char('/')) {
                anyDepth = true;
                i += 2;
            } else {
                ++i;
            }
            if (i >= n)
                ThrowPath(path, QStringLiteral("ends with a separator"));
        }
    }
    return steps;
}

// Tests the step's name and attribute predicate only; Evaluate applies the position afterwards,
// because that needs the whole list of matches. Nodes other than elements never match, so "*"
// skips text and comments.
bool Matches(const Step& s, const QDomNode& n)
{
    if (!n.isElement())
        return false;
    const QDomElement e = n.toElement();
    if (s.name != QLatin1String("*") && e.tagName() != s.name)
        return false;
    // The presence test matters for [@a='']: attribute() answers an empty string for a missing
    // attribute too, which would otherwise match.
    if (s.hasPredAttr && (!e.hasAttribute(s.predAttr) || e.attribute(s.predAttr) != s.predValue))
        return false;
    return true;
}

// Visits everything below the node, each parent before its children, which is document order. The
// node itself is not visited.
void Descendants(const QDomNode& n, const std::function<void(const QDomNode&)>& f)
{
    for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling()) {
        f(c);
        Descendants(c, f);
    }
}

// Starts with one node and lets each step turn the current set into the next. The result is empty
// as soon as a step finds nothing, because the later steps then have no context left. A path error
// throws before any node is looked at.
std::vector<XmlNode> Evaluate(const QDomNode& context, const QString& path)
{
    bool absolute = false;
    const std::vector<Step> steps = ParsePath(path, absolute);
    // An absolute path starts at the document whichever node it is asked of; a context without an
    // owner document is taken as the document itself.
    std::vector<QDomNode> set{absolute ? QDomNode(context.ownerDocument().isNull() ? context.toDocument() : context.ownerDocument()) : context};
    for (const Step& s : steps) {
        std::vector<QDomNode> next;
        auto add = [&](const QDomNode& n) {
            // Keeps each node once, since context nodes can lie inside one another. In
            // "<a><a><b/></a></a>" the path "//a//b" reaches the same b from both a elements, yet
            // it must be answered once. The scan is linear, so a step costs the square of its
            // result size at worst.
            for (const QDomNode& have : next)
                if (have == n)
                    return;
            next.push_back(n);
        };
        for (const QDomNode& n : set) {
            if (s.self) {
                add(n);
                continue;
            }
            if (s.attribute) {
                auto take = [&](const QDomNode& e) {
                    if (!e.isElement())
                        return;
                    const QDomNamedNodeMap attrs = e.attributes();
                    for (int i = 0; i < attrs.count(); ++i)
                        if (s.name == QLatin1String("*") || attrs.item(i).nodeName() == s.name)
                            add(attrs.item(i));
                };
                // For attributes at any depth the context element's own attributes belong to the
                // result, so it is taken before its descendants.
                if (s.anyDepth) {
                    take(n);
                    Descendants(n, take);
                } else {
                    take(n);
                }
                continue;
            }
            std::vector<QDomNode> matched;
            if (s.anyDepth)
                Descendants(n, [&](const QDomNode& c) { if (Matches(s, c)) matched.push_back(c); });
            else
                for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
                    if (Matches(s, c))
                        matched.push_back(c);
            // The position is 1-based and applies to each context node by itself: "a/b[2]" gives
            // the second b of every a that has one. A position past the end adds nothing.
            if (s.position) {
                if (static_cast<size_t>(s.position) <= matched.size())
                    add(matched[s.position - 1]);
            } else {
                for (const QDomNode& m : matched)
                    add(m);
            }
        }
        // Only now does the new set take over, as the loop above still reads the old one.
        set = std::move(next);
    }
    return {set.begin(), set.end()};
}

// Collects matching elements below the root in document order, leaving out the root itself. The
// name is compared with its prefix, so "x" does not find "p:x".
std::vector<XmlNode> ElementsByName(const QDomNode& root, const QString& name)
{
    std::vector<XmlNode> out;
    Descendants(root, [&](const QDomNode& n) {
        if (n.isElement() && (name == QLatin1String("*") || n.toElement().tagName() == name))
            out.emplace_back(n);
    });
    return out;
}

} // namespace

xml::NodeType XmlNode::NodeType() const
{
    switch (_node.nodeType()) {
    case QDomNode::ElementNode: return xml::NodeType::Element;
    case QDomNode::AttributeNode: return xml::NodeType::Attribute;
    case QDomNode::TextNode: return xml::NodeType::Text;
    case QDomNode::CDATASectionNode: return xml::NodeType::CData;
    case QDomNode::ProcessingInstructionNode: return xml::NodeType::ProcessingInstruction;
    case QDomNode::CommentNode: return xml::NodeType::Comment;
    case QDomNode::DocumentNode: return xml::NodeType::Document;
    // A null handle ends here as well as the node kinds that have no counterpart in the
    // enumeration.
    default: return xml::NodeType::Invalid;
    }
}

QString XmlNode::NodeName() const
{
    switch (_node.nodeType()) {
    case QDomNode::TextNode: return QStringLiteral("#text");
    case QDomNode::CDATASectionNode: return QStringLiteral("#cdata-section");
    case QDomNode::CommentNode: return QStringLiteral("#comment");
    case QDomNode::DocumentNode: return QStringLiteral("#document");
    default: return _node.nodeName();
    }
}

QString XmlNode::NodeValue() const
{
    // Elements and documents have no value of their own; their text is reached through InnerText.
    return _node.isElement() || _node.isDocument() ? QString() : _node.nodeValue();
}

QString XmlNode::InnerText() const
{
    if (_node.isElement())
        return _node.toElement().text();
    if (_node.isDocument())
        return _node.toDocument().documentElement().text();
    return _node.nodeValue();
}

void XmlNode::InnerText(const QString& value)
{
    if (_node.isElement()) {
        // The first child is fetched anew each round because removing it shifts the next one into
        // its place.
        while (!_node.firstChild().isNull())
            _node.removeChild(_node.firstChild());
        // An empty value leaves the element without children, not with an empty text node.
        if (!value.isEmpty())
            _node.appendChild(_node.ownerDocument().createTextNode(value));
    } else if (!_node.isDocument()) {
        _node.setNodeValue(value);
    }
}

XmlNodeList XmlNode::ChildNodes() const
{
    // The list is a snapshot of handles: adding or removing children later does not change its
    // length, but changes to the nodes show through it.
    std::vector<XmlNode> out;
    for (QDomNode c = _node.firstChild(); !c.isNull(); c = c.nextSibling())
        out.emplace_back(c);
    return XmlNodeList(std::move(out));
}

// Makes all its own checks before touching the tree, so a refused child stays where it was. QDom
// has the last word on whether this kind of node can hold the child, and answers a null node when
// it cannot.
XmlNode XmlNode::AppendChild(const XmlNode& child)
{
    if (!child)
        throw ArgumentNullException(QStringLiteral("newChild"));
    const QDomDocument mine = _node.isDocument() ? _node.toDocument() : _node.ownerDocument();
    // Nodes from elsewhere have to go through ImportNode first, which makes a copy owned by this
    // document.
    if (child._node.ownerDocument() != mine)
        throw ArgumentException(QStringLiteral("The node belongs to another document."));
    if (_node.isDocument() && child._node.isElement() && !_node.toDocument().documentElement().isNull())
        throw ArgumentException(QStringLiteral("The document already has a root element."));
    // The walk starts at this node, so it catches appending a node to itself as well as below one
    // of its descendants; either would close the tree into a loop.
    for (QDomNode p = _node; !p.isNull(); p = p.parentNode())
        if (p == child._node)
            throw ArgumentException(QStringLiteral("A node cannot be appended below itself."));
    QDomNode added = _node.appendChild(child._node);
    if (added.isNull())
        throw ArgumentException(QStringLiteral("The node cannot be appended here."));
    return XmlNode(added);
}

XmlNode XmlNode::RemoveChild(const XmlNode& child)
{
    if (!child || child._node.parentNode() != _node)
        throw ArgumentException(QStringLiteral("The node is not a child of this node."));
    // The removed node keeps its content and can be appended again through the handle returned.
    return XmlNode(_node.removeChild(child._node));
}

XmlNode XmlNode::SelectSingleNode(const QString& path) const
{
    auto nodes = Evaluate(_node, path);
    return nodes.empty() ? XmlNode() : nodes.front();
}

XmlNodeList XmlNode::SelectNodes(const QString& path) const
{
    return XmlNodeList(Evaluate(_node, path));
}

QString XmlNode::GetXml() const
{
    QString out;
    QXmlStreamWriter w(&out);
    Write(w, _node);
    return out;
}

XmlElement XmlNode::AsElement() const
{
    // Gives a null element when the node is of another kind, so the result can be tested before
    // use.
    return XmlElement(_node.toElement());
}

void XmlElement::SetAttribute(const QString& name, const QString& value)
{
    // QDom takes invalid names by default, and GetXml would then write markup that cannot be read
    // back.
    if (!IsXmlName(name))
        throw ArgumentException(QStringLiteral("\"%1\" is not an attribute name.").arg(name));
    // toElement() is another handle to the same node, so setting the attribute through the
    // temporary changes the tree.
    _node.toElement().setAttribute(name, value);
}

XmlNodeList XmlElement::GetElementsByTagName(const QString& name) const
{
    return XmlNodeList(ElementsByName(_node, name));
}

XmlDocument::XmlDocument() : _doc(NewDocument())
{
    // Both members must refer to the same document: the inherited methods work on _node, those of
    // this class on _doc.
    _node = _doc;
}

void XmlDocument::LoadXml(const QString& xml, const XmlLoadSettings& settings)
{
    // Built apart from the current tree, so a throw leaves _doc and _node untouched; both are
    // switched only after success.
    QDomDocument built = Build(xml, settings.ElementContentWhiteSpace);
    _doc = built;
    _node = _doc;
}

XmlDocument XmlDocument::Parse(const QString& xml, const XmlLoadSettings& settings)
{
    XmlDocument d;
    d.LoadXml(xml, settings);
    return d;
}

XmlElement XmlDocument::CreateElement(const QString& tagName)
{
    if (!IsXmlName(tagName))
        throw ArgumentException(QStringLiteral("\"%1\" is not an element name.").arg(tagName));
    // The new element belongs to this document but has no parent until AppendChild places it.
    return XmlElement(_doc.createElement(tagName));
}

XmlNode XmlDocument::CreateTextNode(const QString& data)
{
    return XmlNode(_doc.createTextNode(data));
}

XmlNode XmlDocument::CreateComment(const QString& data)
{
    return XmlNode(_doc.createComment(data));
}

XmlNodeList XmlDocument::GetElementsByTagName(const QString& name) const
{
    // The search starts at the document, so the root element can be among the results, unlike in
    // XmlElement's method of the same name.
    return XmlNodeList(ElementsByName(_doc, name));
}

XmlNode XmlDocument::ImportNode(const XmlNode& node, bool deep)
{
    if (!node)
        throw ArgumentNullException(QStringLiteral("node"));
    if (node.NodeType() == xml::NodeType::Document)
        throw ArgumentException(QStringLiteral("A document cannot be imported."));
    return XmlNode(_doc.importNode(node.DomNode(), deep));
}

} // namespace platform::data::xml
