#include "ui_kit/Tools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "platform/threading/ThreadPool.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <climits>
#include <cstring>
#include <memory>
#include <unicode/ucol.h>

namespace ui_kit {

// Natural order, chunk by chunk. A name is cut into runs that are all decimal digits (any
// Unicode decimal digit) or all other characters; the runs of two names are compared pair by
// pair and the first difference decides; text runs compare by the locale's collation, so case
// weighs less than letters inside a run.
//
// Three points of the plain chunk comparison are not a consistent order, and sorting with it
// could loop or misplace names; they are mended here, and only there:
// - a digit run that does not fit in a 32-bit integer, or holds digits of another script, would
//   compare as text against a run that does fit ("x5" < "x10" < "x30000000000" < "x5"):
//   digit runs compare by value at any length and in any script instead;
// - a digit run against a text run by collation would put text such as "²" or "½" between
//   numbers ("9" < "10" < "²" < "9"): the digit runs as a whole take the place of "0" among
//   the text runs (a text run that collates below "0" comes first, any other after them);
// - the final length difference, applied as soon as either name runs out of chunks, would rank
//   "file0000007" after "file7b" while "file0000007a" comes before it: a name whose chunks run
//   out first comes first, and the length difference decides only between names whose chunks
//   are all equal ("file7" before "file007").
// Null names compare equal to everything (answer 0); the sorts place them like empty names.
namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// The locale's collation for the text runs of names. The comparer and the sort keys use the same
// settings, so both give one order.
CollatorPtr OpenCollator(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.name().toLatin1().constData(), &status);
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status); // the root collation
    }
    if (U_FAILURE(status) || !collator)
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("No collation is available."));
    return CollatorPtr(collator);
}

// The collator of the current locale, one per thread (a collator is not shared across threads).
const UCollator* CurrentCollator()
{
    thread_local QString localeName;
    thread_local CollatorPtr collator;
    const QLocale current;
    if (!collator || localeName != current.name()) {
        collator = OpenCollator(current);
        localeName = current.name();
    }
    return collator.get();
}


struct Chunk {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool digits = false;
};

char32_t CodePointAt(const QString& s, qsizetype i, qsizetype& width)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    width = 1;
    return c.unicode();
}

bool IsDecimalDigit(char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; }

// The chunk at `pos`, which must lie inside `s`.
Chunk NextChunk(const QString& s, qsizetype pos)
{
    Chunk chunk;
    chunk.begin = pos;
    qsizetype width = 1;
    chunk.digits = IsDecimalDigit(CodePointAt(s, pos, width));
    pos += width;
    while (pos < s.size()) {
        const char32_t c = CodePointAt(s, pos, width);
        if (IsDecimalDigit(c) != chunk.digits)
            break;
        pos += width;
    }
    chunk.end = pos;
    return chunk;
}

// The digit values of a digit run without its leading zeros.
void SignificantDigits(const QString& s, const Chunk& chunk, std::vector<uint8_t>& out)
{
    out.clear();
    qsizetype width = 1;
    for (qsizetype i = chunk.begin; i < chunk.end; i += width) {
        const int value = QChar::digitValue(CodePointAt(s, i, width));
        if (value == 0 && out.empty())
            continue;
        out.push_back(static_cast<uint8_t>(value));
    }
}

int CompareDigitRuns(const QString& s1, const Chunk& c1, const QString& s2, const Chunk& c2)
{
    thread_local std::vector<uint8_t> d1, d2;
    SignificantDigits(s1, c1, d1);
    SignificantDigits(s2, c2, d2);
    if (d1.size() != d2.size())
        return d1.size() < d2.size() ? -1 : 1;
    const int r = std::memcmp(d1.data(), d2.data(), d1.size());
    return (r > 0) - (r < 0);
}

int Collate(const UCollator* collator, const QChar* a, qsizetype na, const QChar* b, qsizetype nb)
{
    const UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar*>(a), static_cast<int32_t>(na),
                                            reinterpret_cast<const UChar*>(b), static_cast<int32_t>(nb));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Where a text run stands against every digit run: before them when it collates below "0".
