/*
 * Plays full-screen video ads from two ad kits behind one manager. LoadAsync reads the ad list,
 * ParseAdList turns it into plain entries, and InitializeAd passes their ids to the two wrappers;
 * until that has succeeded, the manager's PlayAdAsync returns without playing. Each wrapper turns
 * its kit's callbacks into a task the caller can await, by resolving a completion source when the
 * kit reports an end. Both wrappers and the manager report through one shared Analytics object.
 */
#include "ads/VideoAds.h"

#include "ads/BannerManager.h"

#include <QLoggingCategory>
#include <algorithm>

namespace ads {

using platform::data::xml::XmlDocument;

Q_LOGGING_CATEGORY(lcVideo, "calvane.ads.video")

// --- Analytics ---

void Analytics::SendAnalytics(const QString& title, const QString& info)
{
    if (!_analyticsHandler)
        return;
    try {
        _analyticsHandler(AnalyticsEventArgs(title, info));
    } catch (...) {
        // Handler failures cascade: this one goes to the error handler, and a failure of that one
        // ends in the log. Code that calls SendError from its own catch block relies on this.
        SendError(std::current_exception());
    }
}

void Analytics::SendError(std::exception_ptr e)
{
    if (!_errorHandler)
        return;
    try {
        _errorHandler(ErrorEventArgs(std::move(e)));
    } catch (...) {
        qCWarning(lcVideo) << "the error handler failed:" << platform::MessageOf(std::current_exception());
    }
}

// --- PubCenterVideoAd ---

PubCenterVideoAd::PubCenterVideoAd(std::shared_ptr<Analytics> analytics, kits::AdKits kits)
    : _analytics(std::move(analytics)), _kits(std::move(kits))
{
}

PubCenterVideoAd::~PubCenterVideoAd()
{
    // The handlers hold a raw pointer to this object, while the kit's ad is shared and may live
    // longer, so they are detached by their tokens first.
    if (_pubCenterAd) {
        _pubCenterAd->ErrorOccurred(_error);
        _pubCenterAd->AdReady(_ready);
        _pubCenterAd->Cancelled(_cancelled);
        _pubCenterAd->Completed(_completed);
    }
    // Releases a coroutine still waiting in PlayAdAsync, which would otherwise stay suspended. It
    // touches no member after its wait.
    if (_completion)
        _completion->TrySetResult();
}

// Runs one event step and sends what it throws to SendError, so that no exception travels back
// into the kit that raised the event.
template <typename F>
void PubCenterVideoAd::Guarded(F&& step)
{
    try {
        step();
    } catch (...) {
        _analytics->SendError(std::current_exception());
    }
}

void PubCenterVideoAd::Initialize(const QString& applicationId, const QString& adUnitId)
{
    ApplicationId = applicationId;
    AdUnitId = adUnitId;
    // On a repeated call the former ad is detached before it is replaced; a late event of it would
    // otherwise end a play of the new ad.
    if (_pubCenterAd) {
        _pubCenterAd->ErrorOccurred(_error);
        _pubCenterAd->AdReady(_ready);
        _pubCenterAd->Cancelled(_cancelled);
        _pubCenterAd->Completed(_completed);
    }
    _pubCenterAd = _kits.MakeInterstitial();
    // Error, cancel and completion all end the play through Finish; just the title tells them
    // apart, and the error's text is dropped.
    _error = _pubCenterAd->ErrorOccurred([this](const QString&) { Guarded([this] { Finish(QStringLiteral("Error")); }); });
    _ready = _pubCenterAd->AdReady([this] { Guarded([this] { OnAdReady(); }); });
    _cancelled = _pubCenterAd->Cancelled([this] { Guarded([this] { Finish(QStringLiteral("Canceled")); }); });
    _completed = _pubCenterAd->Completed([this] { Guarded([this] { Finish(QStringLiteral("Completed")); }); });
}

QCoro::Task<void> PubCenterVideoAd::PlayAdAsync()
{
    if (!_pubCenterAd)
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("The interstitial ad was never initialised."));
    if (_completion)
        _completion->TrySetResult(); // a play still waiting gives way to the new one
    // The completion is in place before RequestAd, so an event raised during that call already
    // finds it. The local copy ties this wait to its own play even when a later play replaces the
    // member.
    _completion.emplace();
    const auto completion = *_completion;
    _pubCenterAd->RequestAd(ApplicationId, AdUnitId);
    _analytics->SendAnalytics(QStringLiteral("PlayAd"), Info);
    auto wait = completion.Task();
    co_await std::move(wait);
}

void PubCenterVideoAd::OnAdReady()
{
    _analytics->SendAnalytics(QStringLiteral("AdReady"), Info);
    _pubCenterAd->Show();
}

void PubCenterVideoAd::Finish(const QString& title)
{
    // Reported before the waiting coroutine can resume. A second outcome event for the same play
    // is still reported but finds the completion already resolved.
    _analytics->SendAnalytics(title, Info);
    if (_completion)
        _completion->TrySetResult();
}

// --- VungleVideoAd ---

VungleVideoAd::VungleVideoAd(std::shared_ptr<Analytics> analytics, kits::AdKits kits) : _analytics(std::move(analytics)), _kits(std::move(kits)) {}

VungleVideoAd::~VungleVideoAd()
{
    if (_vungleAd)
        _vungleAd->OnAdPlayableChanged(_playable);
}

