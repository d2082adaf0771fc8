// The banner rotation: loading the list when due (a real HTTP server on 127.0.0.1), the cache
// and the single forced retry, weighted choice, exclusion, rotation on refresh count, failure
// and click, and the wait after a rotation that could show nothing.
#include "ads/BannerManager.h"
#include "platform/net/HttpClient.h"
#include "platform/xaml/UiClock.h"
#include "support/AdsTestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QFile>
#include <gtest/gtest.h>
#include <climits>
#include <map>

using namespace ads;
using adstest::Entry;
using adstest::ScriptedFactory;
using platform::data::xml::XmlDocument;
using testsupport::Await;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// With shares of 5 and 3 either entry can be drawn, so the tests using this list check how many
// entries were read or whether a banner exists, not which one it is.
const QByteArray kTwoEntries = R"(<Banners>
  <Banner type="StaticPicture" share="5" max_refresh_count="2"/>
  <Banner type="AdDuplex" share="3" max_refresh_count="1"/>
</Banners>)";

// A downloader whose answers the test scripts.
class ScriptedDownloader : public IXMLDocumentDownloader {
public:
    // Answers IsNeedToUpdate(). It starts as true, so a load tries the download unless the test
    // changes it.
    bool due = true;
    // A test must set this and `local` before a load can reach them, because calling an empty
    // std::function throws std::bad_function_call.
    std::function<XmlDocument()> download;
    std::function<XmlDocument()> local;
    // The counters go up before the scripted answer runs, so an attempt that throws is counted
    // too.
    int downloads = 0, saves = 0, localReads = 0;

    QCoro::Task<XmlDocument> GetXMLDocumentAsync(QString) override
    {
        ++downloads;
        // An exception from the script is kept in the task and thrown again where the task is
        // awaited, just as a failed download would arrive.
        co_return download();
    }
    QCoro::Task<void> SaveLocalXMLDocumentAsync(XmlDocument) override
    {
        ++saves;
        // The document is dropped, so a save does not change what `local` returns later. The
        // co_return is also what makes this function a coroutine.
        co_return;
    }
    QCoro::Task<XmlDocument> GetLocalXMLDocumentAsync() override
    {
        ++localReads;
        co_return local();
    }
    bool IsNeedToUpdate() override { return due; }
};

// Has a return type just so that it can be assigned to `download`; it always throws.
XmlDocument Offline()
{
    throw NetworkException(platform::net::httperror::NameNotResolved, QStringLiteral("no name"));
}
// Uses the code that the banner list tests expect from the real downloader when its cache file is
// missing.
XmlDocument NoCache()
{
    throw platform::PlatformError(platform::hresult::FileNotFound, QStringLiteral("no cache"));
}

class ManagerTest : public adstest::DataRootTest {
protected:
    // Builds a manager whose callbacks record into the fixture. A second call replaces `factory`,
    // but the lists of shown banners, errors and analytics go on growing, so in a test with two
    // managers factory->made counts the newer one's banners while the lists hold both. The
    // callbacks capture `this`, so a manager must not call them after the fixture is gone.
    std::shared_ptr<BannerManager> Make(int betweenUpdates = 86400)
    {
        factory = std::make_shared<ScriptedFactory>();
        auto m = std::make_shared<BannerManager>(
            factory, [this](const IBannerPtr& b) { shown.push_back(b); }, [this](const IBannerPtr& b) { removed.push_back(b); },
            [this](const ErrorEventArgs& e) { errors.push_back(platform::MessageOf(e.Ex())); },
            [this](const AnalyticsEventArgs& a) { analytics.push_back(a.Title() + QLatin1Char('/') + a.Info()); }, betweenUpdates);
        // A fixed seed makes the draws repeatable, so the checks on proportions do not vary from
        // run to run.
        m->SeedForTesting(42);
        return m;
    }
    // Starts the rotation over `list` without a download.
    void Run(const std::shared_ptr<BannerManager>& m, std::vector<BannerInfo> list)
    {
        m->SetInfoListForTesting(std::move(list));
        m->IsRunning = true;
        // Entry ids start at 1, so 0 excludes none of them.
        m->LoadBanner(0);
    }
    // Gives null when no banner is shown. Many callers dereference the result directly, so they
    // must know that a banner is there.
    std::shared_ptr<adstest::ScriptedBanner> Current(const std::shared_ptr<BannerManager>& m)
    {
        return std::dynamic_pointer_cast<adstest::ScriptedBanner>(m->Banner());
    }