bool TextBeforeDigits(const UCollator* collator, const QString& s, const Chunk& chunk)
{
    static const QChar zero(u'0');
    return Collate(collator, s.constData() + chunk.begin, chunk.end - chunk.begin, &zero, 1) < 0;
}


// Sort keys that order like AlphaNumericCompare under memcmp (the shorter key first when one is
// a prefix of the other). Per chunk one record: a text run is its type (1 before the digit
// runs, 3 after them) and its collation key with the key's closing zero byte; a digit run is
// type 2, the count of its significant digits (4 bytes, most significant first) and their
// values. The end of the name is a zero byte and the name's length (4 bytes), which comes
// below every record and orders names whose chunks are all equal.
void AppendBigEndian32(std::vector<uint8_t>& out, uint64_t value)
{
    const auto v = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

int CompareBytes(const uint8_t* a, size_t na, const uint8_t* b, size_t nb)
{
    const int r = std::memcmp(a, b, std::min(na, nb));
    if (r != 0)
        return r;
    return na == nb ? 0 : na < nb ? -1 : 1;
}

class KeyBuilder {
public:
    explicit KeyBuilder(const QLocale& locale) : _collator(OpenCollator(locale))
    {
        static const QChar zero(u'0');
        _zeroKey = CollationKey(&zero, 1);
    }

    void Append(const QString& name, std::vector<uint8_t>& out)
    {
        qsizetype pos = 0;
        while (pos < name.size()) {
            const Chunk chunk = NextChunk(name, pos);
            pos = chunk.end;
            if (chunk.digits) {
                SignificantDigits(name, chunk, _digits);
                out.push_back(2);
                AppendBigEndian32(out, _digits.size());
                out.insert(out.end(), _digits.begin(), _digits.end());
            } else {
                const std::vector<uint8_t>& key = CollationKey(name.constData() + chunk.begin, chunk.end - chunk.begin);
                const bool before = CompareBytes(key.data(), key.size(), _zeroKey.data(), _zeroKey.size()) < 0;
                out.push_back(before ? 1 : 3);
                out.insert(out.end(), key.begin(), key.end());
            }
        }
        out.push_back(0);
        AppendBigEndian32(out, static_cast<uint64_t>(name.size()));
    }

private:
    // The collation key of a text with its closing zero byte.
    const std::vector<uint8_t>& CollationKey(const QChar* text, qsizetype length)
    {
        const auto* chars = reinterpret_cast<const UChar*>(text);
        const auto n32 = static_cast<int32_t>(std::min<qsizetype>(length, INT32_MAX));
        _scratch.resize(std::max<size_t>(_scratch.size(), 64));
        int32_t n = ucol_getSortKey(_collator.get(), chars, n32, _scratch.data(), static_cast<int32_t>(_scratch.size()));
        if (n > static_cast<int32_t>(_scratch.size())) {
            _scratch.resize(static_cast<size_t>(n));
            n = ucol_getSortKey(_collator.get(), chars, n32, _scratch.data(), n);
        }
        _key.assign(_scratch.begin(), _scratch.begin() + std::max(0, n));
        if (_key.empty() || _key.back() != 0)
            _key.push_back(0);
        return _key;
    }

    CollatorPtr _collator;
    std::vector<uint8_t> _zeroKey;
    std::vector<uint8_t> _scratch;
    std::vector<uint8_t> _key;
    std::vector<uint8_t> _digits;
};

// Sort keys of a slice of names, one contiguous buffer per slice.
struct KeySlice {
    qsizetype begin = 0, end = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> spans; // offset and length
};

void BuildKeys(const QStringList& names, const QLocale& locale, KeySlice& slice)
{
    KeyBuilder builder(locale);
    slice.spans.reserve(static_cast<size_t>(slice.end - slice.begin));
    slice.bytes.reserve(static_cast<size_t>(slice.end - slice.begin) * 48);
    for (qsizetype i = slice.begin; i < slice.end; ++i) {
        const size_t offset = slice.bytes.size();
        builder.Append(names.at(i), slice.bytes);
        slice.spans.emplace_back(offset, slice.bytes.size() - offset);
    }
}

const QString kServiceAddressKey = QStringLiteral("OneDriveServiceAddress");
const QString kDefaultServiceAddress = QStringLiteral("https://apis.live.net");

} // namespace

