#pragma once
// A small XML document object model with the platform's names, kept in a QDomDocument.
// Loading reads the text with QXmlStreamReader and builds the tree itself, so no document type
// declaration is ever processed: a document carrying a DOCTYPE (and with it any entity
// declaration, internal or external) is refused before anything of it is expanded. Only the five
// predefined entities and character references are understood.
//
// Nodes are handles: copies refer to the same node (as QDomNode does); a null handle stands for
// "none" and tests false.
#include <QDomDocument>
#include <QString>
#include <vector>

namespace platform::data::xml {

enum class NodeType { Invalid = 0, Element = 1, Attribute = 2, Text = 3, CData = 4, ProcessingInstruction = 7, Comment = 8, Document = 9 };

struct XmlLoadSettings {
    // Kept for callers that set it; document type declarations are refused either way.
    bool ProhibitDtd = true;
    bool ElementContentWhiteSpace = true;
};

class XmlNodeList;
class XmlElement;

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(QDomNode node) : _node(std::move(node)) {}

    explicit operator bool() const noexcept { return !_node.isNull(); }
    xml::NodeType NodeType() const;
    QString NodeName() const;
    QString NodeValue() const;
    // Text of the node and everything below it; setting replaces the children with one text node.
    QString InnerText() const;
    void InnerText(const QString& value);

    XmlNode ParentNode() const { return XmlNode(_node.parentNode()); }
    XmlNode FirstChild() const { return XmlNode(_node.firstChild()); }
    XmlNode NextSibling() const { return XmlNode(_node.nextSibling()); }
    XmlNodeList ChildNodes() const;
    bool HasChildNodes() const { return _node.hasChildNodes(); }

    // Appends `child` (moving it when it already has a parent) and answers it. Throws
    // ArgumentException for a node of another document or one that may not go here.
    XmlNode AppendChild(const XmlNode& child);
    XmlNode RemoveChild(const XmlNode& child);

    // A small XPath subset: steps split by "/" (child) or "//" (any depth), each a name or "*",
    // with optional predicates "[n]" (1-based) and "[@name='value']"; a last step "@name" selects
    // an attribute; "." is the node itself. A leading "/" starts at the document. Anything else
    // throws ArgumentException.
    XmlNode SelectSingleNode(const QString& path) const;
    XmlNodeList SelectNodes(const QString& path) const;

    // The node's markup (no XML declaration, no added whitespace).
    QString GetXml() const;

    XmlElement AsElement() const;
    const QDomNode& DomNode() const noexcept { return _node; }
    friend bool operator==(const XmlNode& a, const XmlNode& b) { return a._node == b._node; }

protected:
    QDomNode _node;
};

class XmlNodeList {
public:
    XmlNodeList() = default;
    explicit XmlNodeList(std::vector<XmlNode> nodes) : _nodes(std::move(nodes)) {}
    uint32_t Length() const noexcept { return static_cast<uint32_t>(_nodes.size()); }
    uint32_t Size() const noexcept { return Length(); }
    // None (a null node) past the end, as the platform answers.
    XmlNode Item(uint32_t index) const { return index < _nodes.size() ? _nodes[index] : XmlNode(); }
    auto begin() const { return _nodes.begin(); }
    auto end() const { return _nodes.end(); }

private:
    std::vector<XmlNode> _nodes;
};

class XmlElement : public XmlNode {
public:
    XmlElement() = default;
    explicit XmlElement(QDomElement e) : XmlNode(std::move(e)) {}
    QString TagName() const { return _node.toElement().tagName(); }
    // Empty string when the attribute is absent.
    QString GetAttribute(const QString& name) const { return _node.toElement().attribute(name); }
    void SetAttribute(const QString& name, const QString& value);
    void RemoveAttribute(const QString& name) { _node.toElement().removeAttribute(name); }
    bool HasAttribute(const QString& name) const { return _node.toElement().hasAttribute(name); }
    // Elements of that name (or "*") below this one, in document order.
    XmlNodeList GetElementsByTagName(const QString& name) const;
};

class XmlDocument : public XmlNode {
public:
    XmlDocument();

    // Replaces the content with the parsed text. Malformed text, or text with a document type
    // declaration, throws PlatformError (E_InvalidArg-class XML error) and leaves the document
    // as it was.
    void LoadXml(const QString& xml, const XmlLoadSettings& settings = {});
    static XmlDocument Parse(const QString& xml, const XmlLoadSettings& settings = {});

    XmlElement DocumentElement() const { return XmlElement(_doc.documentElement()); }
    XmlElement CreateElement(const QString& tagName);
    XmlNode CreateTextNode(const QString& data);
    XmlNode CreateComment(const QString& data);
    XmlNodeList GetElementsByTagName(const QString& name) const;
    // A copy of `node` (of any document) that belongs to this one, not yet placed anywhere;
    // `deep` copies everything below it too.
    XmlNode ImportNode(const XmlNode& node, bool deep);

private:
    QDomDocument _doc;
};

// HRESULT of a parse failure (WC_E_SYNTAX-class), and of a refused DTD.
constexpr int32_t XmlParseError = static_cast<int32_t>(0xC00CEE2D);
constexpr int32_t XmlDtdProhibited = static_cast<int32_t>(0xC00CEE8A);

} // namespace platform::data::xml
