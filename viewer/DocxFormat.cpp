// DOCX: a zip package whose main part (named by the package relationships, "word/document.xml"
// by default) holds the body as WordprocessingML. Reading goes through the engine's zip reader
// and zlib for the one part it needs; writing makes the three parts a reader needs with
// libarchive's zip writer.
#include "engine/zip/ZipContainer.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "viewer/DocumentFormats.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace viewer::documents {

using platform::threading::CancellationToken;

namespace {

// The transitional and the strict form of the format use different namespaces for the same element
// names. The reader accepts both; the writer uses the first.
constexpr auto kMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr auto kStrictNamespace = "http://purl.oclc.org/ooxml/wordprocessingml/main";
// Limits the elements open at one time: with 256 open, the next start tag is refused.
constexpr int kMaxXmlDepth = 256;

// The unpacked bytes of one part, or nothing when the package has no such part.
std::optional<QByteArray> ReadPart(const vestrel::zip::ZipReader& zip, const QByteArray& name)
{
    // Names are compared exactly, case included. The scan does not stop at a match, so of several
    // entries with one name the last is taken.
    const vestrel::zip::ZipEntry* found = nullptr;
    for (const auto& entry : zip.Entries())
        if (entry.name == name)
            found = &entry;
    if (!found)
        return std::nullopt;
    const auto& entry = *found;
    if (entry.IsEncrypted())
        throw DocumentFormatError(QStringLiteral("The document is encrypted."));
    // In zip, method 0 is stored as is and 8 is deflate; the two branches below handle just these.
    if (entry.method != 0 && entry.method != 8)
        throw DocumentFormatError(QStringLiteral("The document is packed with a method it cannot be read with."));
    // Checked on the declared sizes, before anything is read or allocated for the part.
    if (entry.uncompressedSize > static_cast<uint64_t>(kMaxPartBytes) ||
        entry.compressedSize > static_cast<uint64_t>(kMaxDocumentBytes))
        throw DocumentFormatError(QStringLiteral("The document is too large to show."));
    // The data begins right behind the local header: a header at 100 that is 45 bytes long puts
    // the first data byte at 145.
    const auto span = zip.LocateEntry(entry, false);
    const QByteArray stored = zip.ReadRange(span.headerOffset + span.headerLength, static_cast<size_t>(span.dataLength));
    QByteArray data;
    if (entry.method == 0) {
        data = stored;
    } else {
        // The declared size bounds the output: a part that unpacks to more is refused.
        data.resize(static_cast<qsizetype>(entry.uncompressedSize) + 1);
        // The buffer has one byte more than declared, which makes an oversized part visible. With
        // 10 bytes declared, a part of 11 ends with 11 produced, and a longer one fills the buffer
        // before its end is reached; both fail the check below. The spare byte also gives a part
        // of size 0 a buffer that is not empty.
        z_stream z{};
        // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            throw DocumentFormatError(QStringLiteral("The document cannot be unpacked."));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData()));
        z.avail_in = static_cast<uInt>(stored.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        // Input and output are both complete in memory, so a single call must reach the end of the
        // stream; any other result means damage.
        const int rc = inflate(&z, Z_FINISH);
        const uint64_t produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != entry.uncompressedSize)
            throw DocumentFormatError(QStringLiteral("The document's packed data is damaged."));
        // Drops the spare byte, so that the size and checksum below cover the part alone.
        data.truncate(static_cast<qsizetype>(produced));
    }
    // For a stored part this is the only size check, and the checksum covers both methods. A part
    // that passes has the length and CRC the package declares for it.
    if (data.size() != static_cast<qsizetype>(entry.uncompressedSize) ||
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())) != entry.crc32)
        throw DocumentFormatError(QStringLiteral("The document's packed data is damaged."));
    return data;
}

