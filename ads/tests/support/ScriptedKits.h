/*
 * Test doubles for the ad kits, built on demand by factories that also keep hold of what they
 * build. Code under test calls a factory from Kits() and gets a control, while the same object
 * stays in the matching vector for the test to inspect. Setters store their last value and calls
 * are counted or listed, so a test reads plain fields afterwards. Events come from the kit base
 * classes and are raised by the test. The factories write into the object that made them, so it
 * must outlive them.
 */
#pragma once
// Scripted ad-network controls: they record what the banner kinds set on them and let the test
// raise their events. `Install()` puts them behind AdKits::Current() while the object lives.
#include "ads/AdKits.h"
#include "platform/xaml/controls/Panel.h"

#include <memory>
#include <vector>

namespace adstest {

template <typename Base>
class ScriptedControl : public Base {
public:
    // The grid is made once with the control, so repeated Element() calls return the same object.
    ScriptedControl() : element(std::make_shared<platform::xaml::controls::Grid>()) {}
    std::shared_ptr<platform::xaml::FrameworkElement> Element() override { return element; }
    void Size(double w, double h) override
    {
        width = w;
        height = h;
        // Counts calls, not changes: setting the same size twice gives 2.
        ++sizeSets;
    }
    double Width() const override { return width; }
    double Height() const override { return height; }

    std::shared_ptr<platform::xaml::controls::Grid> element;
    double width = 0, height = 0;
    int sizeSets = 0;
};

class ScriptedAdDuplex : public ScriptedControl<ads::kits::AdDuplexAdControl> {
public:
    void AdUnitId(const QString& v) override { adUnitId = v; }
    void AppKey(const QString& v) override { appKey = v; }
    QString adUnitId, appKey;
};

class ScriptedSmaato : public ScriptedControl<ads::kits::SmaatoAdViewer> {
public:
    void PublisherId(int v) override { publisherId = v; }
    void AdSpaceId(int v) override { adSpaceId = v; }
    void AdInterval(int v) override { interval = v; }
    void RequestedFormat(int v) override { format = v; }
    void StartAds() override { running = true; }
    void StopAds() override { running = false; }
    QString Status() const override { return status; }
    // Starting at -1 lets a test tell a setter that was not called from one given 0.
    int publisherId = -1, adSpaceId = -1, interval = -1, format = -1;
    bool running = false;
    QString status;
};

class ScriptedPubCenter : public ScriptedControl<ads::kits::PubCenterAdControl> {
public:
    void ApplicationId(const QString& v) override { applicationId = v; }
    void AdUnitId(const QString& v) override { adUnitId = v; }
    void IsAutoRefreshEnabled(bool v) override { autoRefresh = v; }
    QString applicationId, adUnitId;
    bool autoRefresh = false;
};

class ScriptedInterstitial : public ads::kits::InterstitialAd {
public:
    void RequestAd(const QString& a, const QString& u) override
    {
        // Both arguments go into one string, so "pc-app" and "pc-unit" are recorded as
        // "pc-app/pc-unit".
        requests.push_back(a + QLatin1Char('/') + u);
    }
    void Show() override { ++shows; }
    std::vector<QString> requests;
    int shows = 0;
};

class ScriptedVungle : public ads::kits::VungleAd {
public:
    explicit ScriptedVungle(QString id) : applicationId(std::move(id)) {}
    void PlayAd(std::function<void()> done) override
    {
        ++plays;
        // Nothing ends the play here; the callback waits for Finish(). A second PlayAd before that
        // replaces the first callback, which is then not called.
        pending = std::move(done);
    }
    void Finish()
    {
        // The callback is taken out before it runs, so it may start another play without its new
        // callback being lost, and a second Finish() does nothing.
        if (auto d = std::exchange(pending, {}))
            d();
    }
    QString applicationId;
    int plays = 0;
    std::function<void()> pending;
};

// Every control made through the scripted kits, newest last.
struct ScriptedKits {
    std::vector<std::shared_ptr<ScriptedAdDuplex>> adDuplex;
    std::vector<std::shared_ptr<ScriptedSmaato>> smaato;
    std::vector<std::shared_ptr<ScriptedPubCenter>> pubCenter;
    std::vector<std::shared_ptr<ScriptedInterstitial>> interstitials;
    std::vector<std::shared_ptr<ScriptedVungle>> vungle;

    // Each factory captures this, so the returned kits are usable only while this object stays
    // alive at the same address.
    ads::kits::AdKits Kits()
    {
        ads::kits::AdKits k;
        // emplace_back returns a reference to the new element and the lambda returns a copy of
        // that pointer, so vector and caller share one control.
        k.MakeAdDuplex = [this] { return adDuplex.emplace_back(std::make_shared<ScriptedAdDuplex>()); };
        k.MakeSmaato = [this] { return smaato.emplace_back(std::make_shared<ScriptedSmaato>()); };
        k.MakePubCenter = [this] { return pubCenter.emplace_back(std::make_shared<ScriptedPubCenter>()); };
        k.MakeInterstitial = [this] { return interstitials.emplace_back(std::make_shared<ScriptedInterstitial>()); };
        k.MakeVungle = [this](const QString& id) { return vungle.emplace_back(std::make_shared<ScriptedVungle>(id)); };
        return k;
    }
};

// Installs scripted kits as AdKits::Current() while it lives.
class InstalledKits : public ScriptedKits {
public:
    // The base class, with its vectors, is built before Kits() captures it. The kits that were
    // current are kept for the destructor.
    InstalledKits() : _previous(ads::kits::AdKits::SetCurrentForTesting(Kits())) {}
    // Runs before the base's vectors are destroyed, so the factories pointing at them are replaced
    // first. Nested installs must end in reverse order to restore the right kits.
    ~InstalledKits() { ads::kits::AdKits::SetCurrentForTesting(std::move(_previous)); }

private:
    ads::kits::AdKits _previous;
};

} // namespace adstest
