// The document readers and writers on fixtures written here: plain text in each encoding, RTF
// written by hand as word processors write it, DOCX packed by Python's zipfile, and hostile
// input (deep nesting, damaged packages, a part that unpacks to more than it declares). Word
// 97-2003 has no writer here: its fixture was written by LibreOffice (tests/data/documents), and
// the damaged copies are made from it in the test.
#include "viewer/DocumentFormats.h"

#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace viewer::documents;

namespace {

// The flags go by position as bold, italic, underline, so R(text, false, true) is italic alone and
// R(text, true, false, true) is bold and underlined.
TextRun R(const QString& text, bool b = false, bool i = false, bool u = false) { return TextRun{text, b, i, u}; }

DocumentBlock P(std::vector<TextRun> runs)
{
    DocumentBlock block;
    block.paragraph.runs = std::move(runs);
    return block;
}

// Flattens blocks to one string each, with the marker "<table>" in place of a table. A comparison
// through this checks the count and order of the blocks and the paragraph text, but neither styles
// nor what a table holds, so tests that care about those compare the runs, the rows or the blocks
// themselves as well.
QStringList Texts(const std::vector<DocumentBlock>& blocks)
{
    QStringList out;
    for (const auto& b : blocks)
        out << (b.table ? QStringLiteral("<table>") : b.paragraph.Text());
    return out;
}

// Takes ints so that zero bytes and values above 127 can stand next to character literals. A
// QByteArray made from a plain string literal ends at the first zero byte, which would cut the
// UTF-16 and UTF-32 fixtures short.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Writes a DOCX with Python's zipfile: the parts given, deflated.
void WritePackage(const QString& path, const QList<QPair<QString, QByteArray>>& parts, const QString& dir)
{
    // The parts travel as base64, so quotes, line breaks and non-ASCII bytes in the XML need no
    // escaping in the Python source. The path and the part names go between single quotes as they
    // are, so they must hold no apostrophe or backslash.
    QString script = QStringLiteral("import zipfile, base64\nz=zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED)\n").arg(path);
    for (const auto& [name, data] : parts)
        script += QStringLiteral("z.writestr('%1', base64.b64decode('%2'))\n").arg(name, QString::fromLatin1(data.toBase64()));
    script += QStringLiteral("z.close()\n");
    testsupport::Python(script, dir);
}

// The main part is called word/main.xml here and not the usual word/document.xml, so a reader
// finds it by following this relationship and not by assuming the name. The target begins with a
// slash, while the zip entry is stored without one.
const QByteArray kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/word/main.xml"/></Relationships>)";

// Declares both prefixes the fixtures use, w and wp, so a test passes just the inner markup. The
// closing tags are added whatever the inner part holds: markup left open inside gives a part that
// is not well formed, which the damaged-package test uses on purpose.
QByteArray Body(const QByteArray& inner)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>)" +
           inner + "</w:body></w:document>";
}

} // namespace

TEST(PlainText, ByteOrderMarksPickTheEncodingAndBadUtf8IsReplaced)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        TextEncoding encoding;
    };
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to
    // be tried first; otherwise "x" would come out as UTF-16 text with null characters. In the
    // invalid case FF becomes one replacement character and the lead byte C3, cut off by the end
    // of the input, becomes another, while the letters around them stay. Empty input counts as
    // UTF-8 without a mark.
    const Case cases[] = {
        {"utf8", QByteArray("caf\xc3\xa9"), QStringLiteral("caf\u00e9"), TextEncoding::Utf8},
        {"utf8 bom", Bytes({0xEF, 0xBB, 0xBF, 'a', 'b'}), QStringLiteral("ab"), TextEncoding::Utf8Bom},
        {"utf16le", Bytes({0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20}), QStringLiteral("hi\u20ac"), TextEncoding::Utf16LE},
        {"utf16be", Bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}), QStringLiteral("hi"), TextEncoding::Utf16BE},
        {"utf32le", Bytes({0xFF, 0xFE, 0, 0, 'x', 0, 0, 0}), QStringLiteral("x"), TextEncoding::Utf32LE},
        {"utf32be", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'y'}), QStringLiteral("y"), TextEncoding::Utf32BE},
        {"invalid utf8", Bytes({'a', 0xFF, 'b', 0xC3}), QStringLiteral("a\ufffdb\ufffd"), TextEncoding::Utf8},
        {"crlf", QByteArray("one\r\ntwo\r\n"), QStringLiteral("one\ntwo\n"), TextEncoding::Utf8},
        {"empty", QByteArray(), QString(), TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        const auto content = ReadPlainText(c.bytes);
        EXPECT_EQ(content.plainText, c.text) << c.name;
        EXPECT_EQ(content.encoding, c.encoding) << c.name;
    }
}

