#pragma once
// The downloaded list behind the banner rotation and the video ads: fetched over HTTP, kept in
// a cache file of the local folder with the time it was saved, and fetched again once the
// cache is older than a number of seconds.
#include "platform/data/XmlDocument.h"
#include "platform/foundation/Error.h"
#include "ui_kit/SettingsOption.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ads {

// A reply whose status is not a success: "GetXMLDocumentAsync response status code: NotFound".
class ResponseStatusException : public platform::PlatformError {
public:
    explicit ResponseStatusException(int status);
    int Status() const { return _status; }

private:
    int _status;
};

// The request itself failed (no connection, name not resolved, time-out, reset): the code is the
// HTTP client's.
class NetworkException : public platform::PlatformError {
public:
    using PlatformError::PlatformError;
};

// The name .NET's HttpStatusCode gives a status ("NotFound"), or its number when it has none.
QString StatusCodeName(int status);

class IXMLDocumentDownloader {
public:
    virtual ~IXMLDocumentDownloader() = default;
    virtual QCoro::Task<platform::data::xml::XmlDocument> GetXMLDocumentAsync(QString policyUrl) = 0;
    virtual QCoro::Task<void> SaveLocalXMLDocumentAsync(platform::data::xml::XmlDocument document) = 0;
    virtual QCoro::Task<platform::data::xml::XmlDocument> GetLocalXMLDocumentAsync() = 0;
    virtual bool IsNeedToUpdate() = 0;
};

// The save time of one list, in the local child container tag + "_BannerSettings".
class BannerSettings : public ui_kit::SettingsOption {
public:
    explicit BannerSettings(QString bannerTag);

    // "LastSaveTime": local time as text "MM/dd/yyyy HH:mm:ss"; the earliest date when missing.
    // An unreadable text reads as none.
    std::optional<QDateTime> LastSaveTime();
    void LastSaveTime(const QDateTime& value);

    static QString FormatTime(const QDateTime& value);
    static std::optional<QDateTime> ParseTime(const QString& text);
    static const QString& LastSaveTimeKey();
    static QDateTime EarliestTime();

protected:
    platform::storage::ApplicationDataContainerPtr LocalSettings() override;

private:
    QString _bannerTag;
};

class XMLDocumentDownloader : public IXMLDocumentDownloader {
public:
    XMLDocumentDownloader(int betweenUpdatesSeconds, QString bannerTag);

    int BetweenUpdatesSeconds() const { return _betweenUpdatesSeconds; }
    void BetweenUpdatesSeconds(int value) { _betweenUpdatesSeconds = value; }
    // tag + "_banner.data" in the local folder.
    QString CacheFileName() const { return _bannerTag + QStringLiteral("_banner.data"); }
    BannerSettings& Settings() { return _settings; }

    // GET of the list (60 seconds at most, a reply of at most MaxReplyBytes), parsed with no
    // document type declaration accepted.
    QCoro::Task<platform::data::xml::XmlDocument> GetXMLDocumentAsync(QString policyUrl) override;
    // Writes the document's text as the cache (aside, then renamed over it) and notes the time;
    // a failure is swallowed and leaves the time as it was, so the list stays due.
    QCoro::Task<void> SaveLocalXMLDocumentAsync(platform::data::xml::XmlDocument document) override;
    QCoro::Task<void> SaveToFileAsync(QString text);
    // The cache parsed; a missing file fails with FileNotFound, a damaged one with an XML error.
    QCoro::Task<platform::data::xml::XmlDocument> GetLocalXMLDocumentAsync() override;
    QCoro::Task<QString> LoadFromFileAsync();
    // True when the cache is older than BetweenUpdatesSeconds (strictly), or its age is unknown.
    bool IsNeedToUpdate() override;

    static constexpr qint64 MaxReplyBytes = 1024 * 1024;

    // The clock the age is measured with (local time; the system's unless replaced).
    using Clock = std::function<QDateTime()>;
    static void SetClockForTesting(Clock clock);
    static QDateTime Now();

private:
    int _betweenUpdatesSeconds;
    QString _bannerTag;
    BannerSettings _settings;
};

// The list as a load reads it: downloaded (and saved as the cache) when due or forced, else the
// cache. Offline (the name did not resolve) is silent and the cache serves; another failure of
// the network is thrown; any other failure of the download or of the save goes to `report`, and
// the cache serves (a downloaded list is used even when saving it failed). A missing cache is
// thrown as FileNotFound (see IsMissingCache).
QCoro::Task<platform::data::xml::XmlDocument> ReadListAsync(std::shared_ptr<IXMLDocumentDownloader> downloader, QString policyUrl,
                                                            bool forceReload, std::function<void(std::exception_ptr)> report);
// The failure of a load that found no cache, which is not reported.
bool IsMissingCache(const std::exception_ptr& e);

} // namespace ads
