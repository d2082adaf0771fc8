#pragma once
// The ad networks' controls as the banner kinds see them: what the kinds set on each control
// and the events they follow. The networks' own kits do not exist on this desktop; the product
// builds the controls from `AdKits::Product()`, whose controls report at once that no ad is
// available, so the rotation goes on to the publisher's own pictures. Tests install scripted
// controls through `AdKits`.
#include "platform/foundation/Event.h"

#include <QString>
#include <functional>
#include <memory>

namespace platform::xaml {
class FrameworkElement;
}

namespace ads::kits {

// The element the control shows; its size is what the kind sets.
class AdControlBase {
public:
    virtual ~AdControlBase() = default;
    virtual std::shared_ptr<platform::xaml::FrameworkElement> Element() = 0;
    virtual void Size(double width, double height) = 0;
    virtual double Width() const = 0;
    virtual double Height() const = 0;
};

// The AdDuplex banner control.
class AdDuplexAdControl : public AdControlBase {
public:
    virtual void AdUnitId(const QString& value) = 0;
    virtual void AppKey(const QString& value) = 0;
    platform::Event<> AdClick;
    platform::Event<> AdLoaded;
    platform::Event<const QString&> AdLoadingError; // the error's message
    platform::Event<> AdCovered;
    platform::Event<> NoAd;
};

// The Smaato ad viewer.
class SmaatoAdViewer : public AdControlBase {
public:
    virtual void PublisherId(int value) = 0;
    virtual void AdSpaceId(int value) = 0;
    virtual void AdInterval(int milliseconds) = 0;
    // 0: all formats, the kit's first format value.
    virtual void RequestedFormat(int value) = 0;
    virtual void StartAds() = 0;
    virtual void StopAds() = 0;
    // "error" after a failed refresh.
    virtual QString Status() const = 0;
    platform::Event<> AdError;
    platform::Event<> NewAdAvailable;
    platform::Event<> AdClick;
};

// The Microsoft Advertising ad control.
class PubCenterAdControl : public AdControlBase {
public:
    virtual void ApplicationId(const QString& value) = 0;
    virtual void AdUnitId(const QString& value) = 0;
    virtual void IsAutoRefreshEnabled(bool value) = 0;
    platform::Event<> ErrorOccurred;
    platform::Event<> AdRefreshed;
    platform::Event<> IsEngagedChanged;
};

// The Microsoft Advertising interstitial (video) ad.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    virtual void RequestAd(const QString& applicationId, const QString& adUnitId) = 0; // a video ad
    virtual void Show() = 0;
    platform::Event<const QString&> ErrorOccurred;
    platform::Event<> AdReady;
    platform::Event<> Cancelled;
    platform::Event<> Completed;
};

// The Vungle kit's ad object for one application id.
class VungleAd {
public:
    virtual ~VungleAd() = default;
    // Plays with the default ad configuration; `done` runs once the kit has finished.
    virtual void PlayAd(std::function<void()> done) = 0;
    platform::Event<bool> OnAdPlayableChanged; // the playable flag
};

// Where the banner kinds and the video ads get their controls.
struct AdKits {
    std::function<std::shared_ptr<AdDuplexAdControl>()> MakeAdDuplex;
    std::function<std::shared_ptr<SmaatoAdViewer>()> MakeSmaato;
    std::function<std::shared_ptr<PubCenterAdControl>()> MakePubCenter;
    std::function<std::shared_ptr<InterstitialAd>()> MakeInterstitial;
    std::function<std::shared_ptr<VungleAd>(const QString& applicationId)> MakeVungle;

    // The kits of this desktop: every control answers, from the event loop right after it was
    // set up, that there is no ad.
    static AdKits Product();
    // What the factories use unless given their own (Product() until replaced).
    static AdKits Current();
    // Replaces Current() (empty members fall back to the product's); answers the previous.
    static AdKits SetCurrentForTesting(AdKits kits);
};

} // namespace ads::kits