int Tools::AlphaNumericCompare(const QString& s1, const QString& s2)
{
    if (s1.isNull() || s2.isNull())
        return 0;
    const UCollator* collator = CurrentCollator();
    qsizetype p1 = 0, p2 = 0;
    while (p1 < s1.size() && p2 < s2.size()) {
        const Chunk c1 = NextChunk(s1, p1);
        const Chunk c2 = NextChunk(s2, p2);
        p1 = c1.end;
        p2 = c2.end;
        int r = 0;
        if (c1.digits && c2.digits)
            r = CompareDigitRuns(s1, c1, s2, c2);
        else if (c1.digits)
            r = TextBeforeDigits(collator, s2, c2) ? 1 : -1;
        else if (c2.digits)
            r = TextBeforeDigits(collator, s1, c1) ? -1 : 1;
        else
            r = Collate(collator, s1.constData() + c1.begin, c1.end - c1.begin, s2.constData() + c2.begin, c2.end - c2.begin);
        if (r != 0)
            return r;
    }
    const qsizetype difference = std::clamp<qsizetype>(s1.size() - s2.size(), INT_MIN, INT_MAX);
    const bool more1 = p1 < s1.size(), more2 = p2 < s2.size();
    if (more1 == more2)
        return static_cast<int>(difference);
    // One name has chunks left: it comes second, whatever the lengths say.
    if (more2)
        return difference < 0 ? static_cast<int>(difference) : -1;
    return difference > 0 ? static_cast<int>(difference) : 1;
}

namespace {

struct KeyedName {
    const uint8_t* key;
    size_t length;
    qsizetype index;
};

// The names with their sort keys in the ascending order; names of equal keys (the comparison
// holds them equal) keep their order in the list. `slices` owns the keys.
std::vector<KeyedName> SortedKeys(const QStringList& names, std::vector<KeySlice>& slices)
{
    const qsizetype n = names.size();
    // Keys are independent of each other: long lists are keyed in slices on the pool, each
    // slice with a collator of its own.
    const QLocale locale;
    constexpr qsizetype kSlice = 8192;
    for (qsizetype begin = 0; begin < n; begin += kSlice) {
        KeySlice slice;
        slice.begin = begin;
        slice.end = std::min(n, begin + kSlice);
        slices.push_back(std::move(slice));
    }
    if (slices.size() == 1)
        BuildKeys(names, locale, slices.front());
    else if (slices.size() > 1)
        QtConcurrent::blockingMap(platform::threading::ThreadPool::Pool(), slices,
                                  [&](KeySlice& slice) { BuildKeys(names, locale, slice); });

    std::vector<KeyedName> entries;
    entries.reserve(static_cast<size_t>(n));
    for (const KeySlice& slice : slices)
        for (qsizetype i = slice.begin; i < slice.end; ++i) {
            const auto& span = slice.spans[static_cast<size_t>(i - slice.begin)];
            entries.push_back({slice.bytes.data() + span.first, span.second, i});
        }
    std::sort(entries.begin(), entries.end(), [](const KeyedName& a, const KeyedName& b) {
        const int r = CompareBytes(a.key, a.length, b.key, b.length);
        return r != 0 ? r < 0 : a.index < b.index;
    });
    return entries;
}

} // namespace

std::vector<qsizetype> Tools::AlphaNumericOrder(const QStringList& names)
{
    const qsizetype n = names.size();
    std::vector<qsizetype> order;
    order.reserve(static_cast<size_t>(n));
    if (n < 2) {
        for (qsizetype i = 0; i < n; ++i)
            order.push_back(i);
        return order;
    }
    std::vector<KeySlice> slices;
    for (const KeyedName& e : SortedKeys(names, slices))
        order.push_back(e.index);
    return order;
}

