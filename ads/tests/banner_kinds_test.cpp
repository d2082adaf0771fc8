// The banner kinds: the static picture's choice of size, its picture over HTTP (a real server on
// 127.0.0.1), refresh timer and tap; the network banners' settings, size rules and events over
// scripted kits; the product's kits, which have no ad to give.
#include "ads/BannerKinds.h"
#include "platform/system/Launcher.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Image.h"
#include "support/AdsTestSupport.h"
#include "support/ScriptedKits.h"
#include "tests/support/ImageTestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace ads;
using platform::data::xml::XmlDocument;
using platform::xaml::Size;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// Takes the first AdditionalInfo found in the document, so the name of the root element does not
// matter. The element is used after the local document is gone and so has to keep its content
// alive itself. Id and Quota are fixed, as these tests build single banners and run no rotation.
BannerInfo FromXml(const QString& xml, BannerType type, int maxRefresh = 0)
{
    const XmlDocument doc = XmlDocument::Parse(xml);
    BannerInfo info;
    info.Id = 1;
    info.Type = type;
    info.Quota = 1;
    info.MaxRefreshCount = maxRefresh;
    info.AdditionalInfo = doc.GetElementsByTagName(QStringLiteral("AdditionalInfo")).Item(0).AsElement();
    return info;
}

// The sizes are listed as small, large, medium, so neither the first nor the last entry is the
// widest and a choice by position would fail. An empty link leaves pfn as the source of the tap's
// target.
QString PictureEntry(const QString& base, const QString& link = {}, const QString& pfn = QStringLiteral("Maker.App_1"))
{
    return QStringLiteral(R"(<Banner><AdditionalInfo>)"
                          R"(<Resource src="%1/small.png" pfn="%2" affiliatelink="%3" width="320" height="50"/>)"
                          R"(<Resource src="%1/large.png" pfn="%2" affiliatelink="%3" width="728" height="90"/>)"
                          R"(<Resource src="%1/medium.png" pfn="%2" affiliatelink="%3" width="468" height="60"/>)"
                          R"(</AdditionalInfo></Banner>)")
        .arg(base, pfn, link.toHtmlEscaped());
}

QByteArray Png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return testsupport::PngBytes(image);
}

HttpReply PictureReply(const QByteArray& target)
{
    HttpReply r;
    if (target.endsWith("missing.png")) {
        r.status = 404;
        return r;
    }
    r.contentType = "image/png";
    // The name in the address decides the size, matching the sizes PictureEntry declares; a name
    // with neither "large" nor "medium" gets 320 x 50.
    r.body = target.contains("large") ? Png(728, 90) : target.contains("medium") ? Png(468, 60) : Png(320, 50);
    return r;
}

class KindsTest : public adstest::DataRootTest {};

} // namespace

TEST_F(KindsTest, StaticPictureTakesTheWidestResourceThatFits)
{
    struct Case {
        Size slot;
        int width, height; // 0: does not fit
    };
    // The size is chosen from the attributes of the entry alone, so no picture has to be fetched
    // and no server runs here.
    const BannerInfo info = FromXml(PictureEntry(QStringLiteral("http://127.0.0.1:1")), BannerType::StaticPicture);
    // Both sides must fit, and an exact fit counts. A slot of 1000 x 70 is wide enough for 728 x
    // 90 but too low, so it gets 468 x 60; 727 x 90 misses the large one by a single unit. 300 x
    // 100 is too narrow and 1000 x 49 too low for even the smallest.
    for (const Case c : {Case{{1000, 100}, 728, 90}, Case{{600, 100}, 468, 60}, Case{{300, 100}, 0, 0}, Case{{1000, 70}, 468, 60},
                         Case{{728, 90}, 728, 90}, Case{{727, 90}, 468, 60}, Case{{320, 50}, 320, 50}, Case{{1000, 49}, 0, 0}}) {
        if (c.width == 0) {
            // A slot too small for every picture is reported by an exception from Create, not by a
            // null banner.
            EXPECT_THROW(StaticPictureBanner::Create(info, c.slot), InvalidBannerSizeException) << c.slot.Width << "x" << c.slot.Height;
            continue;
        }
        auto banner = StaticPictureBanner::Create(info, c.slot);
        EXPECT_EQ(banner->ImageElement()->Width(), c.width) << c.slot.Width << "x" << c.slot.Height;
        EXPECT_EQ(banner->ImageElement()->Height(), c.height);
        // The count is already 1 after Create: the first picture counts as a refresh.
        EXPECT_EQ(banner->RefreshCount(), 1);
        EXPECT_EQ(banner->ImageElement()->Stretch(), platform::xaml::media::Stretch::Uniform);
        banner->Unload();
    }
}

