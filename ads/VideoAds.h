#pragma once
// Full-screen video ads: a list of the banner list's shape (tag "VideoAd") names one
// interstitial of the Microsoft Advertising network and one Vungle ad; PlayAdAsync plays
// whichever is ready. Outcomes go to an Analytics object; nothing reaches the caller. The
// application builds none of these; they complete the library.
#include "ads/AdKits.h"
#include "ads/BannerTypes.h"
#include "ads/XmlDocumentDownloader.h"
#include "platform/threading/TaskCompletionSource.h"

#include <optional>
#include <vector>

namespace ads {

// Where the video ads report.
class Analytics {
public:
    Analytics(ErrorHandler errorHandler, AnalyticsHandler analyticsHandler)
        : _errorHandler(std::move(errorHandler)), _analyticsHandler(std::move(analyticsHandler))
    {
    }
    // A failure of the handler goes to SendError.
    void SendAnalytics(const QString& title, const QString& info);
    void SendError(std::exception_ptr e);

private:
    ErrorHandler _errorHandler;
    AnalyticsHandler _analyticsHandler;
};

class PubCenterVideoAd {
public:
    PubCenterVideoAd(std::shared_ptr<Analytics> analytics, kits::AdKits kits);
    ~PubCenterVideoAd();
    static inline const QString Info = QStringLiteral("PubcenterVideo");

    void Initialize(const QString& applicationId, const QString& adUnitId);
    bool IsInitialized() const { return static_cast<bool>(_pubCenterAd); }
    // Requests a video ad and ends when it completed, was cancelled or failed.
    QCoro::Task<void> PlayAdAsync();

    QString ApplicationId, AdUnitId;
    const std::shared_ptr<kits::InterstitialAd>& Ad() const { return _pubCenterAd; }

private:
    void OnAdReady();
    void Finish(const QString& title);
    template <typename F>
    void Guarded(F&& step);

    std::shared_ptr<kits::InterstitialAd> _pubCenterAd;
    std::shared_ptr<Analytics> _analytics;
    kits::AdKits _kits;
    std::optional<platform::threading::TaskCompletionSource<>> _completion;
    platform::EventToken _error, _ready, _cancelled, _completed;
};

class VungleVideoAd {
public:
    VungleVideoAd(std::shared_ptr<Analytics> analytics, kits::AdKits kits);
    ~VungleVideoAd();
    static inline const QString Info = QStringLiteral("VungleVideo");

    void Initialize(const QString& applicationId);
    bool IsInitialized() const { return static_cast<bool>(_vungleAd); }
    // Plays when the kit said an ad is playable; ends when the kit has finished.
    QCoro::Task<void> PlayAdAsync();

    QString ApplicationId;
    bool AdReady = false;

private:
    std::shared_ptr<kits::VungleAd> _vungleAd;
    std::shared_ptr<Analytics> _analytics;
    kits::AdKits _kits;
    platform::EventToken _playable;
};

class VideoAdManager : public std::enable_shared_from_this<VideoAdManager> {
public:
    struct AdInfo {
        int Id = 0;
        BannerType Type = BannerType::Undefined;
        int Quota = 0;
        int MaxRefreshCount = 0;
        QString ApplicationId;
        QString AdUnitId;
    };

    // The kits of AdKits::Current() unless given.
    explicit VideoAdManager(std::shared_ptr<Analytics> analytics, std::optional<kits::AdKits> kits = std::nullopt);

    // Starts loading the list (downloaded when due, else the cache); returns at once.
    void Load(const QString& policyUrl, bool forceReload);
    QCoro::Task<void> LoadAsync(QString policyUrl, bool forceReload);
    // The banner list's reading, with "ApplicationId" and "UnitId" of the first Resource.
    static std::vector<AdInfo> ParseAdList(const platform::data::xml::XmlDocument& document);
    // The first PubCenter entry initialises the interstitial, the first Vungle entry the Vungle
    // ad; nothing else is used.
    void InitializeAd(const std::vector<AdInfo>& list);
    // Nothing until the list is loaded; then the Vungle ad when it is ready, else the
    // interstitial. Failures go to the analytics' SendError.
    QCoro::Task<void> PlayAdAsync();

    bool IsAdInfoLoaded() const { return _adInfoLoaded; }
    PubCenterVideoAd& PubCenter() { return *_pubCenterAd; }
    VungleVideoAd& Vungle() { return *_vungleAd; }
    void SetDownloaderForTesting(std::shared_ptr<IXMLDocumentDownloader> downloader) { _xmlDownloader = std::move(downloader); }

private:
    std::shared_ptr<Analytics> _analytics;
    std::unique_ptr<PubCenterVideoAd> _pubCenterAd;
    std::unique_ptr<VungleVideoAd> _vungleAd;
    std::shared_ptr<IXMLDocumentDownloader> _xmlDownloader;
    bool _adInfoLoaded = false;
};

} // namespace ads
