/*
 * Converts documents between file bytes, the neutral DocumentContent model and a QTextDocument.
 * ReadDocumentFile picks a reader by the path's extension: plain text fills plainText along with
 * its encoding and line ending, the rich formats fill the list of blocks. BuildTextDocument puts
 * the model into a Qt document and BlocksOf collects blocks from one; EncodeDocument turns the
 * model into bytes, which WriteDocumentFile stores. RTF is parsed in one pass by a reader that
 * saves its formatting state at each opening brace and restores it at the closing one. What the
 * RTF writer emits is limited to constructs that this reader understands.
 */
#include "viewer/DocumentFormats.h"

#include <algorithm>
#include <cctype>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace viewer::documents {

using platform::threading::CancellationToken;

// The result code is E_Fail for every document error, so only the message tells one cause from
// another.
DocumentFormatError::DocumentFormatError(const QString& message) : PlatformError(platform::hresult::E_Fail, message)
{
}

std::optional<DocumentFormat> FormatForPath(const QString& path)
{
    // suffix() is the part after the last dot: "Notes.v2.TXT" gives "txt", while "report.docx.bak"
    // gives "bak" and so no format. A name without a dot gives an empty suffix and ends in nullopt
    // too.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("txt"))
        return DocumentFormat::PlainText;
    if (suffix == QLatin1String("rtf"))
        return DocumentFormat::Rtf;
    if (suffix == QLatin1String("docx"))
        return DocumentFormat::Docx;
    if (suffix == QLatin1String("doc"))
        return DocumentFormat::Doc;
    return std::nullopt;
}

QString TextParagraph::Text() const
{
    // Styles are lost here, but tabs and U+2028 line breaks stay in the text as they are.
    QString text;
    for (const auto& run : runs)
        text += run.text;
    return text;
}

int TextTable::ColumnCount() const
{
    // Rows may differ in length, so the widest one counts: rows of 2, 3 and 1 cells give 3. A
    // table without rows gives 0, which BuildTextDocument takes as a reason to leave it out.
    size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    return static_cast<int>(columns);
}

// ---- plain text ----

