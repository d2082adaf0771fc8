// Video ads: the list (a real HTTP server on 127.0.0.1) chooses which ads are set up; playing
// waits for the ad that is ready, over scripted kits and over the product's, which have none.
#include "ads/VideoAds.h"
#include "support/AdsTestSupport.h"
#include "support/ScriptedKits.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ads;
using testsupport::Await;
using testsupport::LocalHttpServer;

namespace {

// The tests rely on the order and the gaps: Vungle stands second and has no UnitId, and PubCenter
// appears twice with different ids, which shows which of the two was taken.
const QString kBoth = QStringLiteral(R"(<Ads>
  <Banner type="Smaato" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="s" UnitId="s"/></AdditionalInfo></Banner>
  <Banner type="Vungle" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="vungle-app"/></AdditionalInfo></Banner>
  <Banner type="PubCenter" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="pc-app" UnitId="pc-unit"/></AdditionalInfo></Banner>
  <Banner type="PubCenter" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="second" UnitId="second"/></AdditionalInfo></Banner>
</Ads>)");

// Builds a manager over chosen kits and gathers what it reports through Analytics in two lists the
// tests compare. The callbacks write into the fixture, so managers are kept local to a test and
// are gone before it.
class VideoAdsTest : public adstest::DataRootTest {
protected:
    std::shared_ptr<VideoAdManager> Make(std::optional<kits::AdKits> k)
    {
        // Errors are kept as message text, events as "title/info", for example
        // "PlayAd/VungleVideo".
        analytics = std::make_shared<Analytics>([this](const ErrorEventArgs& e) { errors << platform::MessageOf(e.Ex()); },
                                                [this](const AnalyticsEventArgs& a) { events << a.Title() + QLatin1Char('/') + a.Info(); });
        return std::make_shared<VideoAdManager>(analytics, std::move(k));
    }
    std::shared_ptr<Analytics> analytics;
    // Shares its name with the namespace ads::kits. A name before :: is looked up without regard
    // to variables, so kits::AdKits still means the type while kits.Kits() means this member.
    adstest::ScriptedKits kits;
    QStringList errors, events;
};

} // namespace

// Follows one list from the server to the saved file and the kits, then parses the same text
// directly to check entries that set up no ad.
TEST_F(VideoAdsTest, ListReadsItsIdsAndSetsUpTheFirstOfEachKind)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kBoth.toUtf8()); });
    auto m = Make(kits.Kits());
    Await(m->LoadAsync(server.BaseUrl().toString() + QStringLiteral("/video.xml"), false));
    EXPECT_TRUE(m->IsAdInfoLoaded());
    EXPECT_TRUE(QFile::exists(LocalPath(QStringLiteral("VideoAd_banner.data"))));
    // One interstitial although the list has two PubCenter entries; the ids below show it is the
    // first of them.
    ASSERT_EQ(kits.interstitials.size(), 1u);
    EXPECT_EQ(m->PubCenter().ApplicationId, QStringLiteral("pc-app"));
    EXPECT_EQ(m->PubCenter().AdUnitId, QStringLiteral("pc-unit"));
    ASSERT_EQ(kits.vungle.size(), 1u);
    EXPECT_EQ(kits.vungle.front()->applicationId, QStringLiteral("vungle-app"));
    EXPECT_TRUE(errors.isEmpty());

    const auto list = VideoAdManager::ParseAdList(platform::data::xml::XmlDocument::Parse(kBoth));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].ApplicationId, QStringLiteral("s"));
    // An entry without a UnitId attribute is still listed, with an empty unit id.
    EXPECT_EQ(list[1].AdUnitId, QString());
    // The XML carries no ids: they are numbered from 1 by position, so index 3 has Id 4.
    EXPECT_EQ(list[3].Id, 4);
}

// Hands parsed lists straight to InitializeAd, without server or download. Each block has its own
// manager, so nothing set up in the first can satisfy the second.
TEST_F(VideoAdsTest, OnlyTheKindsInTheListAreSetUp)
{
    {
        auto m = Make(kits.Kits());
        m->InitializeAd(VideoAdManager::ParseAdList(platform::data::xml::XmlDocument::Parse(QStringLiteral(
            R"(<A><Banner type="Vungle" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="v"/></AdditionalInfo></Banner></A>)"))));
        EXPECT_TRUE(m->Vungle().IsInitialized());
        EXPECT_FALSE(m->PubCenter().IsInitialized());
    }
    {
        auto m = Make(kits.Kits());
        m->InitializeAd(VideoAdManager::ParseAdList(platform::data::xml::XmlDocument::Parse(QStringLiteral(
            R"(<A><Banner type="PubCenter" share="1" max_refresh_count="1"><AdditionalInfo><Resource ApplicationId="p" UnitId="u"/></AdditionalInfo></Banner></A>)"))));
        EXPECT_FALSE(m->Vungle().IsInitialized());
        EXPECT_TRUE(m->PubCenter().IsInitialized());
    }
}

