#pragma once
// The kinds of banner the rotation shows: the publisher's own picture with a store or web link,
// and the banners of three ad networks around their controls (ads/AdKits.h). Each is built for
// the room it is offered and throws InvalidBannerSizeException when it cannot fit it.
#include "ads/AdKits.h"
#include "ads/BannerTypes.h"

#include <QUrl>
#include <memory>

namespace platform::xaml {
class DispatcherTimer;
namespace controls {
class Image;
}
} // namespace platform::xaml

namespace ads {

// The banner's common state: info, refresh count, element.
class BannerBase : public IBanner {
public:
    int RefreshCount() const override { return _refreshCount; }
    void RefreshCount(int value) override { _refreshCount = value; }
    const BannerInfo& Info() const override { return _info; }
    void Info(BannerInfo value) override { _info = std::move(value); }
    std::shared_ptr<platform::xaml::FrameworkElement> Control() const override { return _control; }
    void Control(std::shared_ptr<platform::xaml::FrameworkElement> control) { _control = std::move(control); }

protected:
    explicit BannerBase(BannerInfo info) : _info(std::move(info)) {}
    // The "Resource" elements under the entry's AdditionalInfo, in document order.
    std::vector<platform::data::xml::XmlElement> Resources() const;
    // The first of them; a missing one fails as the platform would.
    platform::data::xml::XmlElement FirstResource() const;

    BannerInfo _info;
    int _refreshCount = 0;
    std::shared_ptr<platform::xaml::FrameworkElement> _control;
};

// A "width" or "height" (or other integer attribute) of a Resource; a missing or non-integer
// value fails.
int IntegerAttribute(const platform::data::xml::XmlElement& resource, const QString& name);
// Room enough: available width >= width and available height >= height.
bool IsSizeEnough(platform::xaml::Size available, double width, double height);

class StaticPictureBanner : public BannerBase, public std::enable_shared_from_this<StaticPictureBanner> {
public:
    static std::shared_ptr<StaticPictureBanner> Create(BannerInfo info, platform::xaml::Size availableSize);
    ~StaticPictureBanner() override;

    static constexpr int UpdateIntervalSeconds = 30;
    // Pictures larger than this are refused (a banner is a few kilobytes).
    static constexpr qint64 MaxPictureBytes = 4 * 1024 * 1024;

    // The Resource of the widest picture that fits, or none; a width or height that is no
    // integer throws FailedToLoadBannerException.
    platform::data::xml::XmlElement FindBannerInfoForGivenSize(platform::xaml::Size size) const;

    void UpdateSize(platform::xaml::Size availableSize) override;
    void Unload() override;

    // What a tap opens: the affiliate link when there is one, else the store page of the
    // package. Only web addresses and the store's own are opened; anything else is refused
    // (answered empty) and logged.
    QUrl TapTarget() const;
    std::shared_ptr<platform::xaml::controls::Image> ImageElement() const { return _image; }
    const QUrl& PictureAddress() const { return _src; }
    // True once the picture arrived and was decoded.
    bool IsPictureShown() const { return _pictureShown; }
    // The tap, as the image raises it.
    void ControlOnTapped();
    void RefreshTimerOnTick();

private:
    explicit StaticPictureBanner(BannerInfo info);
    void Build(platform::xaml::Size availableSize);
    void ShowPicture(const QUrl& src, double width, double height);

    QString _pfn;
    QString _affiliateLink;
    QUrl _src;
    double _width = 0, _height = 0;
    std::shared_ptr<platform::xaml::DispatcherTimer> _refreshTimer;
    std::shared_ptr<platform::xaml::controls::Image> _image;
    platform::EventToken _tickToken, _tapToken;
    uint64_t _pictureGeneration = 0;
    bool _pictureShown = false;
    bool _unloaded = false;
};

class AdDuplexBanner : public BannerBase {
public:
    AdDuplexBanner(BannerInfo info, platform::xaml::Size availableSize, const kits::AdKits& kits);
    // 768 x 128 from 768 wide, 300 x 50 from 300 wide, else 0 x 0; the height is not looked at.
    static platform::xaml::Size GetAcceptableSize(platform::xaml::Size available);
    void ControlOnAdLoadingError(const QString& message);
    void UpdateSize(platform::xaml::Size availableSize) override;
    void Unload() override;
    const std::shared_ptr<kits::AdDuplexAdControl>& Kit() const { return _kit; }

private:
    std::shared_ptr<kits::AdDuplexAdControl> _kit;
    platform::EventToken _click, _loaded, _error, _covered, _noAd;
};

// The two network banners of a fixed size from their Resource.
class FixedSizeNetworkBanner : public BannerBase {
public:
    bool IsSizeEnough(platform::xaml::Size size) const { return ads::IsSizeEnough(size, _width, _height); }
    void UpdateSize(platform::xaml::Size availableSize) override;

protected:
    using BannerBase::BannerBase;
    virtual kits::AdControlBase& Kit() = 0;
    double _width = 0, _height = 0;
};

class SmaatoBanner : public FixedSizeNetworkBanner {
public:
    SmaatoBanner(BannerInfo info, platform::xaml::Size availableSize, const kits::AdKits& kits);
    void ControlOnAdRefreshed();
    void Unload() override;
    const std::shared_ptr<kits::SmaatoAdViewer>& Viewer() const { return _kit; }
    static constexpr int AdIntervalMilliseconds = 10000;

protected:
    kits::AdControlBase& Kit() override { return *_kit; }

private:
    std::shared_ptr<kits::SmaatoAdViewer> _kit;
    platform::EventToken _error, _newAd, _click;
};

class PubCenterBanner : public FixedSizeNetworkBanner {
public:
    PubCenterBanner(BannerInfo info, platform::xaml::Size availableSize, const kits::AdKits& kits);
    void Unload() override;
    const std::shared_ptr<kits::PubCenterAdControl>& AdControl() const { return _kit; }

protected:
    kits::AdControlBase& Kit() override { return *_kit; }

private:
    std::shared_ptr<kits::PubCenterAdControl> _kit;
    platform::EventToken _error, _refreshed, _engaged;
};

class BannerFactory : public IBannerFactory {
public:
    // The kits of `AdKits::Current()` at the time of each banner.
    BannerFactory() = default;
    explicit BannerFactory(kits::AdKits kits) : _kits(std::move(kits)) {}
    IBannerPtr CreateBanner(const BannerInfo& info, platform::xaml::Size size) override;

private:
    std::optional<kits::AdKits> _kits;
};

} // namespace ads