DocumentContent ReadPlainText(const QByteArray& bytes)
{
    DocumentContent content;
    content.format = DocumentFormat::PlainText;
    auto starts = [&](std::initializer_list<unsigned char> mark) {
        // The length test comes first so that a file shorter than the mark is never indexed past
        // its end. The bytes are compared as unsigned because a plain char may be signed, and 0xEF
        // would then be negative and match nothing.
        if (bytes.size() < static_cast<qsizetype>(mark.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (starts({0xEF, 0xBB, 0xBF})) {
        content.encoding = TextEncoding::Utf8Bom;
        skip = 3;
    } else if (starts({0xFF, 0xFE, 0x00, 0x00})) {
        // This mark begins with the same FF FE as UTF-16LE, so it has to be tested before the
        // two-byte marks; in the other order a UTF-32LE file would be decoded as UTF-16.
        content.encoding = TextEncoding::Utf32LE;
        encoding = QStringConverter::Utf32LE;
        skip = 4;
    } else if (starts({0x00, 0x00, 0xFE, 0xFF})) {
        content.encoding = TextEncoding::Utf32BE;
        encoding = QStringConverter::Utf32BE;
        skip = 4;
    } else if (starts({0xFF, 0xFE})) {
        content.encoding = TextEncoding::Utf16LE;
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (starts({0xFE, 0xFF})) {
        content.encoding = TextEncoding::Utf16BE;
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    // The decoder's default replaces every invalid sequence (and a cut-off tail) with U+FFFD.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // The slice stays in range because skip is only set after the whole mark has matched, and it
    // keeps the mark out of the text.
    QString text = decoder(QByteArrayView(bytes).sliced(skip));
    // One "\r\n" anywhere decides for the whole file, then a lone '\r'; otherwise the default "\n"
    // stays. A file "a\r\nb\nc" is therefore remembered as "\r\n", and WritePlainText gives that
    // ending to both lines.
    if (text.contains(QLatin1String("\r\n")))
        content.lineEnding = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\r')))
        content.lineEnding = QStringLiteral("\r");
    // The pair must go before the single '\r', or each "\r\n" would turn into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    content.plainText = std::move(text);
    return content;
}

QByteArray WritePlainText(const QString& text, TextEncoding encoding, const QString& lineEnding)
{
    QString lines = text;
    // Both Unicode separators are folded into '\n' first, so that the replacement below gives them
    // the file's own line ending as well.
    lines.replace(QChar::LineSeparator, QLatin1Char('\n'));
    lines.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (lineEnding != QLatin1String("\n"))
        lines.replace(QLatin1Char('\n'), lineEnding);
    QStringConverter::Encoding target = QStringConverter::Utf8;
    // Every encoding except plain UTF-8 is written with a mark. ReadPlainText needs it: without
    // one, UTF-16 and UTF-32 bytes would be read back as UTF-8.
    bool bom = true;
    switch (encoding) {
    case TextEncoding::Utf8: bom = false; break;
    case TextEncoding::Utf8Bom: break;
    case TextEncoding::Utf16LE: target = QStringConverter::Utf16LE; break;
    case TextEncoding::Utf16BE: target = QStringConverter::Utf16BE; break;
    case TextEncoding::Utf32LE: target = QStringConverter::Utf32LE; break;
    case TextEncoding::Utf32BE: target = QStringConverter::Utf32BE; break;
    }
    QStringEncoder encoder(target, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(lines);
}

// ---- RTF ----

namespace {

// Code page 1252 for bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Destinations whose text is not part of the body.
bool IsSkippedDestination(const QByteArray& word)
{
    // Names are matched exactly, with case and without the backslash. Word looks here only for the
    // first control word of a group: "{\title Report}" loses its text, while "\title" later in a
    // group is merely an unknown word and hides nothing.
    static const char* const names[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
        "fldinst", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
        "listtable", "listoverridetable", "rsidtbl", "generator", "filetbl", "revtbl",
        "pgdsctbl", "private", "bkmkstart", "bkmkend", "annotation", "atnid", "atnauthor",
        "mmathPr", "nonshppict", "shppict", "sp", "shpinst", "blipuid", "falt", "panose",
        "fname", "title", "subject", "author", "operator", "keywords", "comment", "doccomm",
        "userprops", "template", "xe", "tc", "txe", "pn", "pntext", "pntxta", "pntxtb"};
    for (const char* name : names)
        if (word == name)
            return true;
    return false;
}

// Holds the input and the token by reference, so both must outlive the reader. An instance is good
// for one Read, which moves the blocks out and leaves the position at the end of what it consumed.
class RtfReader {
public:
    RtfReader(const QByteArray& bytes, const CancellationToken& token) : _in(bytes), _token(token) {}

    DocumentContent Read()
    {
        // The prefix includes the opening brace, so the first pass of the loop pushes the
        // document's own group. From then on an empty stack can only mean that this group has been
        // closed.
        if (!_in.startsWith("{\\rtf"))
            throw DocumentFormatError(QStringLiteral("The file is not an RTF document."));
        // Append writes into the last block without checking that there is one, so a paragraph has
        // to be open before the first character.
        _blocks.emplace_back();
        qsizetype steps = 0;
        while (_pos < _in.size()) {
            // The token is looked at once in 65,536 steps, which keeps the check cheap and still
            // lets a long document be cancelled.
            if ((++steps & 0xFFFF) == 0)
                _token.ThrowIfCancellationRequested();
            const char c = _in[_pos];
            if (c == '{') {
                ++_pos;
                // Tested before the push: the 200th nested group is accepted and the 201st raises
                // the error.
                if (static_cast<int>(_stack.size()) >= kMaxRtfGroupDepth)
                    throw DocumentFormatError(QStringLiteral("The RTF document nests its groups too deeply."));
                _stack.push_back(_state);
                // Set after the push, so the flag belongs to the new group alone; the closing
                // brace brings back the outer group's own value.
                _state.destinationStart = true;
            } else if (c == '}') {
                ++_pos;
                if (_stack.empty())
                    throw DocumentFormatError(QStringLiteral("The RTF document closes a group it never opened."));
                _state = _stack.back();
                _stack.pop_back();
                if (_stack.empty())
                    break; // the document's own group is closed: what follows is not RTF
            } else if (c == '\\') {
                ++_pos;
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // A bare line end only lays out the source and is no text. WriteRtf relies on that
                // when it puts a newline after its header and after each "\par".
                ++_pos;
            } else {
                ++_pos;
                _state.destinationStart = false;
                if (_pendingSkip > 0) {
                    --_pendingSkip;
                    continue;
                }
                AppendByte(static_cast<unsigned char>(c));
            }
        }
        // The loop stops either at the closing brace of the document or at the end of the input; a
        // group still open means the file was cut off.
        if (!_stack.empty())
            throw DocumentFormatError(QStringLiteral("The RTF document ends inside a group."));
        // A closing "\par" opens a paragraph that never gets text, so "a\par}" yields one block,
        // not two. Just one is dropped: "a\par\par}" keeps an empty paragraph after the a. A body
        // without text yields no blocks.
        if (!_blocks.empty() && _blocks.back().paragraph.runs.empty())
            _blocks.pop_back();
        DocumentContent content;
        content.format = DocumentFormat::Rtf;
        content.blocks = std::move(_blocks);
        return content;
    }

private:
    struct State {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        // Nested groups inherit this through the copied state, and nothing but the closing brace
        // clears it, so a skipped destination stays silent together with all its subgroups.
        bool skip = false;
        bool destinationStart = false; // no text nor word yet in this group
        int uc = 1;                    // characters that stand for a \u character
    };

    // Enters with _pos just after the backslash. A non-letter is a one-character symbol; otherwise
    // letters, an optional minus, digits and one space are consumed in that order. "\b0 x" gives
    // the word "b" with parameter 0 and leaves "x" to be read as text.
    void ControlWord()
    {
        if (_pos >= _in.size())
            throw DocumentFormatError(QStringLiteral("The RTF document ends inside a control word."));
        const char c = _in[_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++_pos;
            ControlSymbol(c);
            return;
        }
        const qsizetype start = _pos;
        while (_pos < _in.size() && std::isalpha(static_cast<unsigned char>(_in[_pos])) && _pos - start < 32)
            ++_pos;
        const QByteArray word = _in.mid(start, _pos - start);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (_pos < _in.size() && _in[_pos] == '-') {
            negative = true;
            ++_pos;
        }
        int digits = 0;
        while (_pos < _in.size() && std::isdigit(static_cast<unsigned char>(_in[_pos]))) {
            // Only the first ten digits count, which keeps param far from overflowing; the others
            // are still consumed so that they do not turn up as text.
            if (digits++ < 10)
                param = param * 10 + (_in[_pos] - '0');
            hasParam = true;
            ++_pos;
        }
        if (negative)
            param = -param;
        // A single space merely ends the word and is swallowed; a second one is text, so "\tab  x"
        // gives a tab, a space and x.
        if (_pos < _in.size() && _in[_pos] == ' ')
            ++_pos;
        Word(word, hasParam, param);
    }

    void ControlSymbol(char c)
    {
        // After "\*" the next word is no longer first in its group, so the list of destinations is
        // not consulted for it. None is needed, as skip is already set.
        _state.destinationStart = false;
        switch (c) {
        case '*':
            // An optional destination: text that a reader without it must leave out.
            _state.skip = true;
            return;
        case '\'': {
            // Both hex digits must still be in the input. "\'e9" becomes byte 0xE9, which
            // AppendByte turns into é.
            if (_pos + 2 > _in.size())
                throw DocumentFormatError(QStringLiteral("The RTF document ends inside an escape."));
            bool ok = false;
            const int value = _in.mid(_pos, 2).toInt(&ok, 16);
            _pos += 2;
            if (!ok)
                throw DocumentFormatError(QStringLiteral("The RTF document holds a malformed hex escape."));
            if (_pendingSkip > 0) {
                --_pendingSkip;
                return;
            }
            AppendByte(static_cast<unsigned char>(value));
            return;
        }
        // AppendRtfText writes U+00A0 as this symbol, so a non-breaking space comes back
        // unchanged.
        case '~': Append(QChar(0x00A0)); return;
        case '_': Append(QChar(0x2011)); return;
        case '-': return; // optional hyphen
        case '\\': case '{': case '}':
            // An escaped brace or backslash also stands for one fallback character.
            if (_pendingSkip > 0) {
                --_pendingSkip;
                return;
            }
            Append(QChar::fromLatin1(c));
            return;
        case '\r': case '\n': NewParagraph(); return; // "\" before a line end means \par
        default: return;
        }
    }

    // Applies one control word; a word that matches nothing has no effect. hasParam is needed
    // because "\b" and "\b0" both arrive with param 0, yet the first turns bold on and the second
    // turns it off.
    void Word(const QByteArray& word, bool hasParam, long long param)
    {
        const bool first = _state.destinationStart;
        _state.destinationStart = false;
        // Only the first word of a group names a destination, so the list is not consulted for
        // later words.
        if (first && IsSkippedDestination(word)) {
            _state.skip = true;
            return;
        }
        if (word == "u") {
            int code = static_cast<int>(param);
            if (code < 0)
                code += 65536;
            Append(code >= 0 && code <= 0xFFFF ? QChar(static_cast<char16_t>(code)) : QChar(QChar::ReplacementCharacter));
            _pendingSkip = _state.uc;
            return;
        }
        // A word that gets this far ends any fallback still being skipped, so a fallback shorter
        // than announced cannot swallow the text after the word.
        _pendingSkip = 0;
        // Tables are flattened: a cell ends in a tab and a row in a new paragraph, so "a\cell
        // b\cell\row" reads as one paragraph holding a, tab, b, tab. This reader never produces a
        // table block.
        if (word == "par" || word == "sect" || word == "page" || word == "row")
            NewParagraph();
        else if (word == "line")
            Append(QChar::LineSeparator);
        else if (word == "tab" || word == "cell")
            Append(QLatin1Char('\t'));
        else if (word == "b")
            _state.bold = !hasParam || param != 0;
        else if (word == "i")
            _state.italic = !hasParam || param != 0;
        else if (word == "ul")
            _state.underline = !hasParam || param != 0;
        else if (word == "ulnone")
            _state.underline = false;
        else if (word == "plain") {
            // Only the three styles are reset; skip and uc keep their values.
            _state.bold = _state.italic = _state.underline = false;
        } else if (word == "uc")
            _state.uc = static_cast<int>(std::clamp<long long>(param, 0, 16));
        else if (word == "ansicpg")
            _codePage = static_cast<int>(param);
        else if (word == "emdash")
            Append(QChar(0x2014));
        else if (word == "endash")
            Append(QChar(0x2013));
        else if (word == "bullet")
            Append(QChar(0x2022));
        else if (word == "lquote")
            Append(QChar(0x2018));
        else if (word == "rquote")
            Append(QChar(0x2019));
        else if (word == "ldblquote")
            Append(QChar(0x201C));
        else if (word == "rdblquote")
            Append(QChar(0x201D));
        else if (word == "bin") {
            // Binary data of the given length: never text.
            const qsizetype length = std::clamp<long long>(param, 0, _in.size() - _pos);
            // Jumping over the data keeps its braces and backslashes from being taken for RTF. The
            // length is held to what is left: 500 announced with 80 bytes remaining moves 80, and
            // a negative length moves nothing.
            _pos += length;
        }
    }

    // Maps one byte to a character. ASCII is the same on every path; from 0x80 up the declared
    // code page decides between the table with Latin-1 above it and Latin-1 throughout.
    void AppendByte(unsigned char byte)
    {
        if (byte < 0x80) {
            Append(QChar::fromLatin1(static_cast<char>(byte)));
        } else if (_codePage == 1252 || _codePage == 0) {
            // Bytes 0x80 to 0x9F give indexes 0 to 31, exactly the size of the table; from 0xA0
            // on, Latin-1 applies.
            Append(byte < 0xA0 ? QChar(kCp1252High[byte - 0x80]) : QChar::fromLatin1(static_cast<char>(byte)));
        } else {
            Append(QChar::fromLatin1(static_cast<char>(byte)));
        }
    }

    // The single way for text to enter the model. A run is opened only when a character arrives
    // whose style differs from the last run's, so neighbouring runs differ in style, no run is
    // empty, and a paragraph without runs has no text. Read relies on the last point when it drops
    // the final block.
    void Append(QChar c)
    {
        if (_state.skip)
            return;
        auto& runs = _blocks.back().paragraph.runs;
        if (runs.empty() || runs.back().bold != _state.bold || runs.back().italic != _state.italic ||
            runs.back().underline != _state.underline)
            runs.push_back(TextRun{QString(), _state.bold, _state.italic, _state.underline});
        runs.back().text += c;
    }

    void NewParagraph()
    {
        // A \par inside a skipped destination must not break the body's paragraph in two.
        if (_state.skip)
            return;
        _blocks.emplace_back();
    }

    const QByteArray& _in;
    const CancellationToken& _token;
    qsizetype _pos = 0;
    State _state;
    // The states of the enclosing groups, outermost first; its size is the number of groups now
    // open.
    std::vector<State> _stack;
    std::vector<DocumentBlock> _blocks;
    int _pendingSkip = 0;
    int _codePage = 1252;
};

// The output is pure ASCII, so it does not depend on a code page. Control characters below 0x20
// other than the tab match no branch and are left out.
void AppendRtfText(QByteArray& out, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            // The space ends the control word and is swallowed on reading. Without it a following
            // "le" would turn "\tab" into the word "table".
            out += "\\tab ";
        } else if (c == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u == 0x00A0) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x80) {
            out += "\\u";
            out += QByteArray::number(static_cast<int>(static_cast<int16_t>(u)));
            out += '?';
        }
    }
}

// A styled run gets a group of its own, so the closing brace ends the style and no "\b0" is
// needed: bold italic "Hi" becomes "{\b\i Hi}".
void AppendRtfParagraph(QByteArray& out, const TextParagraph& paragraph)
{
    for (const auto& run : paragraph.runs) {
        if (run.text.isEmpty())
            continue;
        const bool styled = run.bold || run.italic || run.underline;
        if (styled) {
            out += '{';
            if (run.bold)
                out += "\\b";
            if (run.italic)
                out += "\\i";
            if (run.underline)
                out += "\\ul";
            // Without the space the run's first letters would become part of the style word, as in
            // "\bHi".
            out += ' ';
        }
        AppendRtfText(out, run.text);
        if (styled)
            out += '}';
    }
}

} // namespace

DocumentContent ReadRtf(const QByteArray& bytes, const CancellationToken& token)
{
    return RtfReader(bytes, token).Read();
}

QByteArray WriteRtf(const std::vector<DocumentBlock>& blocks)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}\n";
    // "\par" separates paragraphs and does not end them, so it is written before each one but the
    // first. Table rows and ordinary paragraphs share this flag.
    bool first = true;
    for (const auto& block : blocks) {
        if (block.table) {
            // Rows as paragraphs with the cells apart by tabs: what the reader takes back.
            for (const auto& row : block.table->rows) {
                if (!first)
                    out += "\\par\n";
                first = false;
                bool firstCell = true;
                for (const auto& cell : row) {
                    if (!firstCell)
                        out += "\\tab ";
                    firstCell = false;
                    // Paragraphs within a cell are joined by line breaks, because a "\par" here
                    // would cut the row in two.
                    bool firstParagraph = true;
                    for (const auto& paragraph : cell) {
                        if (!firstParagraph)
                            out += "\\line ";
                        firstParagraph = false;
                        AppendRtfParagraph(out, paragraph);
                    }
                }
            }
            continue;
        }
        if (!first)
            out += "\\par\n";
        first = false;
        AppendRtfParagraph(out, block.paragraph);
    }
    out += "}\n";
    return out;
}

// ---- files ----

namespace {

QByteArray ReadBoundedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DocumentFormatError(QStringLiteral("The document cannot be opened: %1").arg(file.errorString()));
    // Refuses an oversized file before any of it is loaded. A file of exactly 64 MiB is still
    // accepted.
    if (file.size() > kMaxDocumentBytes)
        throw DocumentFormatError(QStringLiteral("The document is too large to show."));
    // The size may be misreported or grow after the check, so one byte more than the limit is
    // requested: receiving it proves that the file is too large, and memory use stays bounded.
    QByteArray bytes = file.read(kMaxDocumentBytes + 1);
    if (bytes.size() > kMaxDocumentBytes)
        throw DocumentFormatError(QStringLiteral("The document is too large to show."));
    // A failed read also returns an empty or short array, so only the error state tells it from a
    // short file.
    if (file.error() != QFileDevice::NoError)
        throw DocumentFormatError(QStringLiteral("The document cannot be read: %1").arg(file.errorString()));
    return bytes;
}

} // namespace

