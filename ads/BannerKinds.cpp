/*
 * Turns a banner's XML description into a live element and maps four different sources onto the
 * same signals: Clicked, Refreshed and Failed. BannerFactory picks the class by type. Each class
 * reads its Resource elements, checks that the room suffices, then sets up its kit or picture and
 * publishes the element as _control. A bad description or too little room at creation is thrown,
 * while trouble after that is raised as Failed. Unload detaches the handlers.
 */
#include "ads/BannerKinds.h"

#include "ads/PublisherAddresses.h"
#include "platform/net/HttpClient.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/system/Launcher.h"
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/controls/Image.h"

#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>

namespace ads {

using platform::data::xml::XmlElement;
using platform::xaml::Size;

Q_LOGGING_CATEGORY(lcKinds, "calvane.ads.banner")

namespace {

const QString kResource = QStringLiteral("Resource");

// A missing attribute throws with its name, but one that is present and empty passes, so callers
// that need content must check for it.
QString RequiredAttribute(const XmlElement& resource, const QString& name)
{
    if (!resource || !resource.HasAttribute(name))
        throw platform::ArgumentNullException(name);
    return resource.GetAttribute(name);
}

// A picture's address: only web addresses are fetched.
QUrl WebAddress(const QString& text)
{
    // Strict mode rejects malformed text instead of repairing it, so the address checked is the
    // address as written.
    const QUrl url(text, QUrl::StrictMode);
    if (!IsWebAddress(url))
        throw platform::ArgumentException(QStringLiteral("The banner picture's address is no web address: %1").arg(text.left(200)));
    return url;
}

// Tasks that run by themselves and let nothing escape.
void LaunchDetached(QUrl uri)
{
    // The address is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone before the launch completes.
    [](QUrl address) -> QCoro::Task<void> {
        try {
            auto launch = platform::system::Launcher::LaunchUriAsync(address);
            if (!co_await std::move(launch))
                qCDebug(lcKinds) << "nothing opened" << address.toString(QUrl::FullyEncoded);
        } catch (...) {
        }
    }(std::move(uri));
}

} // namespace

// Surrounding blanks are accepted, so " 300 " gives 300, but "300px", "12.5" and an empty value
// throw. Zero and negative numbers pass.
int IntegerAttribute(const XmlElement& resource, const QString& name)
{
    const QString text = RequiredAttribute(resource, name);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                      QStringLiteral("The banner attribute \"%1\" is no integer: \"%2\".").arg(name, text));
    return value;
}

// The limits are inclusive: a 300 by 50 banner fits a room of 300 by 50, but not one of 300 by 49.
bool IsSizeEnough(Size available, double width, double height)
{
    return available.Width >= width && available.Height >= height;
}

// Returns the elements in document order, which FirstResource and the tie-break in
// FindBannerInfoForGivenSize depend on. A banner without additional info yields an empty list, not
// an error.
std::vector<XmlElement> BannerBase::Resources() const
{
    std::vector<XmlElement> out;
    if (!_info.AdditionalInfo)
        return out;
    for (const auto& node : _info.AdditionalInfo.GetElementsByTagName(kResource))
        out.push_back(node.AsElement());
    return out;
}

XmlElement BannerBase::FirstResource() const
{
    const auto all = Resources();
    if (all.empty())
        throw platform::PlatformError(platform::hresult::E_Pointer,
                                      QStringLiteral("The %1 banner has no Resource.").arg(BannerTypeName(_info.Type)));
    return all.front();
}

// --- StaticPictureBanner ---

StaticPictureBanner::StaticPictureBanner(BannerInfo info) : BannerBase(std::move(info))
{
    _refreshCount = 1;
}

// Covers a banner that is dropped without Unload.
StaticPictureBanner::~StaticPictureBanner()
{
    if (_refreshTimer)
        _refreshTimer->Stop();
}

