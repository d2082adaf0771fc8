/*
 * Fetches an XML list over HTTP, keeps its text in a cache file and decides from the stored save
 * time when to fetch again. ReadListAsync drives the sequence: it asks whether the list is due,
 * downloads and saves it, and otherwise reads the cache. The save time links the two halves, since
 * it is written after a successful save and read by the next due check. The type of a download's
 * exception decides whether the cache may stand in or the load fails.
 */
#include "ads/XmlDocumentDownloader.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/net/HttpClient.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/StorageFolder.h"

#include <QLoggingCategory>
#include <mutex>

namespace ads {

using platform::data::xml::XmlDocument;

Q_LOGGING_CATEGORY(lcDownloader, "calvane.ads.list")

namespace {

// The text carries no time zone, so FormatTime converts to local time first and ParseTime reads it
// back as local. Texts stored in another format no longer parse, which makes the list due.
const QString kTimeFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}

// A function-local static is built at first use, so it does not depend on the initialisation order
// of other files. One clock serves all downloaders of the process; access goes through ClockMutex.
XMLDocumentDownloader::Clock& ClockSlot()
{
    static XMLDocumentDownloader::Clock clock;
    return clock;
}

} // namespace

// A status not listed here, successes included, comes back as its number: 404 gives "NotFound",
// 418 gives "418".
QString StatusCodeName(int status)
{
    switch (status) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("SwitchingProtocols");
    case 300: return QStringLiteral("MultipleChoices");
    case 301: return QStringLiteral("MovedPermanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("SeeOther");
    case 304: return QStringLiteral("NotModified");
    case 305: return QStringLiteral("UseProxy");
    case 307: return QStringLiteral("TemporaryRedirect");
    case 308: return QStringLiteral("PermanentRedirect");
    case 400: return QStringLiteral("BadRequest");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("PaymentRequired");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("NotFound");
    case 405: return QStringLiteral("MethodNotAllowed");
    case 406: return QStringLiteral("NotAcceptable");
    case 407: return QStringLiteral("ProxyAuthenticationRequired");
    case 408: return QStringLiteral("RequestTimeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("LengthRequired");
    case 412: return QStringLiteral("PreconditionFailed");
    case 413: return QStringLiteral("RequestEntityTooLarge");
    case 414: return QStringLiteral("RequestUriTooLong");
    case 415: return QStringLiteral("UnsupportedMediaType");
    case 416: return QStringLiteral("RequestedRangeNotSatisfiable");
    case 417: return QStringLiteral("ExpectationFailed");
    case 426: return QStringLiteral("UpgradeRequired");
    case 429: return QStringLiteral("TooManyRequests");
    case 500: return QStringLiteral("InternalServerError");
    case 501: return QStringLiteral("NotImplemented");
    case 502: return QStringLiteral("BadGateway");
    case 503: return QStringLiteral("ServiceUnavailable");
    case 504: return QStringLiteral("GatewayTimeout");
    case 505: return QStringLiteral("HttpVersionNotSupported");
    default: return QString::number(status);
    }
}

ResponseStatusException::ResponseStatusException(int status)
    : PlatformError(platform::hresult::E_Fail,
                    QStringLiteral("GetXMLDocumentAsync response status code: %1").arg(StatusCodeName(status))),
      _status(status)
{
}

// --- BannerSettings ---

BannerSettings::BannerSettings(QString bannerTag) : _bannerTag(std::move(bannerTag)) {}

const QString& BannerSettings::LastSaveTimeKey()
{
    static const QString key = QStringLiteral("LastSaveTime");
    return key;
}

// Stands in for a missing save time. It formats as "01/01/0001 00:00:00", an age far beyond a
// usual update interval, so a list that was never saved is due.
QDateTime BannerSettings::EarliestTime()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0, 0));
}

QString BannerSettings::FormatTime(const QDateTime& value)
{
    return value.toLocalTime().toString(kTimeFormat);
}

std::optional<QDateTime> BannerSettings::ParseTime(const QString& text)
{
    // Month first; surrounding spaces are tolerated, any other deviation from the format gives no
    // time.
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), kTimeFormat);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> BannerSettings::LastSaveTime()
{
    return ParseTime(GetOption(FormatTime(EarliestTime()), LastSaveTimeKey()));
}

void BannerSettings::LastSaveTime(const QDateTime& value)
{
    SetOption(FormatTime(value), LastSaveTimeKey());
}

platform::storage::ApplicationDataContainerPtr BannerSettings::LocalSettings()
{
    // Tag "VideoAd" gives the container "VideoAd_BannerSettings", so lists with different tags
    // keep separate save times.
    return LocalChild(_bannerTag + QStringLiteral("_BannerSettings"));
}

// --- XMLDocumentDownloader ---

XMLDocumentDownloader::XMLDocumentDownloader(int betweenUpdatesSeconds, QString bannerTag)
    : _betweenUpdatesSeconds(betweenUpdatesSeconds), _bannerTag(bannerTag), _settings(std::move(bannerTag))
{
}

void XMLDocumentDownloader::SetClockForTesting(Clock clock)
{
    std::lock_guard lock(ClockMutex());
    ClockSlot() = std::move(clock);
}

QDateTime XMLDocumentDownloader::Now()
{
    {
        // The replaced clock runs while the lock is held; it must not call Now or
        // SetClockForTesting itself, as the mutex is not recursive.
        std::lock_guard lock(ClockMutex());
        if (ClockSlot())
            return ClockSlot()();
    }
    return QDateTime::currentDateTime();
}