    // Replaced by each Make(), so a test sets `refuse` after that call.
    std::shared_ptr<ScriptedFactory> factory;
    std::vector<IBannerPtr> shown, removed;
    QStringList errors, analytics;
};

} // namespace

TEST_F(ManagerTest, DownloadsWhenDueAndNotBeforeThenServesTheCache)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kTwoEntries); });
    const QString url = server.BaseUrl().toString() + QStringLiteral("/Quillet/banner/BannersW10.xml");
    auto m = Make();
    Await(m->LoadAsync(url, false));
    EXPECT_EQ(server.Targets().size(), 1);
    EXPECT_EQ(m->InfoList().size(), 2u);
    ASSERT_TRUE(m->Banner());
    EXPECT_TRUE(QFile::exists(LocalPath(QStringLiteral("BannerControl_banner.data"))));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // Loaded again within the day: the cache serves and the server is not asked.
    auto again = Make();
    // A new manager starts without a list, so its two entries must come from the file that the
    // first manager saved.
    Await(again->LoadAsync(url, false));
    EXPECT_EQ(server.Targets().size(), 1);
    EXPECT_EQ(again->InfoList().size(), 2u);

    // A forced load asks whatever the cache's age.
    Await(again->LoadAsync(url, true));
    EXPECT_EQ(server.Targets().size(), 2);
}

TEST_F(ManagerTest, OfflineUsesTheCacheSilently)
{
    auto m = Make();
    auto dl = std::make_shared<ScriptedDownloader>();
    // `due` is still true, so the load tries the network first and turns to the cache after this
    // failure.
    dl->download = Offline;
    dl->local = [] { return XmlDocument::Parse(QString::fromUtf8(kTwoEntries)); };
    m->SetDownloaderForTesting(dl);
    // The address is not contacted, because the scripted downloader ignores it.
    Await(m->LoadAsync(QStringLiteral("http://x/l.xml"), false));
    EXPECT_EQ(dl->downloads, 1);
    EXPECT_EQ(dl->localReads, 1);
    EXPECT_EQ(m->InfoList().size(), 2u);
    EXPECT_TRUE(m->Banner());
    // Being offline with a usable cache is not reported, unlike the status error in the next test.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ManagerTest, StatusErrorIsReportedAndTheCacheServes)
{
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply("", 404); });
    const QString url = server.BaseUrl().toString() + QStringLiteral("/l.xml");
    {
        // A cache from an earlier day.
        XMLDocumentDownloader seed(86400, QStringLiteral("BannerControl"));
        Await(seed.SaveToFileAsync(QString::fromUtf8(kTwoEntries)));
        // SaveToFileAsync has just stamped the present time. Moving the stamp back two days, past
        // the period of one day, makes the list due, so that the server is asked and can answer
        // 404.
        seed.Settings().LastSaveTime(QDateTime::currentDateTime().addDays(-2));
    }
    auto m = Make();
    Await(m->LoadAsync(url, false));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front(), QStringLiteral("GetXMLDocumentAsync response status code: NotFound"));
    EXPECT_EQ(m->InfoList().size(), 2u);
    EXPECT_TRUE(m->Banner());
}

TEST_F(ManagerTest, NoCacheAndNoNetworkStartsExactlyOneForcedLoad)
{
    auto m = Make();
    auto dl = std::make_shared<ScriptedDownloader>();
    dl->due = false; // the forced load downloads regardless of the age
    dl->download = Offline;
    dl->local = NoCache;
    m->SetDownloaderForTesting(dl);
    // The first load is not due, so it reads the cache and fails, which is local read 1. The
    // forced load then downloads once, fails, and reads the cache again, which is read 2. There
    // the chain must end.
    m->Load(QStringLiteral("http://x/l.xml"), false);
    testsupport::SpinUntil([&] { return dl->localReads >= 2; }, 2000);
    // The condition is never true, so this waits out its 200 milliseconds and gives an unwanted
    // further retry time to show in the counters.
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(dl->downloads, 1);
    EXPECT_EQ(dl->localReads, 2);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(m->Banner());
}

