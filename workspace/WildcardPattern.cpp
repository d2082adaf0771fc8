#include "workspace/WildcardPattern.h"

#include <QChar>
#include <algorithm>
#include <cstring>

namespace workspace {

namespace {

char32_t FoldOne(char32_t c)
{
    return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : QChar::toCaseFolded(c);
}

// The code points of `text`, each case folded; a lone surrogate stands for itself.
void Fold(QStringView text, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(size_t(text.size()));
    const QChar* p = text.data();
    const QChar* end = p + text.size();
    while (p < end) {
        char32_t c = p->unicode();
        if (p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*p, p[1]);
            ++p;
        }
        ++p;
        out.push_back(FoldOne(c));
    }
}

void Fold(QLatin1StringView text, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(size_t(text.size()));
    for (char c : text)
        out.push_back(FoldOne(char32_t(static_cast<unsigned char>(c))));
}

} // namespace

WildcardPattern::WildcardPattern(QStringView pattern)
{
    std::vector<char32_t> folded;
    Fold(pattern, folded);
    Segment current;
    for (char32_t c : folded) {
        if (c == U'*') {
            if (!current.empty())
                _segments.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c == U'?' ? AnyOne : c);
        }
    }
    if (!current.empty())
        _segments.push_back(std::move(current));
    for (const Segment& segment : _segments) {
        std::string bytes;
        for (char32_t c : segment) {
            if (c == AnyOne)
                bytes.push_back(char(AnyByte));
            else if (c < 0x80)
                bytes.push_back(char(c));
            else
                _asciiNever = true;
        }
        _bytes.push_back(std::move(bytes));
    }
    if (_asciiNever)
        _bytes.clear();
}

namespace {

// ASCII case folding of a byte; bytes beyond ASCII stay as they are.
struct LowerTable {
    unsigned char map[256];
    constexpr LowerTable() : map()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
constexpr LowerTable Lower;

} // namespace

bool WildcardPattern::MatchesBytes(const unsigned char* name, qsizetype n) const
{
    // A byte beyond ASCII never equals a piece's (ASCII) byte, and AnyByte takes it as one
    // character, which it is in Latin-1.
    qsizetype at = 0;
    for (const std::string& piece : _bytes) {
        const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
        const qsizetype m = qsizetype(piece.size());
        qsizetype start = at;
        for (; start + m <= n; ++start) {
            qsizetype k = 0;
            while (k < m && (s[k] == AnyByte || s[k] == Lower.map[name[start + k]]))
                ++k;
            if (k == m)
                break;
        }
        if (start + m > n)
            return false;
        at = start + m;
    }
    return true;
}

int WildcardPattern::MatchesAscii(const char16_t* name, qsizetype n) const
{
    // Folded into a small buffer of its own; a longer name takes the general way.
    constexpr qsizetype Room = 256;
    if (n > Room)
        return -1;
    unsigned char bytes[Room];
    char16_t high = 0;
    for (qsizetype i = 0; i < n; ++i) {
        high |= name[i];
        bytes[i] = static_cast<unsigned char>(name[i]);
    }
    if (high >= 0x80)
        return -1;
    if (_asciiNever)
        return 0;
    return MatchesBytes(bytes, n) ? 1 : 0;
}

qsizetype WildcardPattern::Find(const Segment& segment, const std::vector<char32_t>& name, qsizetype from)
{
    const qsizetype n = qsizetype(name.size()), m = qsizetype(segment.size());
    for (qsizetype start = from; start + m <= n; ++start) {
        qsizetype k = 0;
        while (k < m && (segment[size_t(k)] == AnyOne || segment[size_t(k)] == name[size_t(start + k)]))
            ++k;
        if (k == m)
            return start;
    }
    return -1;
}

bool WildcardPattern::MatchesFolded(const std::vector<char32_t>& name) const
{
    // Unanchored at both ends, the pattern is "*s1*s2*...*sn*": the earliest place of each piece
    // after the one before leaves the most room for the rest, so a first fit never needs undoing.
    qsizetype at = 0;
    for (const Segment& segment : _segments) {
        const qsizetype found = Find(segment, name, at);
        if (found < 0)
            return false;
        at = found + qsizetype(segment.size());
    }
    return true;
}

bool WildcardPattern::Matches(QStringView name, std::vector<char32_t>& buffer) const
{
    if (_segments.empty())
        return true;
    if (const int ascii = MatchesAscii(name.utf16(), name.size()); ascii >= 0)
        return ascii == 1;
    Fold(name, buffer);
    return MatchesFolded(buffer);
}

bool WildcardPattern::Matches(const vestrel::NameView& name, std::vector<char32_t>& buffer) const
{
    if (_segments.empty())
        return true;
    if (name.IsWide())
        return Matches(name.Utf16(), buffer);
    const QLatin1StringView latin1 = name.Latin1();
    const auto* bytes = reinterpret_cast<const unsigned char*>(latin1.data());
    if (!_asciiNever)
        return MatchesBytes(bytes, latin1.size());
    // A piece beyond ASCII: only a name beyond ASCII can hold it.
    if (std::none_of(bytes, bytes + latin1.size(), [](unsigned char c) { return c >= 0x80; }))
        return false;
    Fold(latin1, buffer);
    return MatchesFolded(buffer);
}

} // namespace workspace