// Construction takes two steps because Build hands out weak_from_this, which is empty until a
// shared_ptr owns the object. Calling Build from the constructor would leave the handlers with
// dead pointers.
std::shared_ptr<StaticPictureBanner> StaticPictureBanner::Create(BannerInfo info, Size availableSize)
{
    auto banner = std::shared_ptr<StaticPictureBanner>(new StaticPictureBanner(std::move(info)));
    banner->Build(availableSize);
    return banner;
}

// Picks the widest resource that fits in both directions. With 728x90, 300x250 and 300x50 in a
// room of 320 by 100, the first fails on width and the second on height, so 300x50 is chosen. An
// empty element means nothing fits. All sizes are read before any is compared, so a width or
// height that is no integer fails the whole banner, even if another resource would fit.
XmlElement StaticPictureBanner::FindBannerInfoForGivenSize(Size size) const
{
    struct Candidate {
        XmlElement resource;
        int width, height;
    };
    std::vector<Candidate> candidates;
    try {
        for (const XmlElement& r : Resources())
            candidates.push_back({r, IntegerAttribute(r, QStringLiteral("width")), IntegerAttribute(r, QStringLiteral("height"))});
    } catch (const platform::PlatformError&) {
        throw FailedToLoadBannerException();
    }
    // The stable sort keeps document order among equal widths: if 300x250 and 300x50 both fit, the
    // one written first wins.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.width > b.width; });
    for (const Candidate& c : candidates)
        if (IsSizeEnough(size, c.width, c.height))
            return c.resource;
    return {};
}

void StaticPictureBanner::Build(Size availableSize)
{
    const XmlElement resource = FindBannerInfoForGivenSize(availableSize);
    if (!resource)
        throw InvalidBannerSizeException();
    _src = WebAddress(RequiredAttribute(resource, QStringLiteral("src")));
    // Both are optional here, unlike src; TapTarget chooses between them.
    _pfn = resource.GetAttribute(QStringLiteral("pfn"));
    _affiliateLink = resource.GetAttribute(QStringLiteral("affiliatelink"));
    const int width = IntegerAttribute(resource, QStringLiteral("width"));
    const int height = IntegerAttribute(resource, QStringLiteral("height"));

    _image = std::make_shared<platform::xaml::controls::Image>();
    _image->Stretch(platform::xaml::media::Stretch::Uniform);
    // The banner owns the image and the timer, and they hold these handlers, so strong pointers
    // would keep all of them alive forever.
    std::weak_ptr<StaticPictureBanner> weak = weak_from_this();
    _tapToken = _image->Tapped([weak](const platform::InspectablePtr&, platform::xaml::input::TappedRoutedEventArgs&) {
        if (auto self = weak.lock())
            self->ControlOnTapped();
    });
    _control = _image;
    ShowPicture(_src, width, height);

    _refreshTimer = std::make_shared<platform::xaml::DispatcherTimer>();
    _refreshTimer->Interval(std::chrono::duration_cast<platform::TimeSpan>(std::chrono::seconds(UpdateIntervalSeconds)));
    _tickToken = _refreshTimer->Tick([weak](const platform::InspectablePtr&, const platform::InspectablePtr&) {
        if (auto self = weak.lock())
            self->RefreshTimerOnTick();
    });
    _refreshTimer->Start();
}

