/*
 * Exercises the XML document mainly through its text form: a tree is built or parsed, changed or
 * searched, and the written text or the nodes found are compared with what is expected. Elements
 * and nodes are handles into the tree, so a change made through one shows in the document, and a
 * handle that refers to nothing tests false. Bad names, paths and tree moves raise
 * ArgumentException. Text that cannot be loaded raises a PlatformError with a specific code and
 * must leave the document as it was.
 */
#include "platform/data/XmlDocument.h"

#include "platform/foundation/Error.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace platform::data::xml;

TEST(XmlDocument, BuiltDocumentRoundTripsThroughText)
{
    XmlDocument doc;
    XmlElement toast = doc.CreateElement(QStringLiteral("toast"));
    doc.AppendChild(toast);
    // The value mixes markup characters, both kinds of quote, a tab and a newline. An XML parser
    // turns a literal tab or newline in an attribute into a space, so the writer must emit
    // character references for the value to come back unchanged. The element is already in the
    // document, yet the attribute still reaches the output.
    toast.SetAttribute(QStringLiteral("launch"), QStringLiteral("a&b <\"quoted\"> 'x'\ttab\nline"));
    XmlElement text = doc.CreateElement(QStringLiteral("text"));
    text.SetAttribute(QStringLiteral("id"), QStringLiteral("1"));
    // The sequence ]]> may not stand literally in XML text, so its '>' has to be escaped as well.
    text.AppendChild(doc.CreateTextNode(QStringLiteral("Extracted <3> & done ]]>")));
    toast.AppendChild(text);

    const QString xml = doc.GetXml();
    EXPECT_FALSE(xml.startsWith(QLatin1String("<?xml")));
    EXPECT_FALSE(xml.contains(QLatin1String("<3>")));

    XmlDocument back = XmlDocument::Parse(xml);
    // Writing the parsed copy must give the same text again, so escaping is neither lost nor
    // doubled.
    EXPECT_EQ(back.GetXml(), xml);
    XmlElement root = back.DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.TagName(), QStringLiteral("toast"));
    EXPECT_EQ(root.GetAttribute(QStringLiteral("launch")), QStringLiteral("a&b <\"quoted\"> 'x'\ttab\nline"));
    // A missing attribute reads as an empty string and raises no error.
    EXPECT_EQ(root.GetAttribute(QStringLiteral("missing")), QString());
    EXPECT_EQ(back.SelectSingleNode(QStringLiteral("/toast/text[@id='1']")).InnerText(), QStringLiteral("Extracted <3> & done ]]>"));
}

TEST(XmlDocument, LoadedTextKeepsCommentsCDataAndWhitespace)
{
    const QString text = QStringLiteral("<a x=\"1\">\n  <!-- note -->\n  <b><![CDATA[<raw>]]></b>\n  <?pi data?>\n</a>");
    // The declaration is put in front only for loading; the comparison below shows that it is not
    // written back, while the line breaks and indentation inside the root are.
    XmlDocument doc = XmlDocument::Parse(QStringLiteral("<?xml version=\"1.0\"?>\n") + text);
    EXPECT_EQ(doc.GetXml(), text);
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("a/b")).InnerText(), QStringLiteral("<raw>"));
}