TEST_F(KindsTest, StaticPictureWithASizeThatIsNoIntegerFailsToLoad)
{
    const BannerInfo info = FromXml(
        QStringLiteral(R"(<B><AdditionalInfo><Resource src="http://h/a.png" width="wide" height="90"/></AdditionalInfo></B>)"),
        BannerType::StaticPicture);
    // A broken entry has its own exception, apart from the one for a slot that is too small. The
    // slot here has room for a height of 90, so its size is not the cause.
    EXPECT_THROW(StaticPictureBanner::Create(info, {1000, 100}), FailedToLoadBannerException);
}

TEST_F(KindsTest, StaticPictureComesOverHttpAndFollowsTheSlot)
{
    LocalHttpServer server(PictureReply);
    const BannerInfo info = FromXml(PictureEntry(server.BaseUrl().toString()), BannerType::StaticPicture);
    auto banner = StaticPictureBanner::Create(info, {800, 100});
    int failed = 0;
    banner->Failed([&] { ++failed; });
    ASSERT_TRUE(testsupport::SpinUntil([&] { return banner->IsPictureShown(); }, 10000));
    // Width on the element comes from the entry, while PixelWidth comes from the decoded picture.
    // Checking it shows that the right file was really read.
    auto bitmap = std::dynamic_pointer_cast<platform::xaml::media::imaging::BitmapImage>(banner->ImageElement()->Source());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->PixelWidth(), 728);
    EXPECT_EQ(server.Targets().back(), QByteArray("/large.png"));

    // Narrower: the next smaller picture, in the same banner.
    banner->UpdateSize({500, 100});
    EXPECT_EQ(banner->ImageElement()->Width(), 468);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return banner->IsPictureShown(); }, 10000));
    EXPECT_EQ(server.Targets().back(), QByteArray("/medium.png"));
    EXPECT_EQ(failed, 0);

    // Narrower than every picture: the banner fails.
    banner->UpdateSize({200, 100});
    EXPECT_EQ(failed, 1);
    banner->Unload();
}