TEST_F(ManagerTest, RefusedConnectionEndsTheLoadWithOneReportedRetry)
{
    QString url;
    {
        // Gives a port on which nothing listens once the block ends, so the connection is refused.
        LocalHttpServer gone([](const QByteArray&) { return adstest::XmlReply(kTwoEntries); });
        url = gone.BaseUrl().toString() + QStringLiteral("/l.xml");
    }
    auto m = Make();
    m->Load(url, false);
    // Load does not hand back a task to await, so the test polls for the result. Two errors are
    // expected, one for the load and one for its forced retry; a name that cannot be resolved, as
    // in the test above, stays silent instead.
    testsupport::SpinUntil([&] { return errors.size() >= 2; }, 5000);
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m->Banner());
}

TEST_F(ManagerTest, DamagedListIsReportedAndRetriedOnce)
{
    int served = 0;
    LocalHttpServer server([&](const QByteArray&) {
        ++served;
        // The XML is well-formed and the reply succeeds. The failure comes later, when the share
        // "lots" is read as an integer.
        return adstest::XmlReply(R"(<B><Banner type="PubCenter" share="lots" max_refresh_count="1"/></B>)");
    });
    auto m = Make();
    m->Load(server.BaseUrl().toString() + QStringLiteral("/l.xml"), false);
    testsupport::SpinUntil([&] { return errors.size() >= 2; }, 5000);
    testsupport::SpinUntil([] { return false; }, 200);
    // Two requests show that the retry downloads the list again.
    EXPECT_EQ(served, 2);
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(ManagerTest, WeightedChoiceFollowsTheShares)
{
    auto m = Make();
    // The shares add up to 1 + 2 + 7 + 0 = 10, so the expected proportions are 0.1, 0.2, 0.7 and
    // 0.
    m->SetInfoListForTesting({Entry(1, BannerType::PubCenter, 1), Entry(2, BannerType::AdDuplex, 2), Entry(3, BannerType::Smaato, 7),
                              Entry(4, BannerType::StaticPicture, 0)});
    std::map<int, int> counts;
    const int draws = 100000;
    for (int i = 0; i < draws; ++i)
        ++counts[m->SelectBanner(0)->Id];
    // With 100000 draws the standard deviation of these proportions is at most about 0.0015, so a
    // tolerance of 0.01 leaves a wide margin and still catches a wrong weight.
    EXPECT_NEAR(counts[1] / double(draws), 0.1, 0.01);
    EXPECT_NEAR(counts[2] / double(draws), 0.2, 0.01);
    EXPECT_NEAR(counts[3] / double(draws), 0.7, 0.01);
    EXPECT_EQ(counts[4], 0) << "a share of 0 is never chosen";

    // The excluded entry is never chosen; the others keep their proportion.
    counts.clear();
    for (int i = 0; i < draws; ++i)
        ++counts[m->SelectBanner(3)->Id];
    EXPECT_EQ(counts[3], 0);
    // Without entry 3 the total is 1 + 2 = 3, so entry 1 takes a third of the draws.
    EXPECT_NEAR(counts[1] / double(draws), 1.0 / 3, 0.01);
}

TEST_F(ManagerTest, SharesSumInSixtyFourBits)
{
    auto m = Make();
    // Three shares of 2147483647 add up to 6442450941. In 32 bits that would wrap to 2147483645,
    // less than a single share, and the draws could not come out in thirds.
    m->SetInfoListForTesting({Entry(1, BannerType::PubCenter, INT_MAX), Entry(2, BannerType::AdDuplex, INT_MAX),
                              Entry(3, BannerType::Smaato, INT_MAX)});
    std::map<int, int> counts;
    for (int i = 0; i < 30000; ++i)
        ++counts[m->SelectBanner(0)->Id];
    for (int id : {1, 2, 3})
        EXPECT_NEAR(counts[id] / 30000.0, 1.0 / 3, 0.02) << id;
}

TEST_F(ManagerTest, NegativeTotalIsAReportedFailureAndZeroChoosesNone)
{
    auto m = Make();
    // The total is 3 - 5 = -2, which throws. A total of exactly 0, tried next, returns null
    // instead, so callers have to handle both outcomes.
    m->SetInfoListForTesting({Entry(1, BannerType::PubCenter, 3), Entry(2, BannerType::AdDuplex, -5)});
    EXPECT_THROW(m->SelectBanner(0), platform::PlatformError);
    m->SetInfoListForTesting({Entry(1, BannerType::PubCenter, 0), Entry(2, BannerType::AdDuplex, 0)});
    EXPECT_FALSE(m->SelectBanner(0));
    // With one entry, excluding it falls back to it in the rotation step.
    Run(m, {Entry(1, BannerType::PubCenter, 0), Entry(2, BannerType::AdDuplex, 4)});
    ASSERT_TRUE(m->Banner());
    // Entry 1 has a share of 0, so entry 2 is the one possible choice whatever the seed.
    EXPECT_EQ(m->Banner()->Info().Id, 2);
}

TEST_F(ManagerTest, AllSharesZeroShowsNothingAndReportsOncePerEntry)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::PubCenter, 0), Entry(2, BannerType::AdDuplex, 0), Entry(3, BannerType::Smaato, 0)});
    EXPECT_FALSE(m->Banner());
    // No choice is possible, so there is one report for each of the three entries. The rotation
    // then stops trying, where it could otherwise loop without end.
    EXPECT_EQ(errors.size(), 3);
    EXPECT_TRUE(factory->made.empty());
}