std::vector<qsizetype> Tools::AlphaNumericRanks(const QStringList& names)
{
    std::vector<qsizetype> ranks(static_cast<size_t>(names.size()), 0);
    std::vector<KeySlice> slices;
    const std::vector<KeyedName> sorted = SortedKeys(names, slices);
    // Equal keys are exactly the names the comparison holds equal: every chunk equal (collation
    // keys are equal exactly when the collator holds the texts equal) and the same length.
    qsizetype rank = -1;
    const KeyedName* previous = nullptr;
    for (const KeyedName& e : sorted) {
        if (!previous || CompareBytes(previous->key, previous->length, e.key, e.length) != 0)
            ++rank;
        ranks[static_cast<size_t>(e.index)] = rank;
        previous = &e;
    }
    return ranks;
}

void Tools::SortAlphaNumeric(QStringList& names)
{
    const std::vector<qsizetype> order = AlphaNumericOrder(names);
    QStringList sorted;
    sorted.reserve(names.size());
    for (qsizetype i : order)
        sorted.push_back(names.at(i));
    names = std::move(sorted);
}

QString Tools::GetMD5Hash(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
}

QUrl Tools::OneDriveServiceAddress()
{
    // A local setting; a missing, mistyped or unreadable value gives the public service.
    QString address = kDefaultServiceAddress;
    try {
        const auto values = platform::storage::ApplicationData::Current()->LocalSettings();
        if (auto stored = values->Values().TryLookup<QString>(kServiceAddressKey); stored && !stored->trimmed().isEmpty())
            address = stored->trimmed();
    } catch (...) {
    }
    return QUrl(address);
}

void Tools::OneDriveServiceAddress(const QUrl& address)
{
    try {
        auto values = platform::storage::ApplicationData::Current()->LocalSettings();
        if (address.isEmpty())
            values->Values().Remove(kServiceAddressKey);
        else
            values->Values().Insert(kServiceAddressKey, address.toString());
    } catch (...) {
    }
}

QString Tools::ExtractSourceLink(const QString& reply)
{
    if (reply.isEmpty())
        return {};
    static const QString startMarker = QStringLiteral("\"source\": \"");
    static const QString endMarker = QStringLiteral("\",");
    const qsizetype start = reply.indexOf(startMarker);
    if (start < 0)
        return {};
    const qsizetype from = start + startMarker.size();
    const qsizetype end = reply.indexOf(endMarker, from);
    if (end < 0)
        return {};
    return reply.mid(from, end - from);
}

QCoro::Task<QString> Tools::GetOneDriveLink(QString source)
{
    QString base = OneDriveServiceAddress().toString(QUrl::StripTrailingSlash);
    // The item path ("folder.id/files", "me/skydrive") keeps its "/" between segments; each
    // segment is percent-encoded, so a "?", "#" or "%" in it stays part of the name. A "." or
    // ".." segment would climb out of the service's "/v5.0/" tree and is refused.
    QStringList segments = source.split(QLatin1Char('/'));
    for (QString& segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw platform::ArgumentException(QStringLiteral("A cloud-drive item path cannot contain \".\" or \"..\"."));
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    const QUrl uri(base + QStringLiteral("/v5.0/") + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    platform::net::HttpClient client;
    const QString reply = co_await client.GetStringAsync(uri);
    co_return ExtractSourceLink(reply);
}

NextNameGenerator::NextNameGenerator(const QString& name, bool trimExtension) : _currentName(name)
{
    const qsizetype dot = trimExtension ? name.lastIndexOf(QLatin1Char('.')) : -1;
    if (dot >= 0) {
        _baseName = name.left(dot);
        _extension = name.mid(dot);
    } else {
        _baseName = name;
    }
}

void NextNameGenerator::MoveNext()
{
    _currentName = QStringLiteral("%1 (%2)%3").arg(_baseName, QString::number(_nextNameNumber), _extension);
    ++_nextNameNumber;
}

} // namespace ui_kit
