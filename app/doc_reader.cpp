// calvane-doc-reader: reads one Word 97-2003 document (".doc") through the wvWare library and
// writes its paragraphs with their basic styles to standard output. The viewer runs it as a
// child process with limits on memory and time, so a damaged document that upsets the library
// ends this process, never the application.
//
// Output (UTF-8): the line "CALVANE-DOC 1", then the paragraphs, each ended by '\n'. Inside a
// paragraph, ESC followed by one digit starts a run of that style (bit 1 bold, 2 italic,
// 4 underline); tabs stay '\t' and line breaks inside a paragraph are U+2028. A paragraph of a
// table cell starts with U+001C; the line U+001D ends a cell and U+001E a row. No other control
// character is written. Exit status 0 on success; 2 for a file that is no Word document, 3 for
// an encrypted one, 4 for a document over the text limit, 1 for any other failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <wv.h>
}

#include <glib.h>

namespace {

constexpr size_t kMaxTextBytes = 64u * 1024 * 1024; // of output text, about 16 to 64 million characters

struct Collector {
    std::string out = "CALVANE-DOC 1\n";
    int style = -1;          // of the run being written, -1 before the first
    int pendingStyle = 0;    // of the characters to come
    bool skipRun = false;    // hidden or deleted text
    int fieldDepth = 0;      // nested fields open
    unsigned fieldCode = 0;  // one bit per depth: inside the field's instructions, not its result
    bool tooLong = false;
    // The paragraph being read lies in a table (its mark 7 ends a cell), or is a row's end.
    bool inTable = false, rowEnd = false;
    // Set once a cell's or row's mark has ended the paragraph: its own end adds nothing.
    bool ended = false;
    bool started = false; // something of this paragraph was written
    // Byte to Unicode for the code page of the last language id seen.
    U16 tableLid = 0xFFFF;
    gunichar table[256] = {};
};

void Append(Collector& c, gunichar ch)
{
    if (c.tooLong || c.rowEnd)
        return;
    if (!c.started) {
        c.started = true;
        if (c.inTable)
            c.out += '\x1c';
    }
    if (c.style != c.pendingStyle) {
        c.out += '\x1b';
        c.out += char('0' + c.pendingStyle);
        c.style = c.pendingStyle;
    }
    char utf8[8];
    const int n = g_unichar_to_utf8(ch, utf8);
    c.out.append(utf8, size_t(n));
    if (c.out.size() > kMaxTextBytes)
        c.tooLong = true;
}

void EndParagraph(Collector& c)
{
    if (c.tooLong || c.ended)
        return;
    if (c.rowEnd) {
        c.out += "\x1e\n";
    } else {
        if (!c.started && c.inTable)
            c.out += '\x1c';
        c.out += '\n';
    }
    c.style = -1;
    c.started = false;
}

// A byte of an 8-bit piece, by the code page of its language.
gunichar FromCodePage(Collector& c, U16 byte, U16 lid)
{
    if (c.tableLid != lid) {
        c.tableLid = lid;
        const char* codepage = wvLIDToCodePageConverter(lid);
        for (int i = 0; i < 256; ++i) {
            const char in[2] = {char(i), 0};
            gsize written = 0;
            gchar* converted = codepage ? g_convert(in, 1, "UTF-8", codepage, nullptr, &written, nullptr) : nullptr;
            if (!converted)
                converted = g_convert(in, 1, "UTF-8", "CP1252", nullptr, &written, nullptr);
            c.table[i] = converted && written > 0 ? g_utf8_get_char_validated(converted, gssize(written)) : gunichar(i);
            if (c.table[i] == gunichar(-1) || c.table[i] == gunichar(-2))
                c.table[i] = 0xFFFD;
            g_free(converted);
        }
    }
    return c.table[byte & 0xFF];
}

// The characters Word keeps in the text stream with a meaning of their own.
bool Structural(Collector& c, gunichar ch)
{
    switch (ch) {
    case 19: // field begins: its instructions follow
        if (c.fieldDepth < 31)
            c.fieldCode |= 1u << c.fieldDepth;
        ++c.fieldDepth;
        return true;
    case 20: // field separator: its result follows
        if (c.fieldDepth > 0 && c.fieldDepth <= 31)
            c.fieldCode &= ~(1u << (c.fieldDepth - 1));
        return true;
    case 21: // field ends
        if (c.fieldDepth > 0) {
            --c.fieldDepth;
            if (c.fieldDepth < 31)
                c.fieldCode &= ~(1u << c.fieldDepth);
        }
        return true;
    default:
        return false;
    }
}

bool InFieldCode(const Collector& c) { return c.fieldCode != 0; }

int CharProc(wvParseStruct* ps, U16 eachchar, U8 chartype, U16 lid)
{
    auto& c = *static_cast<Collector*>(ps->userData);
    gunichar ch = chartype ? FromCodePage(c, eachchar, lid) : gunichar(eachchar);
    if (Structural(c, ch) || InFieldCode(c) || c.skipRun)
        return 0;
    switch (ch) {
    case 13: // paragraph mark: the paragraph's end comes as an element
        return 0;
    case 7: // the end of a table cell, or of a row in a row's own paragraph
        if (c.rowEnd || !c.inTable) {
            EndParagraph(c);
        } else {
            EndParagraph(c);
            if (!c.tooLong)
                c.out += "\x1d\n";
        }
        c.ended = true;
        return 0;
    case 9:
        Append(c, '\t');
        return 0;
    case 11: // line break
        Append(c, 0x2028);
        return 0;
    case 12: // page or section break
    case 14: // column break
        Append(c, 0x2028);
        return 0;
    case 30: // non-breaking hyphen
        Append(c, 0x2011);
        return 0;
    case 31: // optional hyphen
        return 0;
    default:
        break;
    }
    if (ch < 0x20 || (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFFFE || ch == 0xFFFF)
        return 0; // anchors of pictures, footnotes and the like, and stray surrogates
    Append(c, ch);
    return 0;
}

int SpecialCharProc(wvParseStruct* ps, U16 eachchar, CHP*)
{
    auto& c = *static_cast<Collector*>(ps->userData);
    Structural(c, eachchar); // pictures, notes and drawn objects show nothing
    return 0;
}

int ElementProc(wvParseStruct* ps, wvTag tag, void* props, int)
{
    auto& c = *static_cast<Collector*>(ps->userData);
    switch (tag) {
    case PARABEGIN: {
        const PAP* pap = static_cast<const PAP*>(props);
        c.inTable = pap && pap->fInTable;
        c.rowEnd = pap && pap->fTtp;
        c.ended = false;
        c.started = false;
        break;
    }
    case PARAEND:
        EndParagraph(c);
        c.ended = false;
        c.inTable = c.rowEnd = false;
        break;
    case CHARPROPBEGIN:
        if (props) {
            const CHP* chp = static_cast<const CHP*>(props);
            c.pendingStyle = (chp->fBold ? 1 : 0) | (chp->fItalic ? 2 : 0) | (chp->kul ? 4 : 0);
            c.skipRun = chp->fVanish || chp->fRMarkDel;
        }
        break;
    case CHARPROPEND:
        c.skipRun = false;
        break;
    default:
        break;
    }
    return 0;
}

int DocumentProc(wvParseStruct*, wvTag) { return 0; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: calvane-doc-reader FILE.doc\n");
        return 1;
    }
    wvInit();
    wvParseStruct ps;
    std::memset(&ps, 0, sizeof ps);
    const int opened = wvInitParser(&ps, argv[1]);
    if (opened & 0x8000) {
        std::fprintf(stderr, "the document is protected by a password\n");
        return 3;
    }
    if (opened == 4) {
        std::fprintf(stderr, "the file is no Word document\n");
        return 2;
    }
    if (opened != 0) {
        std::fprintf(stderr, "the document cannot be read (%d)\n", opened);
        return 1;
    }
    Collector collector;
    ps.userData = &collector;
    wvSetElementHandler(&ps, ElementProc);
    wvSetDocumentHandler(&ps, DocumentProc);
    wvSetCharHandler(&ps, CharProc);
    wvSetSpecialCharHandler(&ps, SpecialCharProc);
    wvText(&ps);
    wvOLEFree(&ps);
    wvShutdown();
    if (collector.tooLong) {
        std::fprintf(stderr, "the document's text is too long\n");
        return 4;
    }
    if (std::fwrite(collector.out.data(), 1, collector.out.size(), stdout) != collector.out.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