TEST_F(ManagerTest, OneEntryShowsAFreshBannerAfterFailureClickAndRefreshLimit)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::PubCenter, 1, 0)});
    ASSERT_EQ(factory->made.size(), 1u);
    // Holding the pointer keeps the replaced banner alive, so that its unloaded flag can still be
    // read.
    auto first = Current(m);
    first->Refreshed.Raise(); // refreshed once (count 1 > 0): replaced
    ASSERT_EQ(factory->made.size(), 2u);
    EXPECT_TRUE(first->unloaded);
    // There is no other entry to turn to, so the replacement must come from the same entry that
    // was just clicked.
    Current(m)->Clicked.Raise();
    ASSERT_EQ(factory->made.size(), 3u);

    auto again = Make();
    // With a limit of 5, the single refresh in each pass cannot replace the banner, so the
    // replacement is due to the failure.
    Run(again, {Entry(1, BannerType::PubCenter, 1, 5)});
    for (int i = 0; i < 3; ++i) {
        auto b = Current(again);
        b->Refreshed.Raise(); // it showed an ad, then failed: a fresh banner at once
        b->Failed.Raise();
        EXPECT_TRUE(b->unloaded);
        ASSERT_TRUE(again->Banner());
        EXPECT_NE(Current(again), b);
    }
    // One banner at the start and three replacements make 4. The three banners of the first
    // manager belong to the earlier factory and are not counted.
    EXPECT_EQ(factory->made.size(), 4u);
    // The analytics list is shared by both managers, so its front entry comes from the first one.
    EXPECT_EQ(analytics.front(), QStringLiteral("TryLoad/PubCenter"));
    EXPECT_TRUE(analytics.contains(QStringLiteral("Clicked/PubCenter")));
    EXPECT_TRUE(analytics.contains(QStringLiteral("Failed/PubCenter")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ManagerTest, ReplacedAfterMoreRefreshesThanTheEntryAllows)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::PubCenter, 1, 2), Entry(2, BannerType::AdDuplex, 1, 2)});
    auto banner = Current(m);
    // The shares are equal, so either entry may come first; the test notes the id and does not
    // assume it.
    const int id = banner->Info().Id;
    banner->Refreshed.Raise();
    banner->Refreshed.Raise();
    EXPECT_EQ(Current(m), banner) << "two refreshes are allowed";
    // The third refresh makes the count 3, which is more than the limit of 2.
    banner->Refreshed.Raise();
    ASSERT_NE(Current(m), banner);
    EXPECT_NE(Current(m)->Info().Id, id) << "the next banner avoids the replaced entry";
    // The refresh that causes the replacement is reported as well, so the count is 3 and not 2.
    EXPECT_EQ(analytics.count(QStringLiteral("Refreshed/") + BannerTypeName(banner->Info().Type)), 3);
}