void VungleVideoAd::Initialize(const QString& applicationId)
{
    ApplicationId = applicationId;
    if (_vungleAd)
        _vungleAd->OnAdPlayableChanged(_playable);
    // A flag left from the former ad would let PlayAdAsync play the new one before its kit has
    // called it playable.
    AdReady = false;
    _vungleAd = _kits.MakeVungle(applicationId);
    _playable = _vungleAd->OnAdPlayableChanged([this](bool playable) {
        try {
            _analytics->SendAnalytics(QStringLiteral("AdPlayableChanged"), Info);
            AdReady = playable;
        } catch (...) {
            _analytics->SendError(std::current_exception());
        }
    });
}

QCoro::Task<void> VungleVideoAd::PlayAdAsync()
{
    // Unlike the interstitial, which throws when it was not initialised, this one simply ends.
    if (!AdReady || !_vungleAd)
        co_return;
    _analytics->SendAnalytics(QStringLiteral("PlayAd"), Info);
    platform::threading::TaskCompletionSource<> done;
    // The callback holds its own copy of the completion source, so it does not depend on this
    // coroutine's locals.
    _vungleAd->PlayAd([done] { done.TrySetResult(); });
    auto wait = done.Task();
    co_await std::move(wait);
}

// --- VideoAdManager ---

VideoAdManager::VideoAdManager(std::shared_ptr<Analytics> analytics, std::optional<kits::AdKits> kits)
    : _analytics(std::move(analytics)),
      _xmlDownloader(std::make_shared<XMLDocumentDownloader>(86400, QStringLiteral("VideoAd")))
{
    const kits::AdKits k = kits ? *kits : kits::AdKits::Current();
    _pubCenterAd = std::make_unique<PubCenterVideoAd>(_analytics, k);
    _vungleAd = std::make_unique<VungleVideoAd>(_analytics, k);
}

void VideoAdManager::Load(const QString& policyUrl, bool forceReload)
{
    // The values are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](std::shared_ptr<VideoAdManager> self, QString url, bool force) -> QCoro::Task<void> {
        auto load = self->LoadAsync(std::move(url), force);
        co_await std::move(load);
    }(shared_from_this(), policyUrl, forceReload);
}

QCoro::Task<void> VideoAdManager::LoadAsync(QString policyUrl, bool forceReload)
{
    // Keeps the manager alive across the waits; the report callback below captures a raw this.
    auto self = shared_from_this();
    _adInfoLoaded = false;
    try {
        auto read = ReadListAsync(_xmlDownloader, policyUrl, forceReload, [this](std::exception_ptr e) { _analytics->SendError(std::move(e)); });
        const XmlDocument document = co_await std::move(read);
        InitializeAd(ParseAdList(document));
        _adInfoLoaded = true;
        co_return;
    } catch (...) {
        if (!IsMissingCache(std::current_exception()))
            _analytics->SendError(std::current_exception());
    }
    // An unforced load that failed is followed by one forced load, for instance when the list was
    // not due but its cache is gone. A forced load is not repeated, so there are at most two
    // attempts.
    if (!forceReload)
        Load(policyUrl, true);
}

std::vector<VideoAdManager::AdInfo> VideoAdManager::ParseAdList(const XmlDocument& document)
{
    std::vector<AdInfo> out;
    for (const BannerInfo& entry : BannerManager::ParseBannerList(document)) {
        AdInfo info;
        info.Id = entry.Id;
        info.Type = entry.Type;
        info.Quota = entry.Quota;
        info.MaxRefreshCount = entry.MaxRefreshCount;
        // Entries without additional information or without a Resource are kept, with empty ids.
        if (entry.AdditionalInfo) {
            const auto resources = entry.AdditionalInfo.GetElementsByTagName(QStringLiteral("Resource"));
            if (resources.Size() > 0) {
                const auto resource = resources.Item(0).AsElement();
                info.ApplicationId = resource.GetAttribute(QStringLiteral("ApplicationId"));
                info.AdUnitId = resource.GetAttribute(QStringLiteral("UnitId"));
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

void VideoAdManager::InitializeAd(const std::vector<AdInfo>& list)
{
    // A type missing from the list leaves its wrapper as it was, including an ad set up by an
    // earlier load.
    const auto pubCenter = std::find_if(list.begin(), list.end(), [](const AdInfo& i) { return i.Type == BannerType::PubCenter; });
    if (pubCenter != list.end())
        _pubCenterAd->Initialize(pubCenter->ApplicationId, pubCenter->AdUnitId);
    const auto vungle = std::find_if(list.begin(), list.end(), [](const AdInfo& i) { return i.Type == BannerType::Vungle; });
    if (vungle != list.end())
        _vungleAd->Initialize(vungle->ApplicationId);
}

QCoro::Task<void> VideoAdManager::PlayAdAsync()
{
    if (!_adInfoLoaded)
        co_return;
    auto self = shared_from_this();
    try {
        // With no PubCenter entry and no playable Vungle ad, the interstitial's PlayAdAsync throws
        // E_IllegalMethodCall, which the catch below reports.
        if (_vungleAd->AdReady) {
            auto play = _vungleAd->PlayAdAsync();
            co_await std::move(play);
        } else {
            auto play = _pubCenterAd->PlayAdAsync();
            co_await std::move(play);
        }
    } catch (...) {
        _analytics->SendError(std::current_exception());
    }
}

} // namespace ads