// No LoadAsync comes first, so the play must end by itself and leave neither an event nor an
// error.
TEST_F(VideoAdsTest, PlayBeforeTheListIsLoadedDoesNothing)
{
    auto m = Make(kits.Kits());
    Await(m->PlayAdAsync(), 1000);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// Runs three plays on one manager and one interstitial, each closed by a different event, which
// also shows that an ended play leaves the ad usable for the next.
TEST_F(VideoAdsTest, InterstitialPlaysUntilCompletedCancelledOrFailed)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kBoth.toUtf8()); });
    auto m = Make(kits.Kits());
    Await(m->LoadAsync(server.BaseUrl().toString() + QStringLiteral("/video.xml"), false));
    auto ad = kits.interstitials.front();
    for (const char* ending : {"Canceled", "Completed", "Error"}) {
        events.clear();
        // Started rather than awaited, because the play cannot end until the test raises an event
        // below.
        auto play = testsupport::Start(m->PlayAdAsync());
        ASSERT_FALSE(ad->requests.empty());
        EXPECT_EQ(ad->requests.back(), QStringLiteral("pc-app/pc-unit"));
        ad->AdReady.Raise();
        // Both counts grow over the loop, so they must match in each round: 1 and 1 first, 3 and 3
        // last.
        EXPECT_EQ(ad->shows, static_cast<int>(ad->requests.size()));
        // The condition is never true, so this spins for the full time and gives a play that ends
        // too early the chance to show it.
        testsupport::SpinUntil([] { return false; }, 20);
        EXPECT_FALSE(play->done) << "waits for the ad's end";
        // Wrapped in QByteArray to compare text; == on two char pointers would compare addresses.
        if (QByteArray(ending) == "Canceled")
            ad->Cancelled.Raise();
        else if (QByteArray(ending) == "Completed")
            ad->Completed.Raise();
        else
            ad->ErrorOccurred.Raise(QStringLiteral("NoAdAvailable"));
        ASSERT_TRUE(testsupport::SpinUntil([&] { return play->done; }, 2000));
        // The third entry is the ending's own name. For the error it is "Error", without the
        // "NoAdAvailable" text.
        EXPECT_EQ(events, (QStringList{QStringLiteral("PlayAd/PubcenterVideo"), QStringLiteral("AdReady/PubcenterVideo"),
                                       QString::fromLatin1(ending) + QStringLiteral("/PubcenterVideo")}));
    }
    // A failed ad is reported as an event, so even the "Error" round adds nothing here.
    EXPECT_TRUE(errors.isEmpty());
}

// Covers the choice between the two kinds: Vungle while it is playable, the interstitial once it
// is not.
TEST_F(VideoAdsTest, ReadyVungleAdPlaysFirstAndWaitsForTheKit)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kBoth.toUtf8()); });
    auto m = Make(kits.Kits());
    Await(m->LoadAsync(server.BaseUrl().toString() + QStringLiteral("/video.xml"), false));
    auto vungle = kits.vungle.front();
    // Raised before the play starts, since readiness is what PlayAdAsync chooses by.
    vungle->OnAdPlayableChanged.Raise(true);
    EXPECT_TRUE(m->Vungle().AdReady);
    auto play = testsupport::Start(m->PlayAdAsync());
    EXPECT_EQ(vungle->plays, 1);
    EXPECT_TRUE(kits.interstitials.front()->requests.empty());
    testsupport::SpinUntil([] { return false; }, 20);
    EXPECT_FALSE(play->done);
    // Runs the callback that PlayAd stored, which is what lets the play complete.
    vungle->Finish();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return play->done; }, 2000));
    // The whole list is compared, so the end of a Vungle play adds no event of its own.
    EXPECT_EQ(events, (QStringList{QStringLiteral("AdPlayableChanged/VungleVideo"), QStringLiteral("PlayAd/VungleVideo")}));

    vungle->OnAdPlayableChanged.Raise(false); // no longer playable: the interstitial is asked
    auto next = testsupport::Start(m->PlayAdAsync());
    EXPECT_EQ(kits.interstitials.front()->requests.size(), 1u);
    // Cancelled arrives without AdReady before it, and the play must still end.
    kits.interstitials.front()->Cancelled.Raise();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return next->done; }, 2000));
}

// No event is raised by hand here, so the play has to finish through the error the product's kits
// cause.
TEST_F(VideoAdsTest, ProductKitsHaveNoAdAndThePlayEnds)
{
    auto m = Make(kits::AdKits::Product());
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kBoth.toUtf8()); });
    Await(m->LoadAsync(server.BaseUrl().toString() + QStringLiteral("/video.xml"), false));
    Await(m->PlayAdAsync(), 5000);
    // Checks only that this event is present, leaving other events and their order open.
    EXPECT_TRUE(events.contains(QStringLiteral("Error/PubcenterVideo")));
    EXPECT_TRUE(errors.isEmpty());
}

// Unlike a play before loading, which stays silent, a play after loading a list with no entries
// must leave exactly one error and still return.
TEST_F(VideoAdsTest, PlayWithNoInterstitialInTheListIsReported)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply("<A/>"); });
    auto m = Make(kits.Kits());
    Await(m->LoadAsync(server.BaseUrl().toString() + QStringLiteral("/video.xml"), false));
    Await(m->PlayAdAsync(), 1000);
    EXPECT_EQ(errors.size(), 1);
}