TEST_F(ManagerTest, FailureAndClickRotateToAnotherEntry)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::PubCenter, 1, 5), Entry(2, BannerType::AdDuplex, 1, 5), Entry(3, BannerType::Smaato, 1, 5)});
    for (int i = 0; i < 20; ++i) {
        auto b = Current(m);
        // The id is saved before the event, because the rotation changes the current banner while
        // the event is being raised.
        const int before = b->Info().Id;
        b->Refreshed.Raise(); // it showed an ad, then failed
        b->Failed.Raise();
        EXPECT_NE(Current(m)->Info().Id, before);
        EXPECT_TRUE(b->unloaded);
    }
    for (int i = 0; i < 20; ++i) {
        auto b = Current(m);
        const int before = b->Info().Id;
        // A click rotates even though this banner has not refreshed yet.
        b->Clicked.Raise();
        EXPECT_NE(Current(m)->Info().Id, before);
    }
    // One banner at the start, 20 after failures and 20 after clicks make 41.
    EXPECT_EQ(factory->made.size(), 41u);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ManagerTest, BannerThatDoesNotFitIsSkippedSilentlyAndExcluded)
{
    auto m = Make();
    // The refusal depends on the kind, so the rotation can still build the other entry after this
    // one is turned away.
    factory->refuse = [](const BannerInfo& info, platform::xaml::Size) {
        if (info.Type == BannerType::AdDuplex)
            throw InvalidBannerSizeException();
    };
    // Entry 1 has a chance of 1000000 in 1000001, so the first draw practically always meets the
    // refusal. Entry 2 can then appear just because the refused entry is left out of the next
    // draw.
    Run(m, {Entry(1, BannerType::AdDuplex, 1000000), Entry(2, BannerType::StaticPicture, 1)});
    ASSERT_TRUE(m->Banner());
    EXPECT_EQ(m->Banner()->Info().Id, 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ManagerTest, KindsTheFactoryDoesNotBuildAreReported)
{
    auto m = Make();
    factory->refuse = [](const BannerInfo& info, platform::xaml::Size) {
        if (info.Type == BannerType::Vungle)
            throw platform::NotImplementedException();
    };
    Run(m, {Entry(1, BannerType::Vungle, 1000000), Entry(2, BannerType::StaticPicture, 1)});
    ASSERT_TRUE(m->Banner());
    EXPECT_EQ(m->Banner()->Info().Id, 2);
    // A kind that cannot be built is reported, while a size that does not fit, as in the test
    // above, is not. One error also shows that the refused entry was not drawn again.
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(ManagerTest, LayoutBeforeTheListOnlyRemembersTheSize)
{
    auto m = Make();
    // Before any layout the size already has a default, which the first banner uses if no other
    // size arrives.
    EXPECT_EQ(m->BannerSize(), (platform::xaml::Size{728, 90}));
    m->UpdateBannerSize({500, 60});
    // There is no list yet, so the new size must not build a banner; it is used when the rotation
    // starts below.
    EXPECT_TRUE(factory->made.empty());
    Run(m, {Entry(1, BannerType::StaticPicture, 1)});
    ASSERT_TRUE(Current(m));
    EXPECT_EQ(Current(m)->CreatedSize(), (platform::xaml::Size{500, 60}));

    // With a banner shown, a new size goes to the banner itself.
    m->UpdateBannerSize({400, 50});
    ASSERT_EQ(Current(m)->updates.size(), 1u);
    // The count stays at 1, so the size change reached the existing banner and did not replace it.
    EXPECT_EQ(factory->made.size(), 1u);
}

TEST_F(ManagerTest, FirstBannerWithoutLayoutIsTheLargeSize)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::StaticPicture, 1)});
    EXPECT_EQ(Current(m)->CreatedSize(), (platform::xaml::Size{728, 90}));
}

