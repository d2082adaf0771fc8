#pragma once
// Reading and writing the document kinds the document view shows: plain text, RTF and DOCX, and
// reading Word 97-2003 documents.
// Readers turn the file's bytes into a small neutral model (paragraphs of styled runs and
// tables of such paragraphs) that is safe to build on a worker thread; the editor turns the
// model into a Qt text document on the UI thread and back for saving. Every reader is bounded:
// input size, nesting and the unpacked size of a DOCX part are capped, and damaged input raises
// DocumentFormatError instead of showing half a document.
#include "platform/foundation/Error.h"
#include "platform/threading/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace viewer::documents {

enum class DocumentFormat { PlainText, Rtf, Docx, Doc };

// The format named by a path's extension (".txt", ".rtf", ".docx", ".doc", any case).
std::optional<DocumentFormat> FormatForPath(const QString& path);

class DocumentFormatError : public platform::PlatformError {
public:
    explicit DocumentFormatError(const QString& message);
};

// Bounds on what a reader accepts.
constexpr qsizetype kMaxDocumentBytes = 64 * 1024 * 1024;   // a document file
constexpr qsizetype kMaxPartBytes = 64 * 1024 * 1024;       // one unpacked part of a DOCX
constexpr int kMaxRtfGroupDepth = 200;                       // nested RTF groups

// A stretch of text with one style. Tabs are '\t', line breaks inside a paragraph U+2028.
struct TextRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct TextParagraph {
    std::vector<TextRun> runs;
    QString Text() const;
    friend bool operator==(const TextParagraph&, const TextParagraph&) = default;
};

struct TextTable {
    // rows of cells, each cell its paragraphs
    std::vector<std::vector<std::vector<TextParagraph>>> rows;
    int ColumnCount() const;
    friend bool operator==(const TextTable&, const TextTable&) = default;
};

// A paragraph or a table.
struct DocumentBlock {
    TextParagraph paragraph;
    std::shared_ptr<TextTable> table;
    friend bool operator==(const DocumentBlock& a, const DocumentBlock& b)
    {
        if (static_cast<bool>(a.table) != static_cast<bool>(b.table))
            return false;
        return a.table ? *a.table == *b.table : a.paragraph == b.paragraph;
    }
};

// How a plain text file was stored, so that saving writes it back the same way.
enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct DocumentContent {
    DocumentFormat format = DocumentFormat::PlainText;
    // Plain text keeps its text whole (paragraphs are its lines), its encoding and line ending.
    QString plainText;
    TextEncoding encoding = TextEncoding::Utf8;
    QString lineEnding = QStringLiteral("\n");
    // Rich formats: the blocks in order.
    std::vector<DocumentBlock> blocks;
};

// Plain text: a byte-order mark picks UTF-8, UTF-16 or UTF-32; anything else is read as UTF-8
// with each invalid sequence replaced by U+FFFD. Line endings become '\n'.
DocumentContent ReadPlainText(const QByteArray& bytes);
QByteArray WritePlainText(const QString& text, TextEncoding encoding, const QString& lineEnding);

// RTF: groups, paragraphs, line breaks, tabs, \u and \' escapes, bold, italic and underline;
// destinations the view does not show (font and colour tables, pictures, headers, "\*" groups)
// are skipped. More than kMaxRtfGroupDepth nested groups, a file that does not start as RTF or
// ends inside a group is refused.
DocumentContent ReadRtf(const QByteArray& bytes, const platform::threading::CancellationToken& token = {});
QByteArray WriteRtf(const std::vector<DocumentBlock>& blocks);

// DOCX: the main part's paragraphs, runs with bold, italic and underline, tabs, breaks and tables,
// read through the engine's zip reader.
DocumentContent ReadDocx(const QByteArray& bytes, const platform::threading::CancellationToken& token = {});
QByteArray WriteDocx(const std::vector<DocumentBlock>& blocks);

// Word 97-2003 (".doc"): the paragraphs with bold, italic and underline, and tables (hidden and
// deleted text, field codes and pictures are left out).
// Read by the calvane-doc-reader helper over wvWare in a child process capped in memory, time
// and output, so a damaged file that upsets the library fails the read and nothing else.
// Cancelling stops the helper. Saving a .doc is not offered.
DocumentContent ReadDoc(const QString& path, const platform::threading::CancellationToken& token = {});
// The helper's output into the model; DocumentFormatError when it is not the helper's output.
DocumentContent ParseDocReaderOutput(const QByteArray& output);
// The helper beside the executable, in ../libexec/calvane, or where the build left it; empty
// when there is none.
QString DocReaderPath();

// Reads a document file of a known format (any other format raises DocumentFormatError). Runs
// on any thread.
DocumentContent ReadDocumentFile(const QString& path, const platform::threading::CancellationToken& token = {});
// The bytes of `content` in its format.
QByteArray EncodeDocument(const DocumentContent& content);
// Writes `content` into `path` aside and renames it into place, so a failed save leaves the old
// file whole.
void WriteDocumentFile(const QString& path, const DocumentContent& content);

// The model into a text document (replacing what it held) and back.
void BuildTextDocument(const DocumentContent& content, QTextDocument& document);
std::vector<DocumentBlock> BlocksOf(const QTextDocument& document);

} // namespace viewer::documents
