#pragma once
// A name pattern as the search box takes it: `*` stands for any run of characters (none too),
// `?` for exactly one character, every other character for itself. Matching ignores case by
// Unicode case folding and may lie anywhere in the name (the pattern is not anchored), so "txt"
// finds "Report.TXT.bak". Characters are whole code points: `?` takes one emoji, one letter
// of any script, a line break in a name alike. No regular expression is built, so no query can
// be invalid or slow to compile, and the walk over a large archive does no allocation per name.
//
// A pattern is immutable and may be used by several threads at once, each passing a buffer of
// its own to Matches (it holds the folded name).
#include <QString>
#include <QStringView>
#include <vector>

namespace workspace {

class WildcardPattern {
public:
    explicit WildcardPattern(QStringView pattern);

    // True when some run of `name` matches the pattern. An empty pattern matches every name.
    bool Matches(QStringView name, std::vector<char32_t>& buffer) const;
    bool Matches(QStringView name) const
    {
        std::vector<char32_t> buffer;
        return Matches(name, buffer);
    }

private:
    // One piece between two `*`: folded code points, with AnyOne for `?`.
    static constexpr char32_t AnyOne = 0xFFFFFFFF;
    using Segment = std::vector<char32_t>;
    // Where the segment starts in `name` at `from` or later; -1 when nowhere.
    static qsizetype Find(const Segment& segment, const std::vector<char32_t>& name, qsizetype from);

    std::vector<Segment> _segments;
};

} // namespace workspace