DocumentContent ReadDocumentFile(const QString& path, const CancellationToken& token)
{
    const auto format = FormatForPath(path);
    if (!format)
        throw DocumentFormatError(QStringLiteral("This kind of document cannot be shown."));
    // This reader takes the path itself, so the branch has to come before the file is loaded, and
    // the size check in ReadBoundedFile does not apply to it.
    if (*format == DocumentFormat::Doc)
        return ReadDoc(path, token);
    const QByteArray bytes = ReadBoundedFile(path);
    // Loading the file cannot be interrupted, so a cancellation made meanwhile is honoured here,
    // before the parsing starts.
    token.ThrowIfCancellationRequested();
    switch (*format) {
    case DocumentFormat::PlainText: return ReadPlainText(bytes);
    case DocumentFormat::Rtf: return ReadRtf(bytes, token);
    case DocumentFormat::Docx: return ReadDocx(bytes, token);
    // Already handled above; named so that the switch covers the whole enum.
    case DocumentFormat::Doc: break;
    }
    throw DocumentFormatError(QStringLiteral("This kind of document cannot be shown."));
}

QByteArray EncodeDocument(const DocumentContent& content)
{
    // The format decides which half of the content is used: plainText with its encoding and line
    // ending, or blocks. Whoever changes the format must also fill the matching half, as nothing
    // is converted here.
    switch (content.format) {
    case DocumentFormat::PlainText: return WritePlainText(content.plainText, content.encoding, content.lineEnding);
    case DocumentFormat::Rtf: return WriteRtf(content.blocks);
    case DocumentFormat::Docx: return WriteDocx(content.blocks);
    case DocumentFormat::Doc: break;
    }
    throw DocumentFormatError(QStringLiteral("This kind of document cannot be saved."));
}