// The main part's name from the package relationships.
QByteArray MainPartName(const vestrel::zip::ZipReader& zip)
{
    // A package without relationships, or without a matching one, falls through to the default
    // name at the end.
    const auto rels = ReadPart(zip, "_rels/.rels");
    if (rels) {
        QXmlStreamReader xml(*rels);
        // The reader also reports its end after an XML error, so damaged relationships lead to the
        // default name unless a match came first.
        while (!xml.atEnd()) {
            // Only the end of the type is compared, because the transitional and strict forms
            // share it but differ in what stands before.
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship") ||
                !xml.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")))
                continue;
            QString target = xml.attributes().value(QLatin1String("Target")).toString();
            // A target may be written from the package root, while zip entry names have no leading
            // slash: "/word/document.xml" becomes "word/document.xml".
            while (target.startsWith(QLatin1Char('/')))
                target.remove(0, 1);
            if (!target.isEmpty())
                return target.toUtf8();
        }
    }
    return "word/document.xml";
}

// Reads an on/off property. The element's presence alone means on, so <w:b/> gives true and <w:b
// w:val="0"/> false. The value "none" serves underline, where <w:u w:val="single"/> is on.
bool IsOn(const QXmlStreamAttributes& attributes)
{
    for (const auto& a : attributes) {
        if (a.name() == QLatin1String("val")) {
            const auto v = a.value();
            return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("off") ||
                     v == QLatin1String("none"));
        }
    }
    return true;
}

// Turns the body's XML into blocks in one forward pass. Start and End keep a stack of the open
// elements, and from it decide where a paragraph goes, whether a property belongs to a run and
// whether characters are text. Read moves the result out, so an object serves for one document.
class DocxBodyReader {
public:
    DocxBodyReader(const QByteArray& xml, const CancellationToken& token) : _xml(xml), _token(token) {}

    std::vector<DocumentBlock> Read()
    {
        int steps = 0;
        bool sawRoot = false;
        while (!_xml.atEnd()) {
            // The low 14 bits are zero once in 16384 steps, which keeps the check cheap but lets a
            // long document be cancelled.
            if ((++steps & 0x3FFF) == 0)
                _token.ThrowIfCancellationRequested();
            const auto token = _xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                // Only the first element is tested, so a package whose main part is of another
                // kind is refused before any block is made.
                if (!sawRoot) {
                    sawRoot = true;
                    if (!InWordNamespace() || _xml.name() != QLatin1String("document"))
                        throw DocumentFormatError(QStringLiteral("The document's main part is not a word-processing body."));
                }
                if (static_cast<int>(_open.size()) >= kMaxXmlDepth)
                    throw DocumentFormatError(QStringLiteral("The document nests its elements too deeply."));
                // Start either pushes one entry onto the stack or skips the whole element, end tag
                // included. End therefore sees just the end tags of pushed elements, and the stack
                // stays in balance.
                Start();
            } else if (token == QXmlStreamReader::EndElement) {
                End();
            } else if (token == QXmlStreamReader::Characters && _inText) {
                // Characters outside a text element, such as line breaks between tags, are
                // ignored. Text may arrive in several pieces; Append joins them.
                Append(_xml.text().toString());
            }
        }
        // The loop also ends on an XML error, so this test must come before the blocks are handed
        // out, or a truncated body would pass for a short document.
        if (_xml.hasError())
            throw DocumentFormatError(QStringLiteral("The document's body is damaged: %1").arg(_xml.errorString()));
        if (!sawRoot)
            throw DocumentFormatError(QStringLiteral("The document has no body."));
        return std::move(_blocks);
    }