TEST(PlainText, WritesBackInItsOwnEncodingAndLineEnding)
{
    // The byte order mark, "a", a CR LF pair and "é" in UTF-16LE. The comparison is byte for byte,
    // so writing must put the mark back, turn the model's single line feed into CR LF again, and
    // add no line end after the last line, which had none.
    const QByteArray original = Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0xE9, 0});
    const auto content = ReadPlainText(original);
    EXPECT_EQ(content.lineEnding, QStringLiteral("\r\n"));
    EXPECT_EQ(WritePlainText(content.plainText, content.encoding, content.lineEnding), original);
}

TEST(Rtf, ReadsTextStylesEscapesAndSkipsDestinations)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}{\\*\\generator Writer 1.0;}{\\info{\\title Secret title}}"
        "\\pard\\f0\\fs24 Plain {\\b bold {\\i both}} {\\ul under\\ulnone  no}\\par\r\n"
        "Tab\\tab x\\line y caf\\'e9 \\'80 \\u8364? \\u-10179\\'3f\\u-8704?\\par\n"
        "{\\header Header text\\par}Braces \\{ \\} \\\\ end\\par"
        "{\\pict\\pngblip 89504e470d0a}{\\*\\unknowndest hidden}last}";
    const auto content = ReadRtf(rtf);
    // The font and colour tables, the info group, the header with its own \par, the picture data
    // and the unknown starred group must add neither text nor paragraphs. "last" has no \par after
    // it and still counts as a paragraph. The raw line breaks in the source are not text either.
    ASSERT_EQ(Texts(content.blocks),
              QStringList({QStringLiteral("Plain bold both under no"),
                           QStringLiteral("Tab\tx\u2028y caf\u00e9 \u20ac \u20ac \U0001F600"),
                           QStringLiteral("Braces { } \\ end"), QStringLiteral("last")}));
    // Closing a group restores the style from before it, so the space after the two closing braces
    // is plain again and forms a run of its own between "both" and "under".
    const std::vector<TextRun> first = {R(QStringLiteral("Plain ")), R(QStringLiteral("bold "), true),
                                        R(QStringLiteral("both"), true, true), R(QStringLiteral(" ")),
                                        R(QStringLiteral("under"), false, false, true), R(QStringLiteral(" no"))};
    EXPECT_EQ(content.blocks[0].paragraph.runs, first);
}

TEST(Rtf, RefusesWhatIsNotWholeRtf)
{
    // The braces balance here, so it is the depth of 100000 groups that has to be refused. A
    // reader that calls itself for each group without a limit could run out of stack on such
    // input.
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    // The second and third inputs open groups that are never closed, and the third also ends after
    // one of the two hex digits of an escape. None of them may give a partial document: the reader
    // must throw.
    const QByteArray cases[] = {
        "plain words, no rtf",
        "{\\rtf1 never closed {\\b group",
        "{\\rtf1 truncated escape \\'4",
        deep,
    };
    for (const auto& bytes : cases)
        EXPECT_THROW(ReadRtf(bytes), DocumentFormatError) << bytes.left(40).toStdString();
}

TEST(Rtf, WrittenDocumentReadsBackTheSame)
{
    const std::vector<DocumentBlock> blocks = {
        P({R(QStringLiteral("Title"), true), R(QStringLiteral(" and {braces} \\ back"))}),
        P({R(QStringLiteral("\u00fcber \u20ac\ttab"), false, true), R(QStringLiteral("\u2028next line"), false, false, true)}),
        P({R(QStringLiteral("\U0001F600 emoji"))}),
    };
    EXPECT_EQ(ReadRtf(WriteRtf(blocks)).blocks, blocks);
}