TEST_F(ManagerTest, PauseUnloadsAndStopsTheRotation)
{
    auto m = Make();
    Run(m, {Entry(1, BannerType::StaticPicture, 1), Entry(2, BannerType::PubCenter, 1)});
    // Taken before Pause, because the manager lets go of its banner there.
    auto banner = Current(m);
    m->Pause();
    EXPECT_FALSE(m->IsRunning);
    EXPECT_FALSE(m->Banner());
    EXPECT_TRUE(banner->unloaded);
    banner->Failed.Raise(); // late events change nothing
    m->UpdateBannerSize({300, 50});
    // Neither the late failure nor the new size built a second banner, so a paused manager ignores
    // both.
    EXPECT_EQ(factory->made.size(), 1u);
}

TEST_F(ManagerTest, KitsThatFailAtOnceWaitForTheNextPeriodInsteadOfSpinning)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    // The clock is installed before the manager is made and declared ahead of it, so the retry
    // period is moved by hand and the test does not wait for real time.
    platform::xaml::ScopedUiClock scoped(clock);
    auto m = Make();
    Run(m, {Entry(1, BannerType::PubCenter, 50), Entry(2, BannerType::AdDuplex, 50), Entry(3, BannerType::Smaato, 50)});
    // Each new banner fails before it ever showed an ad; each entry is tried once.
    for (int i = 0; i < 10 && m->Banner(); ++i)
        Current(m)->Failed.Raise();
    // After the third failure all three entries have been tried, so nothing is left to show until
    // the period ends.
    EXPECT_FALSE(m->Banner());
    EXPECT_EQ(factory->made.size(), 3u) << "one banner per entry, then the rotation waits";
    EXPECT_TRUE(m->IsWaitingForRetry());

    // One second short of the 30-second period, so nothing new may be built yet. The next step
    // completes it, and the fourth banner appears.
    clock->Advance(std::chrono::seconds(29));
    EXPECT_EQ(factory->made.size(), 3u);
    clock->Advance(std::chrono::seconds(1));
    EXPECT_EQ(factory->made.size(), 4u);
    EXPECT_TRUE(m->Banner());
    EXPECT_FALSE(m->IsWaitingForRetry());
}

TEST_F(ManagerTest, NetworksWithoutAdsFallBackToTheStaticPicture)
{
    auto m = Make();
    // The static picture has 1 share in 901, so a network nearly always comes first. A kit that
    // fails before showing an ad is left out of the next draw, and after at most three failures
    // just entry 4 remains.
    Run(m, {Entry(1, BannerType::PubCenter, 400), Entry(2, BannerType::AdDuplex, 300), Entry(3, BannerType::Smaato, 200),
            Entry(4, BannerType::StaticPicture, 1)});
    // The bound of 10 keeps a broken rotation from looping forever. The condition dereferences the
    // current banner, so one must be shown after each failure.
    for (int i = 0; i < 10 && Current(m)->Info().Type != BannerType::StaticPicture; ++i)
        Current(m)->Failed.Raise();
    ASSERT_TRUE(m->Banner());
    EXPECT_EQ(m->Banner()->Info().Type, BannerType::StaticPicture);
    // At most 4 and not exactly 4, since the static picture may be drawn before the networks have
    // all failed.
    EXPECT_LE(factory->made.size(), 4u);
    EXPECT_FALSE(m->IsWaitingForRetry());
    // Once it has refreshed past its count, the networks get their chance again.
    Current(m)->Refreshed.Raise();
    // The replaced entry is avoided, so the next banner must be one of the three networks,
    // whichever is drawn.
    EXPECT_NE(m->Banner()->Info().Type, BannerType::StaticPicture);
}

TEST_F(ManagerTest, RotationThatBuildsNothingTriesAgainAfterThePeriod)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    platform::xaml::ScopedUiClock scoped(clock);
    auto m = Make();
    // Captured by reference below, so the test can change the factory's answer while the rotation
    // is waiting.
    bool fits = false;
    factory->refuse = [&](const BannerInfo&, platform::xaml::Size) {
        if (!fits)
            throw InvalidBannerSizeException();
    };
    Run(m, {Entry(1, BannerType::StaticPicture, 1)});
    // The single entry was refused, so there is nothing to fall back to and the rotation waits.
    EXPECT_FALSE(m->Banner());
    fits = true;
    // The same 30-second period applies when nothing could be built as when the kits fail at once.
    clock->Advance(std::chrono::seconds(30));
    EXPECT_TRUE(m->Banner());
}