private:
    // Only the elements whose nesting matters have a kind of their own; the others are Other.
    enum class Kind { Other, Paragraph, Run, RunProperties, Text, Table, Row, Cell };

    bool InWordNamespace() const
    {
        const auto ns = _xml.namespaceUri();
        return ns == QLatin1String(kMainNamespace) || ns == QLatin1String(kStrictNamespace);
    }

    // Start must ask before it pushes the new element, as the top of the stack is then still the
    // enclosing one.
    Kind Parent() const { return _open.empty() ? Kind::Other : _open.back(); }

    void Start()
    {
        const auto name = _xml.name();
        if (!InWordNamespace()) {
            // Drawings, alternate content and other vocabularies carry no body text of ours.
            _xml.skipCurrentElement();
            return;
        }
        // Deleted text and the old place of moved text are left out, so tracked changes read as if
        // accepted. The property elements go as a whole, which keeps such things as the tab stops
        // of a paragraph from being taken for content.
        if (name == QLatin1String("del") || name == QLatin1String("moveFrom") || name == QLatin1String("pPr") ||
            name == QLatin1String("sectPr") || name == QLatin1String("drawing") || name == QLatin1String("pict") ||
            name == QLatin1String("object") || name == QLatin1String("instrText") || name == QLatin1String("delText") ||
            name == QLatin1String("tblPr") || name == QLatin1String("tblGrid") || name == QLatin1String("trPr") ||
            name == QLatin1String("tcPr") || name == QLatin1String("footnoteReference")) {
            _xml.skipCurrentElement();
            return;
        }
        // An element not named here stays open as Other and its children are still visited, so
        // runs inside wrappers such as hyperlinks or tracked insertions are read.
        Kind kind = Kind::Other;
        if (name == QLatin1String("p")) {
            kind = Kind::Paragraph;
            NewParagraph();
        } else if (name == QLatin1String("r")) {
            kind = Kind::Run;
            // Formatting starts plain for each run, so nothing carries over from the run before.
            _run = TextRun{};
        } else if (name == QLatin1String("rPr") && Parent() == Kind::Run) {
            kind = Kind::RunProperties;
        } else if (Parent() == Kind::RunProperties) {
            // These set the run's format before its text arrives, since the properties come first
            // in a run. Other properties are passed over.
            if (name == QLatin1String("b"))
                _run.bold = IsOn(_xml.attributes());
            else if (name == QLatin1String("i"))
                _run.italic = IsOn(_xml.attributes());
            else if (name == QLatin1String("u"))
                _run.underline = IsOn(_xml.attributes());
        } else if (name == QLatin1String("t") && Parent() == Kind::Run) {
            kind = Kind::Text;
            _inText = true;
        } else if (Parent() == Kind::Run && name == QLatin1String("tab")) {
            Append(QStringLiteral("\t"));
        } else if (Parent() == Kind::Run && (name == QLatin1String("br") || name == QLatin1String("cr"))) {
            // Breaks of any type become a line separator, the character WriteRuns turns back into
            // a break.
            Append(QString(QChar::LineSeparator));
        } else if (Parent() == Kind::Run && name == QLatin1String("noBreakHyphen")) {
            Append(QString(QChar(0x2011)));
        } else if (name == QLatin1String("tbl")) {
            kind = Kind::Table;
            // Only the outermost table becomes a block. A nested one just raises the depth, and
            // its text ends up in the outer cell that holds it.
            if (++_tableDepth == 1) {
                DocumentBlock block;
                block.table = std::make_shared<TextTable>();
                _blocks.push_back(std::move(block));
                // The pointer aims at the table itself, which the block holds through a shared
                // pointer, so it stays good when _blocks grows and moves its elements.
                _table = _blocks.back().table.get();
            }
        } else if (name == QLatin1String("tr")) {
            kind = Kind::Row;
            // At depth 1 _table is set. Rows of a nested table are not added, or they would mix
            // with those of the outer one.
            if (_tableDepth == 1)
                _table->rows.emplace_back();
        } else if (name == QLatin1String("tc")) {
            kind = Kind::Cell;
            // A cell that comes before any row has no place and adds nothing.
            if (_tableDepth == 1 && !_table->rows.empty())
                _table->rows.back().emplace_back();
        }
        _open.push_back(kind);
    }

    void End()
    {
        if (_open.empty())
            return;
        const Kind kind = _open.back();
        _open.pop_back();
        // Leaving a nested table takes the depth from 2 to 1 and keeps _table, so the rest of the
        // outer cell still goes to the right place. Only at 0 do paragraphs go back to the body.
        if (kind == Kind::Text)
            _inText = false;
        else if (kind == Kind::Table && --_tableDepth == 0)
            _table = nullptr;
        else if (kind == Kind::Paragraph)
            _paragraph = nullptr;
    }

    void NewParagraph()
    {
        // The newest cell of the newest row is the one being filled, so no separate position is
        // kept.
        if (_table && !_table->rows.empty() && !_table->rows.back().empty()) {
            // Paragraphs of a cell (also those of a table nested in it) belong to the cell.
            auto& cell = _table->rows.back().back();
            cell.emplace_back();
            _paragraph = &cell.back();
            return;
        }
        if (_table)
            return; // outside any cell: nothing the reader can place
        _blocks.emplace_back();
        _paragraph = &_blocks.back().paragraph;
    }

    void Append(const QString& text)
    {
        // Text outside a paragraph is dropped.
        if (!_paragraph || text.isEmpty())
            return;
        auto& runs = _paragraph->runs;
        // Neighbouring pieces of equal format become one run: bold "Hel" followed by bold "lo"
        // gives a single bold "Hello", however the file had split it.
        if (!runs.empty() && runs.back().bold == _run.bold && runs.back().italic == _run.italic &&
            runs.back().underline == _run.underline) {
            runs.back().text += text;
            return;
        }
        TextRun run = _run;
        run.text = text;
        runs.push_back(std::move(run));
    }

    QXmlStreamReader _xml;
    // Held by reference, so the caller's token must outlive this reader.
    const CancellationToken& _token;
    // One entry for each element that is open and was not skipped, the innermost last.
    std::vector<Kind> _open;
    std::vector<DocumentBlock> _blocks;
    TextParagraph* _paragraph = nullptr;
    TextTable* _table = nullptr;
    int _tableDepth = 0;
    TextRun _run;
    bool _inText = false;
};

