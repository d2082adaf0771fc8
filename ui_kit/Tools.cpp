#include "ui_kit/Tools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/net/HttpClient.h"
#include "platform/threading/ThreadPool.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QCryptographicHash>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <optional>
#include <numeric>

namespace ui_kit {

namespace {

// ICU's numeric collation compares runs of decimal digits by value, so one collator call (or one
// sort key) gives the whole natural order of two names consistently, without splitting them.
QCollator MakeCollator(const QLocale& locale)
{
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

// The collator of the current locale, one per thread (collators are not shared across threads).
const QCollator& CurrentCollator()
{
    thread_local std::optional<QLocale> locale;
    thread_local std::optional<QCollator> collator;
    const QLocale current;
    if (!collator || *locale != current) {
        locale = current;
        collator = MakeCollator(current);
    }
    return *collator;
}

int Sign(int value) noexcept { return (value > 0) - (value < 0); }

// Order of two names the collation holds equal: the shorter first, then ordinal.
int TieBreak(const QString& s1, const QString& s2)
{
    if (s1.size() != s2.size())
        return s1.size() < s2.size() ? -1 : 1;
    return Sign(QString::compare(s1, s2, Qt::CaseSensitive));
}

const QString kServiceAddressKey = QStringLiteral("OneDriveServiceAddress");
const QString kDefaultServiceAddress = QStringLiteral("https://apis.live.net");

} // namespace

int Tools::AlphaNumericCompare(const QString& s1, const QString& s2)
{
    if (s1.isNull() || s2.isNull())
        return 0;
    const int r = Sign(CurrentCollator().compare(s1, s2));
    return r != 0 ? r : TieBreak(s1, s2);
}

std::vector<qsizetype> Tools::AlphaNumericOrder(const QStringList& names)
{
    const qsizetype n = names.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qsizetype{0});
    if (n < 2)
        return order;

    const QLocale locale;
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));

    // Sort keys are independent of each other: long lists are keyed in slices on the pool, each
    // slice with a collator of its own.
    constexpr qsizetype kSlice = 4096;
    std::vector<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype begin = 0; begin < n; begin += kSlice)
        slices.emplace_back(begin, std::min(n, begin + kSlice));
    auto keySlice = [&](const std::pair<qsizetype, qsizetype>& slice) {
        const QCollator collator = MakeCollator(locale);
        for (qsizetype i = slice.first; i < slice.second; ++i)
            keys[static_cast<size_t>(i)].emplace(collator.sortKey(names.at(i)));
    };
    if (slices.size() == 1)
        keySlice(slices.front());
    else
        QtConcurrent::blockingMap(platform::threading::ThreadPool::Pool(), slices, keySlice);

    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int r = keys[static_cast<size_t>(a)]->compare(*keys[static_cast<size_t>(b)]);
        if (r != 0)
            return r < 0;
        return TieBreak(names.at(a), names.at(b)) < 0;
    });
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