void WriteDocumentFile(const QString& path, const DocumentContent& content)
{
    // Encoding comes before the file is opened, so a format that cannot be saved throws while the
    // target is still untouched.
    const QByteArray bytes = EncodeDocument(content);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DocumentFormatError(QStringLiteral("The document cannot be saved: %1").arg(file.errorString()));
    // A short write skips the commit; QSaveFile then discards its temporary file when it is
    // destroyed.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw DocumentFormatError(QStringLiteral("The document cannot be saved: %1").arg(file.errorString()));
}

// ---- the text document ----

namespace {

// ParagraphOf reads back just these three properties, so any other one set here would not return
// to the model.
QTextCharFormat FormatOf(const TextRun& run)
{
    QTextCharFormat format;
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.italic);
    format.setFontUnderline(run.underline);
    return format;
}

void InsertRuns(QTextCursor& cursor, const TextParagraph& paragraph)
{
    // insertText starts a new block at '\n', so a break inside a paragraph has to be U+2028 to
    // keep the paragraph in one piece.
    for (const auto& run : paragraph.runs)
        cursor.insertText(run.text, FormatOf(run));
}

TextParagraph ParagraphOf(const QTextBlock& block)
{
    TextParagraph paragraph;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        // Any weight from DemiBold up counts as bold, so heavier fonts are reduced to plain bold.
        TextRun run{fragment.text(), format.fontWeight() >= QFont::DemiBold, format.fontItalic(),
                    format.fontUnderline()};
        // Qt keeps the object replacement character for images; nothing of ours puts one there.
        run.text.remove(QChar::ObjectReplacementCharacter);
        // Empty runs are not stored, so a blank or picture-only paragraph ends up with no runs at
        // all.
        if (run.text.isEmpty())
            continue;
        // Qt splits fragments at any change of format, a colour or font for instance. Fragments
        // that agree in the three styles kept here are joined again, so differences the model
        // cannot hold do not break up a run.
        if (!paragraph.runs.empty()) {
            auto& last = paragraph.runs.back();
            if (last.bold == run.bold && last.italic == run.italic && last.underline == run.underline) {
                last.text += run.text;
                continue;
            }
        }
        paragraph.runs.push_back(std::move(run));
    }
    return paragraph;
}

} // namespace

