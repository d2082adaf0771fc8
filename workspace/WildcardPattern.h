#pragma once
// A name pattern as the search box takes it: `*` stands for any run of characters (none too),
// `?` for exactly one character, every other character for itself. Matching ignores case by
// Unicode case folding and may lie anywhere in the name (the pattern is not anchored), so "txt"
// finds "Report.TXT.bak". Characters are whole code points: `?` takes one emoji, one letter
// of any script, a line break in a name alike. No regular expression is built, so no query can
// be invalid or slow to compile, and the walk over a large archive does no allocation per name.
//
// A pattern of ASCII characters is matched against names stored as Latin-1 (most names in most
// archives) byte by byte with ASCII case folding: what Unicode folding does to ASCII, and no
// other Latin-1 letter folds into ASCII. Every other name, and every name a pattern beyond ASCII
// may match, is folded code point by code point first.
//
// A pattern is immutable and may be used by several threads at once, each passing a buffer of
// its own to Matches (it holds the folded name).
#include "engine/EntryNames.h"

#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace workspace {

class WildcardPattern {
public:
    explicit WildcardPattern(QStringView pattern);

    // True when some run of `name` matches the pattern. An empty pattern matches every name.
    bool Matches(QStringView name, std::vector<char32_t>& buffer) const;
    bool Matches(const vestrel::NameView& name, std::vector<char32_t>& buffer) const;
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
    bool MatchesFolded(const std::vector<char32_t>& name) const;
    // The match of `n` Latin-1 characters against the ASCII pieces.
    bool MatchesBytes(const unsigned char* name, qsizetype n) const;
    // The match of a UTF-16 name of ASCII characters only; -1 when it holds anything else.
    int MatchesAscii(const char16_t* name, qsizetype n) const;

    std::vector<Segment> _segments;
    // The same pieces as bytes, `?` as AnyByte, when every piece is ASCII; else none, and
    // `_asciiNever` tells whether a piece holds a character that no ASCII name can match.
    static constexpr unsigned char AnyByte = 0x80;
    std::vector<std::string> _bytes;
    bool _asciiNever = false;
};

} // namespace workspace
