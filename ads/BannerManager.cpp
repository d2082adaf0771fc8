/*
 * Keeps one banner on screen and replaces it as its events ask. LoadAsync reads and parses the
 * list and then calls LoadBanner, which draws an entry with SelectBanner, has the factory build it
 * and subscribes to its three events. Those events come back through the BannerOn handlers, which
 * may call LoadBanner again with the id of the banner to leave. IsRunning and _loadingBanner
 * decide whether a step may start, _failedIds narrows the draw, and the _retry timer takes over
 * when a step shows nothing.
 */
#include "ads/BannerManager.h"

#include "platform/net/HttpClient.h"
#include "platform/xaml/FrameworkElement.h"

#include <QLoggingCategory>
#include <algorithm>

namespace ads {

using platform::data::xml::XmlDocument;
using platform::data::xml::XmlElement;

Q_LOGGING_CATEGORY(lcBanner, "calvane.ads.banner")

namespace {

// Surrounding blanks are allowed, so " 30 " reads as 30, while "3.5" or an empty text throws. The
// exception passes through ParseBannerList, so one bad number rejects the whole list.
int ParseInteger(const XmlElement& element, const QString& name)
{
    if (!element.HasAttribute(name))
        throw platform::ArgumentNullException(name);
    bool ok = false;
    const int value = element.GetAttribute(name).trimmed().toInt(&ok);
    if (!ok)
        throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                      QStringLiteral("The banner attribute \"%1\" is no integer: \"%2\".")
                                          .arg(name, element.GetAttribute(name)));
    return value;
}

} // namespace

QString BannerTypeName(BannerType type)
{
    switch (type) {
    case BannerType::PubCenter: return QStringLiteral("PubCenter");
    case BannerType::AdDuplex: return QStringLiteral("AdDuplex");
    case BannerType::StaticPicture: return QStringLiteral("StaticPicture");
    case BannerType::Smaato: return QStringLiteral("Smaato");
    case BannerType::Vungle: return QStringLiteral("Vungle");
    case BannerType::Undefined: return QStringLiteral("Undefined");
    }
    return QString::number(static_cast<int>(type));
}

std::optional<BannerType> ParseBannerType(const QString& text)
{
    const QString t = text.trimmed();
    // Counts on the kinds being numbered from 0 without gaps and on Undefined being the last; a
    // kind added after it would not be found by name.
    for (int v = 0; v <= static_cast<int>(BannerType::Undefined); ++v)
        if (t == BannerTypeName(static_cast<BannerType>(v)))
            return static_cast<BannerType>(v);
    bool ok = false;
    const int number = t.toInt(&ok);
    if (ok)
        return static_cast<BannerType>(number);
    return std::nullopt;
}

BannerManager::BannerManager(IBannerFactoryPtr factory, BannerAction bannerLoaded, BannerAction bannerUnload,
                             ErrorHandler errorHandler, AnalyticsHandler analyticsHandler, int betweenUpdatesSeconds)
    : _factory(std::move(factory)),
      _xmlDownloader(std::make_shared<XMLDocumentDownloader>(betweenUpdatesSeconds, QStringLiteral("BannerControl"))),
      _errorHandler(std::move(errorHandler)),
      _analyticsHandler(std::move(analyticsHandler)),
      _bannerLoadedAction(std::move(bannerLoaded)),
      _bannerUnloadAction(std::move(bannerUnload))
{
}

BannerManager::~BannerManager()
{
    if (_retry)
        _retry->Stop();
}

void BannerManager::ReportError(std::exception_ptr e)
{
    if (!_errorHandler)
        return;
    // LoadBanner and LoadAsync report from inside their catch blocks, where an exception from the
    // handler would break off the rotation or the load.
    try {
        _errorHandler(ErrorEventArgs(std::move(e)));
    } catch (...) {
        qCWarning(lcBanner) << "the error handler failed:" << platform::MessageOf(std::current_exception());
    }
}

void BannerManager::SendAnalytics(const QString& title, BannerType type)
{
    if (!_analyticsHandler)
        return;
    // LoadBanner reports after the banner is already with the host; a throw from here would count
    // as a failed attempt and replace that banner.
    try {
        _analyticsHandler(AnalyticsEventArgs(title, BannerTypeName(type)));
    } catch (...) {
        ReportError(std::current_exception());
    }
}

void BannerManager::Load(const QString& policyUrl, bool forceReload)
{
    // Runs by itself; LoadAsync catches everything.
    [](std::shared_ptr<BannerManager> self, QString url, bool force) -> QCoro::Task<void> {
        // The lambda captures nothing because its closure is gone after this statement; the
        // parameters live in the coroutine's frame until the load ends.
        auto load = self->LoadAsync(std::move(url), force);
        co_await std::move(load);
    }(shared_from_this(), policyUrl, forceReload);
}