// Gives the image its final size at once, so the layout is settled before the picture arrives,
// then starts the download and returns without waiting. The recorded size is the one requested,
// which lets UpdateSize compare against a picture still on its way.
void StaticPictureBanner::ShowPicture(const QUrl& src, double width, double height)
{
    _width = width;
    _height = height;
    _image->Width(width);
    _image->Height(height);
    // Marks earlier downloads as outdated. If a resize raises the number from 1 to 2 while picture
    // 1 is loading, that download finds 2 where it expects 1 and ends without showing anything or
    // raising Failed.
    const uint64_t generation = ++_pictureGeneration;
    // The picture comes over HTTP; a picture that cannot be fetched or read fails the banner, so
    // the rotation shows another one.
    [](std::weak_ptr<StaticPictureBanner> weak, QUrl address, uint64_t gen) -> QCoro::Task<void> {
        bool failed = false;
        try {
            QByteArray bytes;
            {
                platform::net::HttpClient client;
                client.Timeout(std::chrono::seconds(60));
                client.MaxResponseContentBufferSize(MaxPictureBytes);
                auto get = client.GetBufferAsync(address);
                bytes = co_await std::move(get);
            }
            // The banner is locked only after the wait, so a slow download does not keep a
            // discarded banner alive.
            auto self = weak.lock();
            if (!self || self->_unloaded || self->_pictureGeneration != gen)
                co_return;
            auto bitmap = std::make_shared<platform::xaml::media::imaging::BitmapImage>();
            auto set = bitmap->SetSourceAsync(platform::storage::InMemoryRandomAccessStream::Create(bytes));
            // Lets go of the banner while the picture is decoded. It may be unloaded, resized or
            // destroyed meanwhile, hence the second lock and the repeated checks.
            self.reset();
            co_await std::move(set);
            self = weak.lock();
            if (!self || self->_unloaded || self->_pictureGeneration != gen)
                co_return;
            // Data that decodes to no pixels counts as a failure, as a download error does.
            if (bitmap->PixelWidth() <= 0) {
                failed = true;
            } else {
                self->_image->Source(bitmap);
                self->_pictureShown = true;
            }
        } catch (...) {
            qCDebug(lcKinds) << "the banner picture" << address.toString() << "was not shown:"
                             << platform::MessageOf(std::current_exception());
            failed = true;
        }
        if (failed) {
            // Always from the event loop, never from inside the constructor or UpdateSize: the
            // rotation subscribes after the banner is built.
            QTimer::singleShot(0, [weak, gen] {
                // Checked once more because the banner may have been unloaded or given a new
                // picture between posting and running.
                if (auto self = weak.lock(); self && !self->_unloaded && self->_pictureGeneration == gen)
                    self->Failed.Raise();
            });
        }
    }(weak_from_this(), src, generation);
}

// Only tells the listeners that the interval has passed; the picture itself is not fetched again.
void StaticPictureBanner::RefreshTimerOnTick()
{
    Refreshed.Raise();
}

// An affiliate link takes precedence, and the store page built from _pfn is used only when that
// link is empty. A link that is no web address gives an empty URL and does not fall back to the
// store page.
QUrl StaticPictureBanner::TapTarget() const
{
    if (_affiliateLink.isEmpty())
        return QUrl(QStringLiteral("ms-windows-store:PDP?PFN=") + _pfn);
    const QUrl link(_affiliateLink, QUrl::StrictMode);
    if (IsWebAddress(link))
        return link;
    qCInfo(lcKinds) << "a banner link that is no web address is not opened:" << _affiliateLink.left(200);
    return {};
}

void StaticPictureBanner::ControlOnTapped()
{
    auto self = shared_from_this(); // the rotation replaces the banner while it is being tapped
    // Raised before the target is worked out, so a tap counts as a click even when nothing is
    // opened.
    Clicked.Raise();
    const QUrl target = TapTarget();
    if (!target.isEmpty())
        LaunchDetached(target);
}

// Chooses again for the new room but reloads only if the chosen size differs. Growing from 320 to
// 340 wide with 300x50 still the best fit leaves the picture untouched. No fitting resource, or an
// exception on the way, raises Failed.
void StaticPictureBanner::UpdateSize(Size availableSize)
{
    try {
        const XmlElement resource = FindBannerInfoForGivenSize(availableSize);
        if (!resource) {
            Failed.Raise();
            return;
        }
        const int width = IntegerAttribute(resource, QStringLiteral("width"));
        const int height = IntegerAttribute(resource, QStringLiteral("height"));
        if (width != _width || height != _height) {
            _src = WebAddress(RequiredAttribute(resource, QStringLiteral("src")));
            _pictureShown = false;
            ShowPicture(_src, width, height);
        }
    } catch (...) {
        Failed.Raise();
    }
}