// Writes one paragraph with an element for each run. Tabs and line separators are elements of
// their own in this format, so a run's text is cut at them: "a", tab, "b" gives a text, a tab and
// another text element, which DocxBodyReader joins again.
void WriteRuns(QXmlStreamWriter& w, const TextParagraph& paragraph)
{
    w.writeStartElement(QStringLiteral("w:p"));
    for (const auto& run : paragraph.runs) {
        w.writeStartElement(QStringLiteral("w:r"));
        // The properties must stand before the run's content; a plain run gets none.
        if (run.bold || run.italic || run.underline) {
            w.writeStartElement(QStringLiteral("w:rPr"));
            if (run.bold)
                w.writeEmptyElement(QStringLiteral("w:b"));
            if (run.italic)
                w.writeEmptyElement(QStringLiteral("w:i"));
            if (run.underline) {
                w.writeEmptyElement(QStringLiteral("w:u"));
                w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
            }
            w.writeEndElement();
        }
        QString pending;
        // Called before each tab or break and once after the loop, so text and elements keep their
        // order. Nothing pending writes no empty element.
        auto flush = [&] {
            if (pending.isEmpty())
                return;
            w.writeStartElement(QStringLiteral("w:t"));
            // Without this, readers may drop spaces at the ends of the text, and words split over
            // two runs would close up.
            w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w.writeCharacters(pending);
            w.writeEndElement();
            pending.clear();
        };
        for (const QChar c : run.text) {
            if (c == QLatin1Char('\t')) {
                flush();
                w.writeEmptyElement(QStringLiteral("w:tab"));
            } else if (c == QChar::LineSeparator) {
                flush();
                w.writeEmptyElement(QStringLiteral("w:br"));
            } else if (c.unicode() >= 0x20 || c == QLatin1Char('\n')) {
                // Other control characters are left out, since XML 1.0 does not allow them and one
                // would make the whole part unreadable. The halves of a surrogate pair both pass
                // and stand side by side again in pending.
                pending += c;
            }
        }
        flush();
        w.writeEndElement();
    }
    w.writeEndElement();
}