TEST_F(KindsTest, PictureThatCannotBeFetchedOrReadFailsTheBanner)
{
    // Covers two ways to fail: a reply of 404, and a good reply whose body cannot be decoded
    // although it claims to be a PNG.
    LocalHttpServer server([](const QByteArray& target) {
        HttpReply r;
        if (target.contains("garbage")) {
            r.contentType = "image/png";
            r.body = "not a picture at all";
        } else {
            r.status = 404;
        }
        return r;
    });
    for (const char* name : {"missing.png", "garbage.png"}) {
        const BannerInfo info = FromXml(QStringLiteral(R"(<B><AdditionalInfo><Resource src="%1/%2" pfn="p" affiliatelink="" width="320" height="50"/></AdditionalInfo></B>)")
                                            .arg(server.BaseUrl().toString(), QString::fromLatin1(name)),
                                        BannerType::StaticPicture);
        auto banner = StaticPictureBanner::Create(info, {400, 60});
        int failed = 0;
        // The handler can be attached only after Create has returned, so the failure has to come
        // later from the event loop. Raised inside Create, it would reach nobody.
        banner->Failed([&] { ++failed; });
        EXPECT_TRUE(testsupport::SpinUntil([&] { return failed == 1; }, 10000)) << name;
        EXPECT_FALSE(banner->IsPictureShown());
        banner->Unload();
    }
    // An address that is no web address is never fetched: the entry cannot be built.
    const BannerInfo local = FromXml(QStringLiteral(R"(<B><AdditionalInfo><Resource src="file:///etc/passwd" width="320" height="50"/></AdditionalInfo></B>)"),
                                     BannerType::StaticPicture);
    // The scheme is refused while the banner is being built, so the caller gets an exception here
    // and no Failed event.
    EXPECT_THROW(StaticPictureBanner::Create(local, {400, 60}), platform::ArgumentException);
}

TEST_F(KindsTest, StaticPictureRefreshesEveryThirtySecondsUntilUnloaded)
{
    auto clock = std::make_shared<platform::xaml::FakeUiClock>();
    // The fake clock has to be in place before Create, because the refresh timer starts there.
    platform::xaml::ScopedUiClock scoped(clock);
    const BannerInfo info = FromXml(PictureEntry(QStringLiteral("http://127.0.0.1:1")), BannerType::StaticPicture);
    auto banner = StaticPictureBanner::Create(info, {800, 100});
    int refreshed = 0;
    banner->Refreshed([&] { ++refreshed; });
    // At 29 seconds nothing has happened, and the 30th brings the first refresh. The next 60
    // seconds bring two more, making 3. No picture arrives in this test, so the timer does not
    // depend on one.
    clock->Advance(std::chrono::seconds(29));
    EXPECT_EQ(refreshed, 0);
    clock->Advance(std::chrono::seconds(1));
    EXPECT_EQ(refreshed, 1);
    clock->Advance(std::chrono::seconds(60));
    EXPECT_EQ(refreshed, 3);
    // Unload must stop the timer: another 60 seconds would otherwise take the count from 3 to 5.
    banner->Unload();
    clock->Advance(std::chrono::seconds(60));
    EXPECT_EQ(refreshed, 3);
}

TEST_F(KindsTest, TapRaisesClickedThenOpensOnlyWebAndStoreLinks)
{
    struct Case {
        const char* link;
        const char* opened; // empty: nothing
    };
    for (const Case c : {Case{"https://maker.example.com/app?x=1", "https://maker.example.com/app?x=1"},
                         Case{"http://maker.example.com/", "http://maker.example.com/"}, Case{"javascript:alert(1)", ""},
                         Case{"file:///home/user/.bashrc", ""}, Case{"ftp://maker.example.com/", ""},
                         Case{"", ""} /* the store page of the package, which this desktop refuses */}) {
        // A new opener for each case, so that its list holds only the addresses opened by this one
        // tap.
        platform::system::ScriptedUriOpener opener;
        const BannerInfo info = FromXml(PictureEntry(QStringLiteral("http://127.0.0.1:1"), QString::fromLatin1(c.link)), BannerType::StaticPicture);
        auto banner = StaticPictureBanner::Create(info, {800, 100});
        QStringList order;
        // Records how many links had been opened when Clicked was raised. A single entry
        // "clicked:0" shows that it came once and before the link was opened. It is expected for
        // the refused links too, so a tap counts as a click even if nothing opens.
        banner->Clicked([&] { order << QStringLiteral("clicked:") + QString::number(opener.Opened().size()); });
        banner->ControlOnTapped();
        // Leaves time for a link opened late, which matters most in the cases that expect none.
        testsupport::SpinUntil([] { return false; }, 50);
        EXPECT_EQ(order, QStringList{QStringLiteral("clicked:0")}) << c.link;
        if (*c.opened) {
            ASSERT_EQ(opener.Opened().size(), 1) << c.link;
            EXPECT_EQ(opener.Opened().front(), QUrl(QString::fromLatin1(c.opened)));
        } else {
            EXPECT_TRUE(opener.Opened().isEmpty()) << c.link;
        }
        banner->Unload();
    }
    const BannerInfo store = FromXml(PictureEntry(QStringLiteral("http://127.0.0.1:1"), QString(), QStringLiteral("Maker.Other_9")),
                                     BannerType::StaticPicture);
    // With an empty affiliate link the target is built from the entry's pfn. Only the address is
    // checked here; nothing is tapped.
    EXPECT_EQ(StaticPictureBanner::Create(store, {800, 100})->TapTarget(), QUrl(QStringLiteral("ms-windows-store:PDP?PFN=Maker.Other_9")));
}

TEST_F(KindsTest, AdDuplexSizesAndEvents)
{
    adstest::ScriptedKits kits;
    const BannerInfo info = FromXml(QStringLiteral(R"(<B><AdditionalInfo><Resource AppKey="key-1" AdUnitId="unit-2"/></AdditionalInfo></B>)"),
                                    BannerType::AdDuplex);
    // Only the width decides: from 768 up it is 768 x 128, from 300 to 767 it is 300 x 50, and
    // below that 0 x 0, which makes the constructor throw. The height is ignored, so a slot 10
    // high still gets 128.
    EXPECT_EQ(AdDuplexBanner::GetAcceptableSize({768, 10}), (Size{768, 128}));
    EXPECT_EQ(AdDuplexBanner::GetAcceptableSize({767, 500}), (Size{300, 50}));
    EXPECT_EQ(AdDuplexBanner::GetAcceptableSize({300, 1}), (Size{300, 50}));
    EXPECT_EQ(AdDuplexBanner::GetAcceptableSize({299, 500}), (Size{0, 0}));
    EXPECT_THROW(AdDuplexBanner(info, {299, 100}, kits.Kits()), InvalidBannerSizeException);

    AdDuplexBanner banner(info, {767, 90}, kits.Kits());
    // The scripted kits keep what they build, so the last one belongs to the banner just made.
    // Through it the test reads the settings and raises events as the network would.
    auto kit = kits.adDuplex.back();
    EXPECT_EQ(kit->appKey, QStringLiteral("key-1"));
    EXPECT_EQ(kit->adUnitId, QStringLiteral("unit-2"));
    EXPECT_EQ(kit->width, 300);
    EXPECT_EQ(kit->height, 50);
    EXPECT_EQ(banner.Control(), kit->element);
    int failed = 0, clicked = 0, refreshed = 0;
    banner.Failed([&] { ++failed; });
    banner.Clicked([&] { ++clicked; });
    banner.Refreshed([&] { ++refreshed; });
    // This one message is not counted as a failure. Of the four events raised before the next
    // check, only the error "No connection" and NoAd count; AdCovered leaves the number alone,
    // which makes 2.
    kit->AdLoadingError.Raise(QStringLiteral("Ad control is hidden by other control or invisible"));
    EXPECT_EQ(failed, 0);
    kit->AdLoadingError.Raise(QStringLiteral("No connection"));
    kit->NoAd.Raise();
    kit->AdCovered.Raise();
    EXPECT_EQ(failed, 2);
    kit->AdLoaded.Raise();
    kit->AdClick.Raise();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(clicked, 1);
    // The size rule is applied again on each change: 1000 switches the existing kit to 768 wide,
    // and 100 is below the smallest size and raises Failed, bringing the count to 3.
    banner.UpdateSize({1000, 50});
    EXPECT_EQ(kit->width, 768);
    banner.UpdateSize({100, 50});
    EXPECT_EQ(failed, 3);
    // Unload has to detach the banner from its kit. The test still holds the kit, so a handler
    // left behind would raise the count to 4.
    banner.Unload();
    kit->NoAd.Raise();
    EXPECT_EQ(failed, 3);
}

TEST_F(KindsTest, SmaatoSettingsSizesAndEvents)
{
    adstest::ScriptedKits kits;
    const BannerInfo info = FromXml(
        QStringLiteral(R"(<B><AdditionalInfo><Resource ApplicationId="1001" UnitId="2002" width="480" height="75"/></AdditionalInfo></B>)"),
        BannerType::Smaato);
    // Here the entry sets the size, 480 x 75, and the slot must have room for both sides. Each of
    // these two slots misses by one, first in width and then in height.
    EXPECT_THROW(SmaatoBanner(info, {479, 100}, kits.Kits()), InvalidBannerSizeException);
    EXPECT_THROW(SmaatoBanner(info, {800, 74}, kits.Kits()), InvalidBannerSizeException);
    SmaatoBanner banner(info, {800, 90}, kits.Kits());
    auto kit = kits.smaato.back();
    // The ids are text in the entry but numbers in the kit, so they are converted while the banner
    // is being built; the last part of this test uses one that cannot be.
    EXPECT_EQ(kit->publisherId, 1001);
    EXPECT_EQ(kit->adSpaceId, 2002);
    EXPECT_EQ(kit->interval, 10000);
    EXPECT_EQ(kit->format, 0);
    EXPECT_EQ(kit->width, 480);
    EXPECT_TRUE(kit->running);
    int failed = 0, refreshed = 0, clicked = 0;
    banner.Failed([&] { ++failed; });
    banner.Refreshed([&] { ++refreshed; });
    banner.Clicked([&] { ++clicked; });
    // The same event has two meanings, depending on the kit's status. The first counts as a
    // refresh; the second, with the status "error", counts as a failure, and AdError adds another,
    // which gives 1 refresh and 2 failures.
    kit->NewAdAvailable.Raise();
    kit->status = QStringLiteral("error");
    kit->NewAdAvailable.Raise();
    kit->AdError.Raise();
    kit->AdClick.Raise();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(clicked, 1);
    // A slot of exactly the entry's size still fits, and one unit less in height fails the banner.
    banner.UpdateSize({480, 75});
    EXPECT_EQ(failed, 2);
    banner.UpdateSize({480, 74});
    EXPECT_EQ(failed, 3);
    banner.Unload();
    EXPECT_FALSE(kit->running);

    const BannerInfo notNumbers = FromXml(
        QStringLiteral(R"(<B><AdditionalInfo><Resource ApplicationId="abc" UnitId="2002" width="480" height="75"/></AdditionalInfo></B>)"),
        BannerType::Smaato);
    // EXPECT_THROW would accept any exception derived from PlatformError. A size exception has to
    // be told apart here, so its handler comes first; the general one after it is the expected
    // outcome.
    try {
        SmaatoBanner bad(notNumbers, {800, 90}, kits.Kits());
        ADD_FAILURE() << "built";
    } catch (const InvalidBannerSizeException&) {
        ADD_FAILURE() << "a wrong id is no size problem";
    } catch (const platform::PlatformError&) {
    }
}

TEST_F(KindsTest, PubCenterSettingsSizesAndEvents)
{
    adstest::ScriptedKits kits;
    const BannerInfo info = FromXml(
        QStringLiteral(R"(<B><AdditionalInfo><Resource ApplicationId="app-guid" UnitId="unit-9" width="728" height="90"/></AdditionalInfo></B>)"),
        BannerType::PubCenter);
    // The width of 728 comes from the entry, and 700 is below it. The banner built next has a slot
    // that fits exactly.
    EXPECT_THROW(PubCenterBanner(info, {700, 90}, kits.Kits()), InvalidBannerSizeException);
    PubCenterBanner banner(info, {728, 90}, kits.Kits());
    auto kit = kits.pubCenter.back();
    EXPECT_EQ(kit->applicationId, QStringLiteral("app-guid"));
    EXPECT_EQ(kit->adUnitId, QStringLiteral("unit-9"));
    EXPECT_TRUE(kit->autoRefresh);
    int failed = 0, refreshed = 0, clicked = 0;
    banner.Failed([&] { ++failed; });
    banner.Refreshed([&] { ++refreshed; });
    banner.Clicked([&] { ++clicked; });
    kit->AdRefreshed.Raise();
    // A change of engagement is what counts as a click for this kit. Three events raised once each
    // leave all three counters at 1, so none of them is counted twice.
    kit->IsEngagedChanged.Raise();
    kit->ErrorOccurred.Raise();
    EXPECT_EQ((std::vector<int>{failed, refreshed, clicked}), (std::vector<int>{1, 1, 1}));
    banner.Unload();
    kit->ErrorOccurred.Raise();
    EXPECT_EQ(failed, 1);

    const BannerInfo noResource = FromXml(QStringLiteral("<B><AdditionalInfo/></B>"), BannerType::PubCenter);
    // With no Resource in the entry there are no settings to read, and the constructor throws; no
    // half-configured banner comes out.
    EXPECT_THROW(PubCenterBanner(noResource, {728, 90}, kits.Kits()), platform::PlatformError);
}

TEST_F(KindsTest, FactoryBuildsTheFourKindsAndNothingElse)
{
    adstest::ScriptedKits kits;
    BannerFactory factory(kits.Kits());
    // One Resource carries the attributes of every kind, so the type alone decides what is built.
    // The ids of the Smaato kit must be numbers, hence 1 and 2, and 300 x 50 fits the slot of 800
    // x 100.
    const QString all = QStringLiteral(
        R"(<B><AdditionalInfo><Resource src="http://127.0.0.1:1/a.png" AppKey="k" AdUnitId="u" ApplicationId="1" UnitId="2" width="300" height="50"/></AdditionalInfo></B>)");
    EXPECT_TRUE(std::dynamic_pointer_cast<PubCenterBanner>(factory.CreateBanner(FromXml(all, BannerType::PubCenter), {800, 100})));
    EXPECT_TRUE(std::dynamic_pointer_cast<AdDuplexBanner>(factory.CreateBanner(FromXml(all, BannerType::AdDuplex), {800, 100})));
    EXPECT_TRUE(std::dynamic_pointer_cast<SmaatoBanner>(factory.CreateBanner(FromXml(all, BannerType::Smaato), {800, 100})));
    auto picture = factory.CreateBanner(FromXml(all, BannerType::StaticPicture), {800, 100});
    EXPECT_TRUE(std::dynamic_pointer_cast<StaticPictureBanner>(picture));
    // The static banner runs a refresh timer from its creation, so it is unloaded and not merely
    // dropped.
    picture->Unload();
    // A type the factory does not build gives a null pointer and no exception, and so does a bare
    // number cast to the type. Callers have to check the result.
    EXPECT_FALSE(factory.CreateBanner(FromXml(all, BannerType::Vungle), {800, 100}));
    EXPECT_FALSE(factory.CreateBanner(FromXml(all, BannerType::Undefined), {800, 100}));
    EXPECT_FALSE(factory.CreateBanner(FromXml(all, static_cast<BannerType>(9)), {800, 100}));
}

TEST_F(KindsTest, ProductKitsReportNoAdFromTheEventLoop)
{
    BannerFactory factory(kits::AdKits::Product());
    const QString all = QStringLiteral(
        R"(<B><AdditionalInfo><Resource AppKey="k" AdUnitId="u" ApplicationId="1" UnitId="2" width="300" height="50"/></AdditionalInfo></B>)");
    for (BannerType type : {BannerType::PubCenter, BannerType::AdDuplex, BannerType::Smaato}) {
        auto banner = factory.CreateBanner(FromXml(all, type), {800, 100});
        ASSERT_TRUE(banner);
        int failed = 0, refreshed = 0;
        // The handlers are attached after the banner is built, so a kit that reported its lack of
        // an ad from the constructor would go unheard and a rotation would wait on it. The check
        // for 0 runs before the event loop has had a turn.
        banner->Failed([&] { ++failed; });
        banner->Refreshed([&] { ++refreshed; });
        EXPECT_EQ(failed, 0) << "not while being built";
        EXPECT_TRUE(testsupport::SpinUntil([&] { return failed == 1; }, 2000)) << BannerTypeName(type).toStdString();
        // The extra 50 ms would bring out a second report; a banner must fail once, not
        // repeatedly, and must never claim a refresh.
        testsupport::SpinUntil([] { return false; }, 50);
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(refreshed, 0);
        banner->Unload();
    }
}