TEST(Docx, ReadsParagraphsRunsBreaksAndTables)
{
    QTemporaryDir dir;
    // Several elements here look like content but are not. The w:tab inside w:tabs defines a tab
    // stop and is no tab character, the w:b in the paragraph's own properties styles the paragraph
    // mark and not "Plain ", and w:val="0" turns italic off. Deleted text and the picture's name
    // must not show, while text inside a hyperlink must.
    const QByteArray body = Body(
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs><w:rPr><w:b/></w:rPr></w:pPr>"
        "<w:r><w:t xml:space=\"preserve\">Plain </w:t></w:r>"
        "<w:r><w:rPr><w:b/><w:i w:val=\"0\"/></w:rPr><w:t>Bold</w:t></w:r>"
        "<w:r><w:rPr><w:u w:val=\"single\"/><w:i/></w:rPr><w:tab/><w:t>UI</w:t><w:br/><w:t>next</w:t></w:r>"
        "<w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>"
        "<w:hyperlink><w:r><w:t> link</w:t></w:r></w:hyperlink>"
        "<w:r><w:drawing><wp:inline><wp:docPr name=\"picture text\"/></wp:inline></w:drawing></w:r></w:p>"
        "<w:tbl><w:tblPr/><w:tr><w:tc><w:p><w:r><w:t>a1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b1</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>b1 second</w:t></w:r></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>a2</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>After &amp; done</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>");
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    WritePackage(path, {{QStringLiteral("_rels/.rels"), kRels}, {QStringLiteral("word/main.xml"), body}}, dir.path());
    const auto content = ReadDocumentFile(path);
    // The paragraph, the table and the last paragraph. The section properties at the end of the
    // body must not become a fourth block.
    ASSERT_EQ(content.blocks.size(), 3u);
    // The tab, "UI", the break and "next" come from separate elements of one w:r, so they join
    // into a single run with the break as U+2028.
    const std::vector<TextRun> runs = {R(QStringLiteral("Plain ")), R(QStringLiteral("Bold"), true),
                                       R(QStringLiteral("\tUI\u2028next"), false, true, true), R(QStringLiteral(" link"))};
    EXPECT_EQ(content.blocks[0].paragraph.runs, runs);
    ASSERT_TRUE(content.blocks[1].table);
    // The indexes run row, cell, paragraph: rows[0][1][1] is the second paragraph of the second
    // cell in the first row.
    const auto& rows = content.blocks[1].table->rows;
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0][0].Text(), QStringLiteral("a1"));
    ASSERT_EQ(rows[0][1].size(), 2u);
    EXPECT_EQ(rows[0][1][1].Text(), QStringLiteral("b1 second"));
    // A cell whose only paragraph is empty keeps that one paragraph.
    EXPECT_EQ(rows[1][1].size(), 1u);
    EXPECT_EQ(content.blocks[2].paragraph.Text(), QStringLiteral("After & done"));
}

TEST(Docx, RefusesDamagedAndHostilePackages)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Starts with the signature of a zip entry but has no directory behind it, so a check of the
    // first four bytes alone would let it through.
    std::vector<Case> cases = {{"not a zip", QByteArray("PK\x03\x04 not really a zip at all")}};
    // Builds a package on disk and adds its bytes to the cases, so the damaged packages go through
    // ReadDocx from memory like the hand-written one. The name is kept as a bare pointer, so it
    // must be a string literal or something else that outlives the loop below.
    auto package = [&](const char* name, const QList<QPair<QString, QByteArray>>& parts) {
        const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".docx"));
        WritePackage(path, parts, dir.path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        cases.push_back({name, f.readAll()});
    };
    package("no body", {{QStringLiteral("word/other.xml"), Body("<w:p/>")}});
    package("broken xml", {{QStringLiteral("word/document.xml"), Body("<w:p><w:r><w:t>open")}});
    package("foreign xml", {{QStringLiteral("word/document.xml"), QByteArray("<html><body>hi</body></html>")}});
    package("too deep", {{QStringLiteral("word/document.xml"),
                          Body(QByteArray("<w:sdt>").repeated(400) + QByteArray("</w:sdt>").repeated(400))}});
    // A part whose packed data unpacks to more than the directory declares.
    {
        const QString path = dir.filePath(QStringLiteral("lying.docx"));
        // The script patches the last central directory header, which is the only one here. The
        // four bytes at offset 24 hold the unpacked size, low byte first; they are set to 20 while
        // the part really unpacks to 13 + 100000 = 100013 bytes. A reader that trusts the declared
        // size for its buffer would write past it.
        testsupport::Python(
            QStringLiteral("import zipfile,struct\n"
                           "z=zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED)\n"
                           "z.writestr('word/document.xml', b'<w:document/>' + b' '*100000)\nz.close()\n"
                           "d=bytearray(open('%1','rb').read())\n"
                           "c=d.rfind(b'PK\\x01\\x02')\n"
                           "d[c+24:c+28]=struct.pack('<I',20)\n"
                           "open('%1','wb').write(d)\n")
                .arg(path),
            dir.path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        cases.push_back({"declares less", f.readAll()});
    }
    for (const auto& c : cases)
        EXPECT_THROW(ReadDocx(c.bytes), DocumentFormatError) << c.name;
}