QCoro::Task<XmlDocument> XMLDocumentDownloader::GetXMLDocumentAsync(QString policyUrl)
{
    platform::net::HttpClient client;
    client.Timeout(std::chrono::seconds(60));
    client.MaxResponseContentBufferSize(MaxReplyBytes);
    QString text;
    try {
        auto get = client.GetStringAsync(QUrl(policyUrl));
        text = co_await std::move(get);
    } catch (const platform::PlatformError& e) {
        const int32_t code = e.Code();
        const int32_t base = platform::net::httperror::StatusBase;
        // The client reports an HTTP status as an offset from StatusBase: StatusBase + 404 becomes
        // a ResponseStatusException with status 404. That is no NetworkException, so ReadListAsync
        // reports it and turns to the cache.
        if (code >= base + 100 && code <= base + 999)
            throw ResponseStatusException(code - base);
        if (code == platform::hresult::E_OutOfMemory || code == platform::net::httperror::InvalidUrl)
            throw; // a reply too large or an address that is no web address: not the network's doing
        throw NetworkException(code, e.Message());
    }
    // Parsed outside the try, so a damaged reply surfaces as an XML error and not as a network
    // failure. It also fails before ReadListAsync gets to saving, which leaves the existing cache
    // untouched.
    co_return XmlDocument::Parse(text);
}

QCoro::Task<void> XMLDocumentDownloader::SaveLocalXMLDocumentAsync(XmlDocument document)
{
    auto save = SaveToFileAsync(document.GetXml());
    co_await std::move(save);
}

QCoro::Task<void> XMLDocumentDownloader::SaveToFileAsync(QString text)
{
    try {
        const auto folder = platform::storage::ApplicationData::Current()->LocalFolder();
        // The file is addressed by its path; the lookup that LoadFromFileAsync uses would fail on
        // the first save, when no cache exists.
        const auto file = platform::storage::StorageFile::FromKnownPath(folder->Path() + QLatin1Char('/') + CacheFileName());
        auto write = platform::storage::FileIO::WriteTextAsync(file, std::move(text));
        co_await std::move(write);
        // Must stay after the write: noting the time first would make a failed save look fresh and
        // keep the old list in use.
        _settings.LastSaveTime(Now());
    } catch (...) {
        qCDebug(lcDownloader) << "the list cache" << CacheFileName() << "was not written:"
                              << platform::MessageOf(std::current_exception());
    }
}

QCoro::Task<QString> XMLDocumentDownloader::LoadFromFileAsync()
{
    const auto folder = platform::storage::ApplicationData::Current()->LocalFolder();
    auto get = folder->GetFileAsync(CacheFileName());
    auto file = co_await std::move(get);
    auto read = platform::storage::FileIO::ReadTextAsync(file);
    co_return co_await std::move(read);
}

QCoro::Task<XmlDocument> XMLDocumentDownloader::GetLocalXMLDocumentAsync()
{
    auto load = LoadFromFileAsync();
    const QString text = co_await std::move(load);
    co_return XmlDocument::Parse(text);
}

QCoro::Task<XmlDocument> ReadListAsync(std::shared_ptr<IXMLDocumentDownloader> downloader, QString policyUrl, bool forceReload,
                                       std::function<void(std::exception_ptr)> report)
{
    // Stays empty unless a download succeeded, and so decides below between the new list and the
    // cache.
    std::optional<XmlDocument> document;
    try {
        const bool due = downloader->IsNeedToUpdate();
        if (due || forceReload) {
            auto get = downloader->GetXMLDocumentAsync(policyUrl);
            document = co_await std::move(get);
            // The save has a try of its own because other implementations of the interface may
            // throw here; the outer handlers would otherwise treat that as a failed download.
            try {
                auto save = downloader->SaveLocalXMLDocumentAsync(*document);
                co_await std::move(save);
            } catch (...) {
                report(std::current_exception());
            }
        }
    } catch (const NetworkException& e) {
        // Offline leaves the document empty and falls through to the cache. A time-out, for
        // example, is rethrown and the cache is not read. This handler has to precede the
        // catch-all, which would swallow both cases.
        if (e.Code() != platform::net::httperror::NameNotResolved)
            throw; // the network is there but failed: the whole load fails
    } catch (...) {
        report(std::current_exception());
    }
    if (document)
        co_return *document;
    // Read after the handlers, since co_await is not allowed inside a catch block. A failure here
    // goes to the caller.
    auto local = downloader->GetLocalXMLDocumentAsync();
    co_return co_await std::move(local);
}

bool IsMissingCache(const std::exception_ptr& e)
{
    const int32_t code = platform::HResultOf(e);
    return code == platform::hresult::FileNotFound || code == platform::hresult::PathNotFound;
}

bool XMLDocumentDownloader::IsNeedToUpdate()
{
    try {
        const auto saved = _settings.LastSaveTime();
        if (!saved)
            return true;
        // With 86400 seconds, an age of exactly 86400 is not yet due and 86401 is.
        return saved->secsTo(Now()) > _betweenUpdatesSeconds;
    } catch (...) {
        // Settings that cannot be read count as an unknown age, which costs a download but does
        // not stop the load.
        return true;
    }
}

} // namespace ads
