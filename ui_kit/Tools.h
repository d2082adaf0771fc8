#pragma once
// String helpers shared by the pages: the natural ordering of entry names, the MD5 token of a
// path, the download link of a cloud-drive item and a null-safe event raise.
#include "platform/foundation/Event.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace ui_kit {

class Tools {
public:
    // Natural order of two names, chunk by chunk: runs of decimal digits (any Unicode decimal
    // digits) compare by value at any length, runs of other characters by the current locale's
    // collation (case weighs less than letters within a run); the first unequal pair decides.
    // When every pair is equal the name with chunks left comes second; when both run out
    // together the length difference decides ("file7" before "file007"), so the answer may be
    // any signed value. 0 when either argument is null. A strict weak order (see Tools.cpp).
    static int AlphaNumericCompare(const QString& s1, const QString& s2);

    // The ascending AlphaNumericCompare order of `names` as indices into it; names it holds equal
    // keep their order. Builds one sort key per name (in parallel for long lists), so sorting
    // many names costs little more than an ordinal sort. A null name sorts like the empty one.
    static std::vector<qsizetype> AlphaNumericOrder(const QStringList& names);
    // The place of each name of `names` in that order, from 0: names it holds equal share one
    // place, and a name comes before another exactly when its place is lower. Made from the same
    // sort keys, so ranking a long list costs no comparison of names.
    static std::vector<qsizetype> AlphaNumericRanks(const QStringList& names);
    static void SortAlphaNumeric(QStringList& names);

    // Sorts `items` by the natural order of `name(item)`; stable for equal names.
    template <typename T, typename NameOf>
    static void SortAlphaNumeric(std::vector<T>& items, NameOf name, bool ascending = true)
    {
        QStringList names;
        names.reserve(static_cast<qsizetype>(items.size()));
        for (const auto& item : items)
            names.push_back(name(item));
        std::vector<qsizetype> order = AlphaNumericOrder(names);
        if (!ascending)
            std::reverse(order.begin(), order.end());
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (qsizetype i : order)
            sorted.push_back(std::move(items[static_cast<size_t>(i)]));
        items = std::move(sorted);
    }

    // Lower-case hexadecimal MD5 of the UTF-8 bytes of `path` (32 characters).
    static QString GetMD5Hash(const QString& path);

    // Asks the cloud-drive service for the item `source` (path "/v5.0/" and the item path, each
    // of its "/"-separated segments percent-encoded) and answers the reply's "source" value;
    // empty when the reply has no such value. Network and HTTP failures reach the caller as
    // PlatformError; a "." or ".." segment raises ArgumentException without asking.
    static QCoro::Task<QString> GetOneDriveLink(QString source);

    // The service address GetOneDriveLink asks: the local setting "OneDriveServiceAddress",
    // "https://apis.live.net" when unset. Setting an empty address removes the setting.
    static QUrl OneDriveServiceAddress();
    static void OneDriveServiceAddress(const QUrl& address);

    // The link in a reply of the service: the text after `"source": "` up to the next `",`.
    static QString ExtractSourceLink(const QString& reply);

    // Calls `handler(sender, arguments)` when a handler is set; does nothing otherwise.
    template <typename Handler, typename Args = std::nullptr_t, typename Sender = std::nullptr_t>
    static void RaiseEvent(const Handler& handler, const Args& arguments = {}, const Sender& sender = {})
    {
        if (handler)
            handler(sender, arguments);
    }
    template <typename... P, typename Args = std::nullptr_t, typename Sender = std::nullptr_t>
    static void RaiseEvent(const platform::Event<P...>& handler, const Args& arguments = {}, const Sender& sender = {})
    {
        handler.Raise(sender, arguments);
    }
};

// Numbered alternatives of a name: "name (2).ext", "name (3).ext", ...
class NextNameGenerator {
public:
    // With `trimExtension` the last point of `name` splits it into base and extension, and the
    // number goes between them; otherwise the number follows the whole name.
    explicit NextNameGenerator(const QString& name, bool trimExtension = false);

    const QString& CurrentName() const noexcept { return _currentName; }
    void MoveNext();

private:
    int _nextNameNumber = 2;
    QString _baseName;
    QString _extension;
    QString _currentName;
};

} // namespace ui_kit