TEST(XmlDocument, PathsTheApplicationUses)
{
    XmlDocument doc = XmlDocument::Parse(QStringLiteral(
        "<images><image><url>/a.jpg</url><urlBase>/a</urlBase></image><image><url>/b.jpg</url></image>"
        "<Banners Rotation=\"30\"><Banner Name=\"x\" Weight=\"2\"><AdditionalInfo k=\"v\"/></Banner>"
        "<Banner Name=\"y\" Weight=\"1\"/></Banners></images>"));
    // For a path that matches nothing, count is 0 and first is not looked at.
    struct Case { const char* path; int count; const char* first; };
    // The rows combine child steps, // for any depth, *, one-based positions, attribute tests and
    // attributes as results. "/image" finds nothing because a leading slash starts at the
    // document, whose only child element is images.
    const Case cases[] = {
        {"//url", 2, "/a.jpg"},
        {"//urlBase", 1, "/a"},
        {"/images/image/url", 2, "/a.jpg"},
        {"/images/image[2]/url", 1, "/b.jpg"},
        {"images/*[1]/urlBase", 1, "/a"},
        {"//Banner[@Name='y']/@Weight", 1, "1"},
        {"//Banner/@Name", 2, "x"},
        {"/images//AdditionalInfo/@k", 1, "v"},
        {"//nothing", 0, ""},
        {"/image", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        XmlNodeList nodes = doc.SelectNodes(QString::fromUtf8(c.path));
        EXPECT_EQ(nodes.Length(), static_cast<uint32_t>(c.count));
        XmlNode first = doc.SelectSingleNode(QString::fromUtf8(c.path));
        // No match gives an empty handle, not an exception.
        EXPECT_EQ(bool(first), c.count > 0);
        if (first)
            EXPECT_EQ(first.InnerText(), QString::fromUtf8(c.first));
    }
    // Relative to an element.
    XmlNode banners = doc.SelectSingleNode(QStringLiteral("//Banners"));
    // A relative path starts at the node it is called on, so only the two Banner children are
    // counted.
    EXPECT_EQ(banners.SelectNodes(QStringLiteral("Banner")).Length(), 2u);
    EXPECT_EQ(banners.SelectSingleNode(QStringLiteral(".")), banners);
    EXPECT_EQ(banners.AsElement().GetElementsByTagName(QStringLiteral("AdditionalInfo")).Length(), 1u);
    // Item counts from zero although positions in a path count from one: Item(1) is the url that
    // image[2] holds. An index equal to the length gives an empty handle.
    EXPECT_EQ(doc.GetElementsByTagName(QStringLiteral("url")).Item(1).InnerText(), QStringLiteral("/b.jpg"));
    EXPECT_FALSE(doc.GetElementsByTagName(QStringLiteral("url")).Item(2));

    // Some of these, such as last() and count(), are valid XPath but outside the accepted subset.
    // They must raise an error, since an empty result would look like "no match".
    for (const char* bad : {"", "/", "a/", "a[", "a[last()]", "@x/y", "a b", "count(a)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(doc.SelectNodes(QString::fromUtf8(bad)), platform::ArgumentException);
    }
}

TEST(XmlDocument, InnerTextReplacesChildrenAndTreeRulesHold)
{
    XmlDocument doc = XmlDocument::Parse(QStringLiteral("<tile><visual><text>old<b>bold</b></text></visual></tile>"));
    XmlNode text = doc.SelectSingleNode(QStringLiteral("//text"));
    // Reading joins the text of all descendants in order: "old" and "bold".
    EXPECT_EQ(text.InnerText(), QStringLiteral("oldbold"));
    // Writing removes the b element too and leaves a single text, in which '<' is escaped rather
    // than read as markup.
    text.InnerText(QStringLiteral("a < b"));
    EXPECT_EQ(doc.GetXml(), QStringLiteral("<tile><visual><text>a &lt; b</text></visual></tile>"));

    XmlDocument other;
    // The tree rules in turn: a node belongs to the document that created it, a document has one
    // root element, and an ancestor cannot go below its own descendant, which would form a cycle.
    EXPECT_THROW(doc.DocumentElement().AppendChild(other.CreateElement(QStringLiteral("x"))), platform::ArgumentException);
    EXPECT_THROW(doc.AppendChild(doc.CreateElement(QStringLiteral("second"))), platform::ArgumentException);
    EXPECT_THROW(text.AppendChild(doc.DocumentElement()), platform::ArgumentException);
    // Names are written without escaping in XML, so this one would add an attribute to the output
    // if it were accepted.
    EXPECT_THROW(doc.CreateElement(QStringLiteral("a b=\"1\"")), platform::ArgumentException);
    EXPECT_THROW(doc.DocumentElement().SetAttribute(QStringLiteral("x y"), QStringLiteral("1")), platform::ArgumentException);
}

TEST(XmlDocument, MalformedTextFailsAndKeepsTheDocument)
{
    XmlDocument doc = XmlDocument::Parse(QStringLiteral("<keep/>"));
    // In order: nothing, only blanks, an unclosed tag, a mismatched tag, two roots, no element, an
    // undeclared entity and a repeated attribute.
    for (const char* bad : {"", "   ", "<a>", "<a></b>", "<a/><b/>", "text", "<a>&unknown;</a>", "<a x='1' x='2'/>"}) {
        SCOPED_TRACE(bad);
        try {
            doc.LoadXml(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted";
        } catch (const platform::PlatformError& e) {
            EXPECT_EQ(e.Code(), XmlParseError);
            EXPECT_FALSE(e.Message().isEmpty());
        }
        // The same document is reused for each row, so a failed load that cleared or half replaced
        // the tree would show here.
        EXPECT_EQ(doc.GetXml(), QStringLiteral("<keep/>"));
    }
    // Predefined entities and character references are plain text.
    EXPECT_EQ(XmlDocument::Parse(QStringLiteral("<a>&lt;&amp;&#65;&#x42;</a>")).DocumentElement().InnerText(), QStringLiteral("<&AB"));
}

TEST(XmlDocument, DocumentTypeDeclarationsAreRefused)
{
    // Each entity repeats the one before it ten times, so expanding lol9 would give 10^9 copies of
    // "lol", three billion characters.
    QString laughs = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n");
    laughs += QStringLiteral("<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n");
    for (int i = 2; i <= 9; ++i) {
        QString line = QStringLiteral("<!ENTITY lol%1 \"").arg(i);
        for (int j = 0; j < 10; ++j)
            line += QStringLiteral("&lol%1;").arg(i - 1);
        laughs += line + QStringLiteral("\">\n");
    }
    laughs += QStringLiteral("]>\n<lolz>&lol9;</lolz>");

    // External subset, external entity, internal entity and a bare declaration. The last has no
    // entities at all, so it is the declaration itself that is refused.
    const char* refused[] = {
        "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x \"inner\">]><a>&x;</a>",
        "<!DOCTYPE a><a/>",
    };
    std::vector<QString> texts{laughs};
    for (const char* r : refused)
        texts.push_back(QString::fromUtf8(r));
    for (const QString& t : texts) {
        SCOPED_TRACE(t.left(60).toStdString());
        XmlLoadSettings permissive;
        permissive.ProhibitDtd = false;
        // Clearing ProhibitDtd must make no difference: both settings give the same error code.
        for (const XmlLoadSettings& s : {XmlLoadSettings{}, permissive}) {
            QElapsedTimer timer;
            timer.start();
            XmlDocument doc;
            try {
                doc.LoadXml(t, s);
                ADD_FAILURE() << "accepted";
            } catch (const platform::PlatformError& e) {
                EXPECT_EQ(e.Code(), XmlDtdProhibited);
                EXPECT_TRUE(e.Message().contains(QLatin1String("document type declaration")));
            }
            // A limit of one second, to show that the refusal comes before entities are expanded.
            EXPECT_LT(timer.elapsed(), 1000);
            EXPECT_FALSE(doc.DocumentElement());
        }
    }
}