QCoro::Task<void> BannerManager::LoadAsync(QString policyUrl, bool forceReload)
{
    auto self = shared_from_this(); // the manager stays while its load runs
    IsRunning = true;
    if (_retry)
        _retry->Stop();
    _failedIds.clear();
    try {
        auto read = ReadListAsync(_xmlDownloader, policyUrl, forceReload, [this](std::exception_ptr e) { ReportError(std::move(e)); });
        const XmlDocument document = co_await std::move(read);
        _infoList = ParseBannerList(document);
        // Pause may have run during the co_await; LoadBanner then returns at once and only the
        // list is kept.
        LoadBanner(0);
        co_return;
    } catch (...) {
        // A missing cache goes unreported but still leads to the forced load below.
        if (!IsMissingCache(std::current_exception()))
            ReportError(std::current_exception());
    }
    // One forced retry per failed plain load; a failed forced load ends here.
    if (!forceReload)
        Load(policyUrl, true);
}

// An unknown type is skipped before the counter moves, so ids stay gapless: "AdDuplex", "Foo",
// "Smaato" give ids 1 and 2. A throw leaves the caller's _infoList as it was, since the assignment
// is never reached.
std::vector<BannerInfo> BannerManager::ParseBannerList(const XmlDocument& document)
{
    std::vector<BannerInfo> list;
    int counter = 0;
    for (const auto& node : document.GetElementsByTagName(QStringLiteral("Banner"))) {
        const XmlElement banner = node.AsElement();
        if (!banner.HasAttribute(QStringLiteral("type")))
            throw platform::ArgumentNullException(QStringLiteral("type"));
        const auto type = ParseBannerType(banner.GetAttribute(QStringLiteral("type")));
        if (!type)
            continue;
        BannerInfo info;
        info.Type = *type;
        info.Quota = ParseInteger(banner, QStringLiteral("share"));
        info.MaxRefreshCount = ParseInteger(banner, QStringLiteral("max_refresh_count"));
        const auto additional = banner.GetElementsByTagName(QStringLiteral("AdditionalInfo"));
        if (additional.Size() > 0)
            info.AdditionalInfo = additional.Item(0).AsElement();
        info.Id = ++counter;
        list.push_back(std::move(info));
    }
    return list;
}

// Draws r from 0 to total - 1 and takes the first entry whose running sum exceeds it. With quotas
// 50, 30 and 20 and r = 60, the sums are 50 and then 80, so the second entry wins. An entry of
// quota 0 never raises the sum and is never chosen.
std::optional<BannerInfo> BannerManager::SelectBanner(int excludeId)
{
    std::vector<BannerInfo> candidates;
    candidates.reserve(_infoList.size());
    bool excluded = false;
    for (const BannerInfo& info : _infoList) {
        if (!excluded && excludeId != 0 && info.Id == excludeId) {
            excluded = true;
            continue;
        }
        if (!_failedIds.count(info.Id))
            candidates.push_back(info);
    }
    // Summed in 64 bits, since several int quotas together can exceed the range of int.
    int64_t total = 0;
    for (const auto& c : candidates)
        total += c.Quota;
    if (total < 0)
        throw platform::ArgumentOutOfRangeException(QStringLiteral("share"));
    int64_t r = 0;
    // With a total of 0 the range would be 0 to -1, which the distribution does not allow; r stays
    // 0, no sum exceeds it, and the answer is none.
    if (total > 0)
        r = std::uniform_int_distribution<int64_t>(0, total - 1)(_random);
    int64_t running = 0;
    for (const auto& c : candidates) {
        running += c.Quota;
        if (running > r)
            return c;
    }
    return std::nullopt;
}

// Makes at most one attempt per list entry. Only the entry tried last is excluded, so with three
// entries the first can be drawn again on the third attempt. An empty list makes no attempt and
// schedules no retry.
void BannerManager::LoadBanner(int excludeId)
{
    // A banner event raised while a banner is being built or handed over would re-enter here; the
    // flag turns that call away.
    if (!IsRunning || _loadingBanner)
        return;
    _loadingBanner = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_loadingBanner};

    const size_t attempts = _infoList.size();
    bool shown = false;
    for (size_t attempt = 0; attempt < attempts && !shown; ++attempt) {
        try {
            auto info = SelectBanner(excludeId);
            // When the excluded entry is the only one that can be drawn, it is used again, so a
            // list of one entry keeps rotating.
            if (!info)
                info = SelectBanner(0);
            if (!info)
                throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("No banner of the list can be chosen."));
            // Set before the build, so that a failing build moves the next attempt on to another
            // entry.
            excludeId = info->Id;
            UnloadBanner();
            _banner = _factory ? _factory->CreateBanner(*info, _bannerSize) : nullptr;
            if (!_banner)
                throw platform::NotImplementedException(
                    QStringLiteral("No banner of the kind %1 can be built.").arg(BannerTypeName(info->Type)));
            _bannerRefreshed = false;
            // The manager owns the banner and the banner holds these handlers; a strong pointer in
            // them would keep both alive for good.
            std::weak_ptr<BannerManager> weak = weak_from_this();
            _clickedToken = _banner->Clicked([weak] {
                if (auto self = weak.lock())
                    self->BannerOnClicked();
            });
            _failedToken = _banner->Failed([weak] {
                if (auto self = weak.lock())
                    self->BannerOnFailed();
            });
            _refreshedToken = _banner->Refreshed([weak] {
                if (auto self = weak.lock())
                    self->BannerOnRefreshed();
            });
            if (_bannerLoadedAction)
                _bannerLoadedAction(_banner);
            SendAnalytics(QStringLiteral("TryLoad"), info->Type);
            shown = true;
        } catch (const InvalidBannerSizeException&) {
            // Does not fit here: the next attempt tries another entry.
        } catch (...) {
            ReportError(std::current_exception());
        }
    }
    if (!shown && attempts > 0)
        ScheduleRetry();
}

