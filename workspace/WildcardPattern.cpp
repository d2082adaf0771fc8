#include "workspace/WildcardPattern.h"

#include <QChar>

namespace workspace {

namespace {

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
        out.push_back(c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : QChar::toCaseFolded(c));
    }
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

bool WildcardPattern::Matches(QStringView name, std::vector<char32_t>& buffer) const
{
    if (_segments.empty())
        return true;
    Fold(name, buffer);
    // Unanchored at both ends, the pattern is "*s1*s2*...*sn*": the earliest place of each piece
    // after the one before leaves the most room for the rest, so a first fit never needs undoing.
    qsizetype at = 0;
    for (const Segment& segment : _segments) {
        const qsizetype found = Find(segment, buffer, at);
        if (found < 0)
            return false;
        at = found + qsizetype(segment.size());
    }
    return true;
}

} // namespace workspace