TEST(Docx, WrittenPackageIsAZipThatReadsBackTheSame)
{
    auto table = std::make_shared<TextTable>();
    // The braces nest as rows, cells, paragraphs and runs. The text "v2 <&>" comes back only if
    // the writer escapes XML's special characters.
    table->rows = {{{TextParagraph{{R(QStringLiteral("h1"), true)}}}, {TextParagraph{{R(QStringLiteral("h2"), true)}}}},
                   {{TextParagraph{{R(QStringLiteral("v1"))}}}, {TextParagraph{{R(QStringLiteral("v2 <&>"))}}}}};
    DocumentBlock tableBlock;
    tableBlock.table = table;
    const std::vector<DocumentBlock> blocks = {
        P({R(QStringLiteral("Heading"), true, false, true)}),
        P({R(QStringLiteral("a\tb\u2028c "), false, true), R(QStringLiteral("\u00e9\u20ac"))}),
        tableBlock,
        P({R(QStringLiteral("end"))}),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.docx"));
    DocumentContent content;
    content.format = DocumentFormat::Docx;
    content.blocks = blocks;
    WriteDocumentFile(path, content);
    // The system's zip tools read the package and find the parts a word processor needs.
    QString listing;
    // Needs the unzip program on the machine. Its exit code must be 0, so a package that just this
    // reader accepts is not enough.
    ASSERT_EQ(testsupport::Run(QStringLiteral("unzip"), {QStringLiteral("-l"), path}, dir.path(), &listing), 0) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("[Content_Types].xml")));
    EXPECT_TRUE(listing.contains(QStringLiteral("word/document.xml")));
    // The table read back is a new object, so the comparison has to go by the rows and not by the
    // shared pointer.
    EXPECT_EQ(ReadDocumentFile(path).blocks, blocks);
    // Written aside and renamed: nothing but the document is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("saved.docx")}));
}

TEST(TextDocument, ModelSurvivesTheEditorsDocument)
{
    // A table between two paragraphs must come back from the editor's document as exactly three
    // blocks, with no empty paragraph added before or after it.
    auto table = std::make_shared<TextTable>();
    table->rows = {{{TextParagraph{{R(QStringLiteral("x"))}}}, {TextParagraph{{R(QStringLiteral("y"), false, true)}}}}};
    DocumentBlock tableBlock;
    tableBlock.table = table;
    DocumentContent content;
    content.format = DocumentFormat::Rtf;
    content.blocks = {P({R(QStringLiteral("one "), true), R(QStringLiteral("two"))}), tableBlock,
                      P({R(QStringLiteral("three\tfour"), false, false, true)})};
    QTextDocument document;
    BuildTextDocument(content, document);
    EXPECT_EQ(BlocksOf(document), content.blocks);
}