void StaticPictureBanner::Unload()
{
    // Running downloads and a posted Failed check this flag, so an unloaded banner stays silent
    // even while someone still holds it.
    _unloaded = true;
    if (_refreshTimer) {
        _refreshTimer->Stop();
        _refreshTimer->Tick(_tickToken);
    }
    if (_image)
        _image->Tapped(_tapToken);
}

// --- AdDuplexBanner ---

Size AdDuplexBanner::GetAcceptableSize(Size available)
{
    // Only the width decides: 800 gives 768 by 128, 767 gives 300 by 50, and 299 gives zero by
    // zero, which callers recognise by the zero height.
    if (available.Width >= 768)
        return {768, 128};
    if (available.Width >= 300)
        return {300, 50};
    return {0, 0};
}

// Attributes and room are checked before the kit is made, so a rejected banner never creates one.
// The handlers hold a bare this, as no shared_ptr owns the object during construction; Unload
// therefore has to return each token.
AdDuplexBanner::AdDuplexBanner(BannerInfo info, Size availableSize, const kits::AdKits& kits) : BannerBase(std::move(info))
{
    const XmlElement resource = FirstResource();
    const QString appKey = RequiredAttribute(resource, QStringLiteral("AppKey"));
    const QString adUnitId = RequiredAttribute(resource, QStringLiteral("AdUnitId"));
    const Size size = GetAcceptableSize(availableSize);
    if (size.Height == 0)
        throw InvalidBannerSizeException();
    _kit = kits.MakeAdDuplex();
    _kit->AdUnitId(adUnitId);
    _kit->AppKey(appKey);
    _kit->Size(size.Width, size.Height);
    _click = _kit->AdClick([this] { Clicked.Raise(); });
    _loaded = _kit->AdLoaded([this] { Refreshed.Raise(); });
    _error = _kit->AdLoadingError([this](const QString& message) { ControlOnAdLoadingError(message); });
    // Being covered is deliberately not passed on as a signal.
    _covered = _kit->AdCovered([] {});
    _noAd = _kit->NoAd([this] { Failed.Raise(); });
    _control = _kit->Element();
}

// The text is compared exactly, so any other wording counts as a failure.
void AdDuplexBanner::ControlOnAdLoadingError(const QString& message)
{
    // Hidden for a moment (a popup over it) is no failure of the network.
    if (message != QLatin1String("Ad control is hidden by other control or invisible"))
        Failed.Raise();
}

void AdDuplexBanner::UpdateSize(Size availableSize)
{
    const Size size = GetAcceptableSize(availableSize);
    if (size.Height == 0) {
        Failed.Raise();
        return;
    }
    _kit->Size(size.Width, size.Height);
}

void AdDuplexBanner::Unload()
{
    _kit->AdClick(_click);
    _kit->AdLoaded(_loaded);
    _kit->AdLoadingError(_error);
    _kit->AdCovered(_covered);
    _kit->NoAd(_noAd);
}

// --- Smaato and PubCenter ---

void FixedSizeNetworkBanner::UpdateSize(Size availableSize)
{
    // The size is fixed by the description and is never scaled: 300 by 50 is applied again in a
    // room of 320 by 60, while 320 by 40 raises Failed.
    if (IsSizeEnough(availableSize))
        Kit().Size(_width, _height);
    else
        Failed.Raise();
}