void BuildTextDocument(const DocumentContent& content, QTextDocument& document)
{
    document.clear();
    if (content.format == DocumentFormat::PlainText) {
        document.setPlainText(content.plainText);
        return;
    }
    QTextCursor cursor(&document);
    // Groups all the insertions into one edit; it must be matched by endEditBlock below.
    cursor.beginEditBlock();
    // A cleared document already has one empty block. The first paragraph goes into it, since
    // inserting a block first would leave a blank line at the top.
    bool unused = true; // the cursor's block holds nothing yet
    for (const auto& block : content.blocks) {
        if (block.table) {
            const int rows = static_cast<int>(block.table->rows.size());
            const int columns = block.table->ColumnCount();
            // Without rows or columns there is no cell to fill, so the table is left out and the
            // cursor stays where it is.
            if (rows == 0 || columns == 0)
                continue;
            QTextTableFormat tableFormat;
            tableFormat.setBorder(1);
            tableFormat.setCellPadding(4);
            tableFormat.setCellSpacing(0);
            tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            QTextTable* table = cursor.insertTable(rows, columns, tableFormat);
            for (int r = 0; r < rows; ++r) {
                const auto& row = block.table->rows[static_cast<size_t>(r)];
                // The Qt table is a full grid, but a row of the model may be shorter: rows of 3
                // and 1 cells make a 2 by 3 table whose last two cells stay empty.
                for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                    QTextCursor cellCursor = table->cellAt(r, c).firstCursorPosition();
                    bool firstParagraph = true;
                    for (const auto& paragraph : row[static_cast<size_t>(c)]) {
                        // A new cell already holds one empty block, which takes the first
                        // paragraph; only later ones need a block of their own.
                        if (!firstParagraph)
                            cellCursor.insertBlock();
                        firstParagraph = false;
                        InsertRuns(cellCursor, paragraph);
                    }
                }
            }
            // Qt keeps an empty block after every table; the next paragraph goes there.
            cursor = table->lastCursorPosition();
            // The cursor stands at the end of the last cell; without this step the text that
            // follows would land inside the table.
            cursor.movePosition(QTextCursor::NextBlock);
            unused = true;
            continue;
        }
        // The default formats are passed explicitly, because a plain insertBlock would carry over
        // the formats at the cursor.
        if (!unused)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        unused = false;
        InsertRuns(cursor, block.paragraph);
    }
    cursor.endEditBlock();
}

