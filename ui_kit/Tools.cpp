#include "ui_kit/Tools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "platform/threading/ThreadPool.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <cstring>
#include <memory>
#include <unicode/ucol.h>

namespace ui_kit {

namespace {

// ICU's numeric collation compares runs of decimal digits by value, so one collator call (or one
// sort key) gives the whole natural order of two names consistently, without splitting them.
// The comparer and the sort keys use the same collator settings, so both give one order.
struct CollatorCloser {
    void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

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
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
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

const UChar* Chars(const QString& s) { return reinterpret_cast<const UChar*>(s.utf16()); }
int32_t Length(const QString& s) { return static_cast<int32_t>(std::min<qsizetype>(s.size(), INT32_MAX)); }

int Sign(int value) noexcept { return (value > 0) - (value < 0); }

// Order of two names the collation holds equal: the shorter first, then ordinal.
int TieBreak(const QString& s1, const QString& s2)
{
    if (s1.size() != s2.size())
        return s1.size() < s2.size() ? -1 : 1;
    return Sign(QString::compare(s1, s2, Qt::CaseSensitive));
}

// Sort keys of a slice of names, one contiguous buffer per slice.
struct KeySlice {
    qsizetype begin = 0, end = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, int32_t>> spans; // offset and length (without the final zero)
};

void BuildKeys(const QStringList& names, const QLocale& locale, KeySlice& slice)
{
    const CollatorPtr collator = OpenCollator(locale);
    slice.spans.reserve(static_cast<size_t>(slice.end - slice.begin));
    slice.bytes.reserve(static_cast<size_t>(slice.end - slice.begin) * 32);
    std::vector<uint8_t> scratch(256);
    for (qsizetype i = slice.begin; i < slice.end; ++i) {
        const QString& name = names.at(i);
        int32_t n = ucol_getSortKey(collator.get(), Chars(name), Length(name), scratch.data(),
                                    static_cast<int32_t>(scratch.size()));
        if (n > static_cast<int32_t>(scratch.size())) {
            scratch.resize(static_cast<size_t>(n));
            n = ucol_getSortKey(collator.get(), Chars(name), Length(name), scratch.data(), n);
        }
        const int32_t length = std::max(0, n - 1);
        slice.spans.emplace_back(slice.bytes.size(), length);
        slice.bytes.insert(slice.bytes.end(), scratch.begin(), scratch.begin() + length);
    }
}

const QString kServiceAddressKey = QStringLiteral("OneDriveServiceAddress");
const QString kDefaultServiceAddress = QStringLiteral("https://apis.live.net");

} // namespace

int Tools::AlphaNumericCompare(const QString& s1, const QString& s2)
{
    if (s1.isNull() || s2.isNull())
        return 0;
    const UCollationResult r = ucol_strcoll(CurrentCollator(), Chars(s1), Length(s1), Chars(s2), Length(s2));
    if (r != UCOL_EQUAL)
        return r == UCOL_LESS ? -1 : 1;
    return TieBreak(s1, s2);
}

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

    // Keys are independent of each other: long lists are keyed in slices on the pool, each
    // slice with a collator of its own.
    const QLocale locale;
    constexpr qsizetype kSlice = 8192;
    std::vector<KeySlice> slices;
    for (qsizetype begin = 0; begin < n; begin += kSlice) {
        KeySlice slice;
        slice.begin = begin;
        slice.end = std::min(n, begin + kSlice);
        slices.push_back(std::move(slice));
    }
    if (slices.size() == 1)
        BuildKeys(names, locale, slices.front());
    else
        QtConcurrent::blockingMap(platform::threading::ThreadPool::Pool(), slices,
                                  [&](KeySlice& slice) { BuildKeys(names, locale, slice); });

    struct Entry {
        const uint8_t* key;
        int32_t length;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(n));
    for (const KeySlice& slice : slices)
        for (qsizetype i = slice.begin; i < slice.end; ++i) {
            const auto& span = slice.spans[static_cast<size_t>(i - slice.begin)];
            entries.push_back({slice.bytes.data() + span.first, span.second, i});
        }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int r = std::memcmp(a.key, b.key, static_cast<size_t>(std::min(a.length, b.length)));
        if (r != 0)
            return r < 0;
        if (a.length != b.length)
            return a.length < b.length;
        return TieBreak(names.at(a.index), names.at(b.index)) < 0;
    });
    for (const Entry& e : entries)
        order.push_back(e.index);
    return order;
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
    // The item id is one path segment: percent-encoding keeps a "/", "?" or "#" in it from
    // reaching another resource of the service.
    const QUrl uri(base + QStringLiteral("/v5.0/") + QString::fromLatin1(QUrl::toPercentEncoding(source)),
                   QUrl::StrictMode);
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