QByteArray DocumentXml(const std::vector<DocumentBlock>& blocks)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("w:document"));
    // Must follow the root's start tag directly, as it declares the "w" prefix that the element
    // names here spell out.
    w.writeNamespace(QLatin1String(kMainNamespace), QStringLiteral("w"));
    w.writeStartElement(QStringLiteral("w:body"));
    for (const auto& block : blocks) {
        // A block is a table when its table pointer is set, and otherwise a paragraph.
        if (!block.table) {
            WriteRuns(w, block.paragraph);
            continue;
        }
        w.writeStartElement(QStringLiteral("w:tbl"));
        w.writeStartElement(QStringLiteral("w:tblPr"));
        w.writeStartElement(QStringLiteral("w:tblBorders"));
        // The two inside entries draw the lines between rows and between columns. Widths count in
        // eighths of a point, so 4 is half a point.
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            w.writeEmptyElement(QStringLiteral("w:") + QLatin1String(side));
            w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
            w.writeAttribute(QStringLiteral("w:sz"), QStringLiteral("4"));
        }
        w.writeEndElement();
        w.writeEndElement();
        for (const auto& row : block.table->rows) {
            w.writeStartElement(QStringLiteral("w:tr"));
            for (const auto& cell : row) {
                w.writeStartElement(QStringLiteral("w:tc"));
                for (const auto& paragraph : cell)
                    WriteRuns(w, paragraph);
                if (cell.empty())
                    WriteRuns(w, TextParagraph{}); // a cell must hold a paragraph
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// The part name given here must match the entry name in WriteDocx, or readers will not recognise
// the body.
constexpr auto kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
// The type ends in "/officeDocument", which is what MainPartName looks for, so documents written
// here are found by the reader above.
constexpr auto kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

// Called by libarchive with each piece of the finished package; buffer is the byte array given at
// opening. Returning the full length tells it that everything was taken.
la_ssize_t AppendToBuffer(struct archive*, void* buffer, const void* data, size_t length)
{
    static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(data), static_cast<qsizetype>(length));
    return static_cast<la_ssize_t>(length);
}

} // namespace

// Unpacks the main part and reads its blocks. Damage found by the zip reader is passed on as
// DocumentFormatError, so callers see one error type for a bad package and a bad body; a
// cancellation goes through unchanged.
DocumentContent ReadDocx(const QByteArray& bytes, const CancellationToken& token)
{
    DocumentContent content;
    content.format = DocumentFormat::Docx;
    try {
        const vestrel::zip::ZipReader zip(platform::storage::InMemoryRandomAccessStream::CreateReadOnly(bytes));
        const auto body = ReadPart(zip, MainPartName(zip));
        if (!body)
            throw DocumentFormatError(QStringLiteral("The document has no body."));
        // Unpacking does not look at the token, so a cancel during it takes effect here.
        token.ThrowIfCancellationRequested();
        content.blocks = DocxBodyReader(*body, token).Read();
    } catch (const vestrel::zip::ZipFormatError& e) {
        throw DocumentFormatError(QStringLiteral("The document's package is damaged: %1").arg(QString::fromUtf8(e.what())));
    }
    return content;
}

// Builds the whole package in memory and returns it only when each step has succeeded; a failure
// throws and leaves no partial result.
QByteArray WriteDocx(const std::vector<DocumentBlock>& blocks)
{
    QByteArray out;
    struct archive* a = archive_write_new();
    // The message is copied before the archive is freed, because the error string belongs to the
    // archive. It always throws, so the code after a call to it runs only on success.
    auto fail = [&](const char* what) {
        const QString message = QStringLiteral("The document cannot be packed (%1): %2")
                                    .arg(QLatin1String(what), QString::fromUtf8(archive_error_string(a) ? archive_error_string(a) : ""));
        archive_write_free(a);
        throw DocumentFormatError(message);
    };
    if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK)
        fail("format");
    // Stops libarchive from padding the output to a full block, which would leave extra bytes
    // behind the end of the zip.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, AppendToBuffer, nullptr) != ARCHIVE_OK)
        fail("open");
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kPackageRels)},
        {"word/document.xml", DocumentXml(blocks)},
    };
    for (const auto& [name, data] : parts) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name);
        // The size goes into the header ahead of the data, so it must be that of the finished
        // part.
        archive_entry_set_size(entry, data.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 315532800, 0); // 1980-01-01, the first time zip can hold
        // Writing fewer bytes than the part has counts as a failure too.
        const bool ok = archive_write_header(a, entry) == ARCHIVE_OK &&
                        archive_write_data(a, data.constData(), static_cast<size_t>(data.size())) == data.size();
        // Freed before the result is tested, since fail throws and would otherwise leak the entry.
        archive_entry_free(entry);
        if (!ok)
            fail(name);
    }
    // Closing writes the zip's central directory through the callback, so out is a complete
    // package only after this.
    if (archive_write_close(a) != ARCHIVE_OK)
        fail("close");
    archive_write_free(a);
    return out;
}

} // namespace viewer::documents