TEST(DocumentFile, FormatsByExtensionAndADamagedDocIsRefused)
{
    // The format comes from the extension in either case. None of these paths exists, so the
    // choice cannot depend on the file's content. An extension without a reader gives no value.
    EXPECT_EQ(FormatForPath(QStringLiteral("/a/B.TXT")), DocumentFormat::PlainText);
    EXPECT_EQ(FormatForPath(QStringLiteral("x.Rtf")), DocumentFormat::Rtf);
    EXPECT_EQ(FormatForPath(QStringLiteral("x.docx")), DocumentFormat::Docx);
    EXPECT_EQ(FormatForPath(QStringLiteral("x.doc")), DocumentFormat::Doc);
    EXPECT_EQ(FormatForPath(QStringLiteral("x.pdf")), std::nullopt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.doc"));
    // Just the eight-byte signature of a compound file. A missing file, checked below, must raise
    // the same exception type as a damaged one, so callers need a single handler.
    testsupport::WriteFile(path, Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}));
    EXPECT_THROW(ReadDocumentFile(path), DocumentFormatError);
    EXPECT_THROW(ReadDocumentFile(dir.filePath(QStringLiteral("missing.txt"))), DocumentFormatError);
}

namespace {

QByteArray SampleDoc() { return testsupport::ReadFile(testsupport::TestDataPath(QStringLiteral("documents/sample.doc"))); }

} // namespace

TEST(Doc, ReadsTheParagraphsAndStylesOfAWordDocument)
{
    const QByteArray bytes = SampleDoc();
    // A missing fixture stops the test here, before it could look like a reader that returns
    // nothing.
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_FALSE(DocReaderPath().isEmpty()) << "calvane-doc-reader is built with the application";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sample Letter (copy).doc")); // spaces and brackets stay one argument
    testsupport::WriteFile(path, bytes);
    const auto content = ReadDocumentFile(path);
    EXPECT_EQ(content.format, DocumentFormat::Doc);
    const std::vector<DocumentBlock> expected = {
        P({R(QStringLiteral("First paragraph of the sample."))}),
        P({R(QStringLiteral("Plain, ")), R(QStringLiteral("bold"), true), R(QStringLiteral(", ")), R(QStringLiteral("italic"), false, true),
           R(QStringLiteral(" and ")), R(QStringLiteral("underlined"), false, false, true), R(QStringLiteral(" words."))}),
        P({R(QStringLiteral("Caf\u00e9 na\u00efve \u03a9 \u2013 \u4e2d\u6587 text."))}),
        P({R(QStringLiteral("Before\tafter a tab,\u2028then a new line."))}),
        P({R(QStringLiteral("Last line."))}),
    };
    // The texts are compared first because a difference there is easier to read in the test output
    // than one between whole blocks. The second comparison adds the styles.
    EXPECT_EQ(Texts(content.blocks), Texts(expected));
    EXPECT_EQ(content.blocks, expected);
    // Shown, and never written back as a Word document.
    QTextDocument document;
    BuildTextDocument(content, document);
    EXPECT_EQ(BlocksOf(document), expected);
    EXPECT_THROW(EncodeDocument(content), DocumentFormatError);
}

TEST(Doc, TablesKeepTheirRowsAndCells)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.doc"));
    testsupport::WriteFile(path, testsupport::ReadFile(testsupport::TestDataPath(QStringLiteral("documents/table.doc"))));
    const auto blocks = ReadDocumentFile(path).blocks;
    EXPECT_EQ(Texts(blocks), (QStringList{QStringLiteral("Before the table."), QStringLiteral("<table>"), QStringLiteral("After the table.")}));
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_TRUE(blocks[1].table);
    // Makes a cell of one paragraph with one run, the shape both rows below have.
    const auto cell = [](const QString& text, bool bold = false) { return std::vector<TextParagraph>{TextParagraph{{R(text, bold)}}}; };
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(blocks[1].table->rows, (std::vector<std::vector<std::vector<TextParagraph>>>{
                                         {cell(QStringLiteral("Entry"), true), cell(QStringLiteral("Size"), true)},
                                         {cell(QStringLiteral("report.pdf")), cell(QStringLiteral("1.2 MB"))}}));
}