std::vector<DocumentBlock> BlocksOf(const QTextDocument& document)
{
    std::vector<DocumentBlock> blocks;
    QTextFrame* root = document.rootFrame();
    // The root frame yields its blocks and child frames in document order. Child frames that are
    // not tables are left out.
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table)
                continue;
            auto model = std::make_shared<TextTable>();
            for (int r = 0; r < table->rows(); ++r) {
                std::vector<std::vector<TextParagraph>> row;
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    std::vector<TextParagraph> paragraphs;
                    // A table nested in a cell shows up here as a frame without a valid block, so
                    // it is left out.
                    for (auto cellIt = cell.begin(); !cellIt.atEnd(); ++cellIt)
                        if (cellIt.currentBlock().isValid())
                            paragraphs.push_back(ParagraphOf(cellIt.currentBlock()));
                    row.push_back(std::move(paragraphs));
                }
                model->rows.push_back(std::move(row));
            }
            DocumentBlock block;
            block.table = std::move(model);
            blocks.push_back(std::move(block));
        } else if (it.currentBlock().isValid()) {
            DocumentBlock block;
            block.paragraph = ParagraphOf(it.currentBlock());
            blocks.push_back(std::move(block));
        }
    }
    // Qt keeps an empty block after each table and before a table that opens the document or
    // follows another; those are no content of the document.
    std::vector<DocumentBlock> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool empty = !blocks[i].table && blocks[i].paragraph.runs.empty();
        const bool afterTable = i > 0 && blocks[i - 1].table;
        const bool beforeTable = i + 1 < blocks.size() && blocks[i + 1].table;
        if (empty && ((afterTable && (i + 1 == blocks.size() || beforeTable)) || (i == 0 && beforeTable)))
            continue;
        kept.push_back(std::move(blocks[i]));
    }
    return kept;
}

} // namespace viewer::documents
