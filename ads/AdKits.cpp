/*
 * Provides the factories that build ad controls, with controls that carry no ad as the default.
 * Setting up one of the banner or interstitial controls queues a report through Later, so its
 * owner hears of the missing ad from the event loop; the Vungle object calls back directly
 * instead. Current() lays the installed factories over the product's, and SetCurrentForTesting
 * swaps the installed set under the same mutex.
 */
#include "ads/AdKits.h"

#include "platform/xaml/controls/Panel.h"

#include <QTimer>
#include <mutex>

namespace ads::kits {


namespace {

// Runs `report` on the event loop unless the control is gone by then.
template <typename T>
void Later(const std::shared_ptr<T>& control, std::function<void(T&)> report)
{
    // The weak pointer keeps a pending report from prolonging the control's life. The zero delay
    // runs the report after control returns to the event loop, so a caller may still attach
    // handlers after the call that queued it.
    std::weak_ptr<T> weak = control;
    QTimer::singleShot(0, [weak, report] {
        if (auto c = weak.lock())
            report(*c);
    });
}

// An empty element of the size set, as the network's control would stand before its ad.
template <typename Base>
class Placeholder : public Base {
public:
    Placeholder() : _element(std::make_shared<platform::xaml::controls::Grid>()) {}
    std::shared_ptr<platform::xaml::FrameworkElement> Element() override { return _element; }
    void Size(double width, double height) override
    {
        _element->Width(width);
        _element->Height(height);
    }
    double Width() const override { return _element->Width(); }
    double Height() const override { return _element->Height(); }

private:
    std::shared_ptr<platform::xaml::controls::Grid> _element;
};

class NoAdDuplex : public Placeholder<AdDuplexAdControl>, public std::enable_shared_from_this<NoAdDuplex> {
public:
    void AdUnitId(const QString&) override {}
    // The app key triggers the answer and the unit id is ignored. shared_from_this needs a control
    // already held by a shared_ptr, as Product() makes it.
    void AppKey(const QString&) override { Later<NoAdDuplex>(shared_from_this(), [](NoAdDuplex& c) { c.NoAd.Raise(); }); }
};

class NoSmaato : public Placeholder<SmaatoAdViewer>, public std::enable_shared_from_this<NoSmaato> {
public:
    void PublisherId(int) override {}
    void AdSpaceId(int) override {}
    void AdInterval(int) override {}
    void RequestedFormat(int) override {}
    void StartAds() override
    {
        _running = true;
        // The flag is read when the report runs, not when it is queued, so StopAds() before then
        // silences it.
        Later<NoSmaato>(shared_from_this(), [](NoSmaato& c) {
            if (c._running)
                c.AdError.Raise();
        });
    }
    void StopAds() override { _running = false; }
    QString Status() const override { return QStringLiteral("error"); }

private:
    bool _running = false;
};

class NoPubCenter : public Placeholder<PubCenterAdControl>, public std::enable_shared_from_this<NoPubCenter> {
public:
    void ApplicationId(const QString&) override {}
    void AdUnitId(const QString&) override { Later<NoPubCenter>(shared_from_this(), [](NoPubCenter& c) { c.ErrorOccurred.Raise(); }); }
    void IsAutoRefreshEnabled(bool) override {}
};

class NoInterstitial : public InterstitialAd, public std::enable_shared_from_this<NoInterstitial> {
public:
    void RequestAd(const QString&, const QString&) override
    {
        Later<NoInterstitial>(shared_from_this(), [](NoInterstitial& c) { c.ErrorOccurred.Raise(QStringLiteral("NoAdAvailable")); });
    }
    void Show() override {}
};

class NoVungle : public VungleAd {
public:
    void PlayAd(std::function<void()> done) override
    {
        // Runs before PlayAd returns, so the caller must be ready for it by then. Calling an empty
        // std::function would throw, hence the check.
        if (done)
            done();
    }
};

std::mutex& KitsMutex()
{
    static std::mutex m;
    return m;
}

AdKits& Installed()
{
    static AdKits kits;
    return kits;
}

} // namespace

AdKits AdKits::Product()
{
    AdKits k;
    k.MakeAdDuplex = [] { return std::make_shared<NoAdDuplex>(); };
    k.MakeSmaato = [] { return std::make_shared<NoSmaato>(); };
    k.MakePubCenter = [] { return std::make_shared<NoPubCenter>(); };
    k.MakeInterstitial = [] { return std::make_shared<NoInterstitial>(); };
    k.MakeVungle = [](const QString&) { return std::make_shared<NoVungle>(); };
    return k;
}

AdKits AdKits::Current()
{
    AdKits product = Product();
    std::lock_guard lock(KitsMutex());
    const AdKits& in = Installed();
    // If a test installs just MakeSmaato, the other four factories stay the product's. The result
    // is a copy, so callers run the factories without holding the mutex.
    if (in.MakeAdDuplex)
        product.MakeAdDuplex = in.MakeAdDuplex;
    if (in.MakeSmaato)
        product.MakeSmaato = in.MakeSmaato;
    if (in.MakePubCenter)
        product.MakePubCenter = in.MakePubCenter;
    if (in.MakeInterstitial)
        product.MakeInterstitial = in.MakeInterstitial;
    if (in.MakeVungle)
        product.MakeVungle = in.MakeVungle;
    return product;
}

AdKits AdKits::SetCurrentForTesting(AdKits kits)
{
    std::lock_guard lock(KitsMutex());
    // This is the raw installed set, without the product's fallbacks, so passing it back restores
    // the earlier state.
    return std::exchange(Installed(), std::move(kits));
}

} // namespace ads::kits