TEST(Doc, DamagedDocumentsFailTheReadAndNothingElse)
{
    const QByteArray good = SampleDoc();
    // Keeps the index 7120 below inside the fixture and makes sure that cutting at 4000 bytes
    // really shortens it.
    ASSERT_GT(good.size(), 7200);
    QByteArray crashing = good;
    crashing[7120] = char(159); // one byte that makes the library itself crash
    QByteArray noise(good.size(), '\0');
    // A fixed seed gives the same noise in each run. The arithmetic wraps at 32 bits and the top
    // byte is taken, since the low bits of such a generator repeat quickly. The first step gives
    // 3554416254, whose top byte is 211.
    quint32 seed = 12345;
    for (auto& b : noise)
        b = char((seed = seed * 1103515245u + 12345u) >> 24);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut short", good.left(4000)},
        {"the compound file's signature only", good.left(8)},
        {"noise", noise},
        {"empty", QByteArray()},
        {"a zip under the name", QByteArray("PK\x03\x04") + QByteArray(600, 'x')},
        {"crashing the library", crashing},
    };
    QTemporaryDir dir;
    // The cases share one path, so each overwrites the previous file and a failed read must not
    // keep it from being replaced.
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("damaged.doc"));
        testsupport::WriteFile(path, c.bytes);
        EXPECT_THROW(ReadDocumentFile(path), DocumentFormatError) << c.what;
    }
    // The reader after them is the same as before.
    const QString path = dir.filePath(QStringLiteral("good.doc"));
    testsupport::WriteFile(path, good);
    EXPECT_EQ(ReadDocumentFile(path).blocks.size(), 5u);

    // A cancelled read stops before anything is shown.
    platform::threading::CancellationTokenSource source;
    // The token is cancelled before the call and the document itself is good, so the exception
    // must be the one for cancelling and not a format error.
    source.Cancel();
    EXPECT_THROW(ReadDoc(path, source.Token()), platform::OperationCanceledException);
}

TEST(Doc, TheReadersOutputIsTakenOnlyAsItsOwn)
{
    // What the cases show of the format: a line feed ends a paragraph, 1B and a digit set the
    // style, 1C starts a paragraph inside a table, and lines of 1D and 1E end a cell and a row.
    // Text without its line feed is dropped, as "Tw" is.
    const QByteArray header = "CALVANE-DOC 1\n";
    const struct {
        const char* what;
        QByteArray output;
        QStringList texts; // "!" for a refusal
    } cases[] = {
        {"no header", "First\n", {QStringLiteral("!")}},
        {"nothing after the header", header, {}},
        {"cut inside a paragraph", header + "One\nTw", {QStringLiteral("One")}},
        {"an empty paragraph", header + "\nTwo\n", {QString(), QStringLiteral("Two")}},
        {"a style out of range and stray controls", header + "\x1b" "9A\x01" "B\x1b" "\n", {QStringLiteral("AB")}},
        {"invalid UTF-8", header + "caf\xC3\n", {QStringLiteral("caf\uFFFD")}},
        {"a table between paragraphs", header + "A\n\x1c" "x\n\x1d\n\x1c" "y\n\x1d\n\x1e\nB\n",
         {QStringLiteral("A"), QStringLiteral("<table>"), QStringLiteral("B")}},
        {"a table cut short keeps its whole cells", header + "\x1c" "x\n\x1d\n\x1c" "y", {QStringLiteral("<table>")}},
        {"stray cell and row marks make no table", header + "\x1d\n\x1e\nA\n", {QStringLiteral("A")}},
    };
    for (const auto& c : cases) {
        if (c.texts == QStringList{QStringLiteral("!")}) {
            EXPECT_THROW(ParseDocReaderOutput(c.output), DocumentFormatError) << c.what;
            continue;
        }
        EXPECT_EQ(Texts(ParseDocReaderOutput(c.output).blocks), c.texts) << c.what;
    }
    // The digit is a sum of bits: 0 is plain, 7 is all three styles and 5 is bold with underline,
    // which leaves the value 2 for italic.
    const auto styled = ParseDocReaderOutput(header + "\x1b" "0a\x1b" "7b\x1b" "5c\n").blocks;
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(styled[0].paragraph.runs, (std::vector<TextRun>{R(QStringLiteral("a")), R(QStringLiteral("b"), true, true, true),
                                                               R(QStringLiteral("c"), true, false, true)}));
}