// The host lets go first, then the handlers are removed, and Unload comes last, so events it
// raises no longer reach the manager. The local pointer keeps the banner alive after _banner is
// cleared.
void BannerManager::UnloadBanner()
{
    try {
        if (!_banner)
            return;
        const IBannerPtr banner = _banner;
        if (_bannerUnloadAction)
            _bannerUnloadAction(banner);
        banner->Clicked(_clickedToken);
        banner->Failed(_failedToken);
        banner->Refreshed(_refreshedToken);
        _banner.reset();
        banner->Unload();
    } catch (...) {
        _banner.reset();
        ReportError(std::current_exception());
    }
}

void BannerManager::UpdateBannerSize(platform::xaml::Size availableSize)
{
    // Without a banner, a new size is a reason to try at once, as entries that did not fit before
    // may fit now.
    if (!_banner) {
        _bannerSize = availableSize;
        LoadBanner(0);
        return;
    }
    const auto control = _banner->Control();
    const platform::xaml::Size rendered = control ? control->RenderSize() : platform::xaml::Size{};
    if (rendered != availableSize) {
        _bannerSize = availableSize;
        _banner->UpdateSize(availableSize);
    }
}

void BannerManager::Pause()
{
    // Cleared before the unload, so that nothing called from there can start another banner.
    IsRunning = false;
    if (_retry)
        _retry->Stop();
    UnloadBanner();
}

void BannerManager::Resume(const QString& policyUrl)
{
    Load(policyUrl, false);
}

void BannerManager::BannerOnRefreshed()
{
    if (!_banner)
        return;
    _bannerRefreshed = true;
    _failedIds.clear();
    const BannerInfo info = _banner->Info();
    SendAnalytics(QStringLiteral("Refreshed"), info.Type);
    // The analytics handler is host code and may have called Pause, which drops the banner.
    if (!_banner)
        return;
    _banner->RefreshCount(_banner->RefreshCount() + 1);
    // With MaxRefreshCount 3 the fourth refresh replaces the banner; with 0 the first one does.
    if (_banner->RefreshCount() > info.MaxRefreshCount)
        LoadBanner(info.Id);
}

void BannerManager::BannerOnFailed()
{
    if (!_banner)
        return;
    const BannerInfo info = _banner->Info();
    SendAnalytics(QStringLiteral("Failed"), info.Type);
    if (!_banner)
        return;
    // A banner that had refreshed before failing is not marked, and its failure makes the marked
    // entries eligible again.
    if (_bannerRefreshed)
        _failedIds.clear();
    else
        _failedIds.insert(info.Id);
    // Entries of quota 0 do not count, because SelectBanner could never draw them.
    const bool anyLeft = std::any_of(_infoList.begin(), _infoList.end(),
                                     [this](const BannerInfo& i) { return i.Quota > 0 && !_failedIds.count(i.Id); });
    if (!anyLeft) {
        // Every entry failed before it showed anything: wait instead of spinning.
        UnloadBanner();
        ScheduleRetry();
        return;
    }
    LoadBanner(info.Id);
}

void BannerManager::BannerOnClicked()
{
    if (!_banner)
        return;
    _failedIds.clear();
    const BannerInfo info = _banner->Info();
    SendAnalytics(QStringLiteral("Clicked"), info.Type);
    LoadBanner(info.Id);
}

void BannerManager::ScheduleRetry()
{
    if (!IsRunning)
        return;
    // The timer is made once and reused, so Tick has a single handler however often a retry is
    // scheduled.
    if (!_retry) {
        _retry = std::make_shared<platform::xaml::DispatcherTimer>();
        _retry->Interval(std::chrono::duration_cast<platform::TimeSpan>(std::chrono::seconds(RetryAfterSeconds)));
        std::weak_ptr<BannerManager> weak = weak_from_this();
        _retry->Tick([weak](const platform::InspectablePtr&, const platform::InspectablePtr&) {
            if (auto self = weak.lock())
                self->RetryTick();
        });
    }
    qCDebug(lcBanner) << "no banner could be shown; the rotation tries again in" << RetryAfterSeconds << "seconds";
    _retry->Start();
}

void BannerManager::RetryTick()
{
    // The timer would go on ticking; stopping it makes each wait a single one, and LoadBanner
    // schedules the next if needed.
    _retry->Stop();
    _failedIds.clear();
    if (IsRunning && !_banner)
        LoadBanner(0);
}

} // namespace ads