SmaatoBanner::SmaatoBanner(BannerInfo info, Size availableSize, const kits::AdKits& kits) : FixedSizeNetworkBanner(std::move(info))
{
    const XmlElement resource = FirstResource();
    const int publisherId = IntegerAttribute(resource, QStringLiteral("ApplicationId"));
    const int adSpaceId = IntegerAttribute(resource, QStringLiteral("UnitId"));
    // Width and height are stored before the check below, which is passed only the room.
    _width = IntegerAttribute(resource, QStringLiteral("width"));
    _height = IntegerAttribute(resource, QStringLiteral("height"));
    if (!IsSizeEnough(availableSize))
        throw InvalidBannerSizeException();
    _kit = kits.MakeSmaato();
    _kit->PublisherId(publisherId);
    _kit->AdSpaceId(adSpaceId);
    _kit->AdInterval(AdIntervalMilliseconds);
    _kit->RequestedFormat(0);
    _kit->Size(_width, _height);
    // The handlers are attached before StartAds, so the first result cannot be missed.
    _error = _kit->AdError([this] { Failed.Raise(); });
    _newAd = _kit->NewAdAvailable([this] { ControlOnAdRefreshed(); });
    _click = _kit->AdClick([this] { Clicked.Raise(); });
    _kit->StartAds();
    _control = _kit->Element();
}

// A new-ad event can also carry an error, so the kit's status decides which signal goes out.
void SmaatoBanner::ControlOnAdRefreshed()
{
    if (_kit->Status() == QLatin1String("error"))
        Failed.Raise();
    else
        Refreshed.Raise();
}

void SmaatoBanner::Unload()
{
    // Fetching is stopped first, then the handlers are taken back.
    _kit->StopAds();
    _kit->AdError(_error);
    _kit->NewAdAvailable(_newAd);
    _kit->AdClick(_click);
}

PubCenterBanner::PubCenterBanner(BannerInfo info, Size availableSize, const kits::AdKits& kits) : FixedSizeNetworkBanner(std::move(info))
{
    const XmlElement resource = FirstResource();
    // The ids are kept as text here, whereas SmaatoBanner requires integers.
    const QString applicationId = RequiredAttribute(resource, QStringLiteral("ApplicationId"));
    const QString adUnitId = RequiredAttribute(resource, QStringLiteral("UnitId"));
    _width = IntegerAttribute(resource, QStringLiteral("width"));
    _height = IntegerAttribute(resource, QStringLiteral("height"));
    if (!IsSizeEnough(availableSize))
        throw InvalidBannerSizeException();
    _kit = kits.MakePubCenter();
    _kit->ApplicationId(applicationId);
    _kit->AdUnitId(adUnitId);
    // The kit renews its ads by itself; this class has no timer and just passes AdRefreshed on.
    _kit->IsAutoRefreshEnabled(true);
    _kit->Size(_width, _height);
    _error = _kit->ErrorOccurred([this] { Failed.Raise(); });
    _refreshed = _kit->AdRefreshed([this] { Refreshed.Raise(); });
    _engaged = _kit->IsEngagedChanged([this] { Clicked.Raise(); });
    _control = _kit->Element();
}

void PubCenterBanner::Unload()
{
    _kit->ErrorOccurred(_error);
    _kit->AdRefreshed(_refreshed);
    _kit->IsEngagedChanged(_engaged);
}

// --- BannerFactory ---

IBannerPtr BannerFactory::CreateBanner(const BannerInfo& info, Size size)
{
    // Kits set on the factory win over the current ones. They are looked up for each banner, so a
    // change applies from the next one.
    const kits::AdKits kits = _kits ? *_kits : kits::AdKits::Current();
    // An unhandled type gives null, while a description that cannot be used throws, so the caller
    // has to deal with both.
    switch (info.Type) {
    case BannerType::PubCenter: return std::make_shared<PubCenterBanner>(info, size, kits);
    case BannerType::AdDuplex: return std::make_shared<AdDuplexBanner>(info, size, kits);
    case BannerType::StaticPicture: return StaticPictureBanner::Create(info, size);
    case BannerType::Smaato: return std::make_shared<SmaatoBanner>(info, size, kits);
    default: return nullptr;
    }
}

} // namespace ads
