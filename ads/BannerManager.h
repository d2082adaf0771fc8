#pragma once
// The banner rotation: reads the banner list (downloaded when due, else from the cache), picks
// one entry by weighted chance, asks the factory for the banner of its kind and hands it to the
// host, and replaces it when it fails, is clicked or has refreshed more often than its entry
// allows. Each step is reported to the analytics handler, each caught failure to the error
// handler; nothing is thrown to the host. UI thread only.
#include "ads/BannerTypes.h"
#include "ads/XmlDocumentDownloader.h"

#include "platform/xaml/DispatcherTimer.h"

#include <QString>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace ads {

class BannerManager : public std::enable_shared_from_this<BannerManager> {
public:
    using BannerAction = std::function<void(const IBannerPtr&)>;

    BannerManager(IBannerFactoryPtr factory, BannerAction bannerLoaded, BannerAction bannerUnload, ErrorHandler errorHandler,
                  AnalyticsHandler analyticsHandler, int betweenUpdatesSeconds);
    ~BannerManager();

    static constexpr platform::xaml::Size DefaultLargeBannerSize{728, 90};

    // Rotation allowed: set by Load, cleared by Pause and by the host.
    bool IsRunning = false;

    // Starts loading the list and the first banner; returns at once.
    void Load(const QString& policyUrl, bool forceReload);
    // The same, as a task that ends when the load is done (for tests and callers that wait).
    QCoro::Task<void> LoadAsync(QString policyUrl, bool forceReload);
    // One rotation step; excludeId 0 excludes nothing.
    void LoadBanner(int excludeId);
    // The weighted choice among the entries (without the entry `excludeId`), or none.
    std::optional<BannerInfo> SelectBanner(int excludeId);
    void UnloadBanner();
    void UpdateBannerSize(platform::xaml::Size availableSize);
    void Pause();
    void Resume(const QString& policyUrl);

    // The list's entries: every "Banner" element at any depth, in document order, whose "type"
    // names a kind; "share" and "max_refresh_count" must be integers.
    static std::vector<BannerInfo> ParseBannerList(const platform::data::xml::XmlDocument& document);

    const IBannerPtr& Banner() const { return _banner; }
    const std::vector<BannerInfo>& InfoList() const { return _infoList; }
    platform::xaml::Size BannerSize() const { return _bannerSize; }

    // Test seams: the list's downloader and the random source (any uniform integer source).
    void SetDownloaderForTesting(std::shared_ptr<IXMLDocumentDownloader> downloader) { _xmlDownloader = std::move(downloader); }
    void SeedForTesting(uint64_t seed) { _random.seed(seed); }
    // Sets the list without a download (as a parsed list would).
    void SetInfoListForTesting(std::vector<BannerInfo> list) { _infoList = std::move(list); }

    // An entry whose banner failed before it ever refreshed (a network with no ad to give
    // answers at once) is left out of the choice until some banner refreshes or is clicked, so
    // the rotation goes on to the entries that can show something. When no entry is left, or a
    // rotation step built nothing, the rotation waits this long (a static picture's refresh
    // period) before it tries again, instead of trying again at once.
    static constexpr int RetryAfterSeconds = 30;
    bool IsWaitingForRetry() const { return _retry && _retry->IsEnabled(); }

private:
    void SendAnalytics(const QString& title, BannerType type);
    void ReportError(std::exception_ptr e);
    void BannerOnRefreshed();
    void BannerOnFailed();
    void BannerOnClicked();
    void ScheduleRetry();
    void RetryTick();

    IBannerFactoryPtr _factory;
    std::shared_ptr<IXMLDocumentDownloader> _xmlDownloader;
    ErrorHandler _errorHandler;
    AnalyticsHandler _analyticsHandler;
    std::mt19937_64 _random;
    IBannerPtr _banner;
    std::vector<BannerInfo> _infoList;
    platform::xaml::Size _bannerSize = DefaultLargeBannerSize;
    BannerAction _bannerLoadedAction;
    BannerAction _bannerUnloadAction;
    bool _loadingBanner = false;
    platform::EventToken _clickedToken, _failedToken, _refreshedToken;
    bool _bannerRefreshed = false; // the banner on screen has refreshed at least once
    std::set<int> _failedIds;      // entries whose banners failed before their first refresh
    platform::xaml::DispatcherTimerPtr _retry;
};

} // namespace ads
