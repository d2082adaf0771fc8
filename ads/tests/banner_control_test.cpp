// The banner control in a window: its switches (Active, IsEnabled, the view model's
// ActiveChanged), loading and unloading, the close grid, and the whole rotation with the
// product's kits over a list and pictures served on 127.0.0.1, falling back to the static
// picture; screenshots in light and dark at a wide and a narrow size.
#include "ads/BannerControl.h"
#include "ads/BannerKinds.h"
#include "platform/system/Launcher.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"
#include "support/AdsTestSupport.h"
#include "support/ScriptedKits.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ads;
using namespace platform::xaml;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// The control takes its view model as an IInspectable boxed in DataContext, so the fake derives
// from that as well as from IAdsViewModel. It overrides nothing; the tests raise its ActiveChanged
// by hand.
class TestAdsModel : public platform::IInspectable, public IAdsViewModel {};

// The picture has exactly the size its list entry declares. The text height is a third of the
// picture's, in integer division: 90 gives 30, 60 gives 20 and 50 gives 16.
QByteArray BannerPng(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x6f, 0xb5));
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(h / 3);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Quillet Pro — try it free"));
    // Painting must be finished before the image is encoded, so the painter is closed here and not
    // left to its destructor, which would run after the return value is built.
    p.end();
    return testsupport::PngBytes(image);
}

// The list and pictures of the publisher's server: network banners first by weight, then the
// publisher's own picture in three sizes.
class PublisherServer {
public:
    // The handler runs only when a request arrives, so it may call List(), which needs the address
    // of the very server being constructed here. It keeps the this pointer, so the object has to
    // stay where it was built.
    PublisherServer()
        : server([this](const QByteArray& target) {
              HttpReply r;
              if (target.endsWith(".xml")) {
                  // Only requests for the list are counted; picture requests are not. The tests
                  // read this number to tell how often a load really went to the server.
                  ++listRequests;
                  r.contentType = "text/xml";
                  r.body = List().toUtf8();
              } else if (target.endsWith("728.png")) {
                  r.contentType = "image/png";
                  r.body = BannerPng(728, 90);
              } else if (target.endsWith("468.png")) {
                  r.contentType = "image/png";
                  r.body = BannerPng(468, 60);
              } else if (target.endsWith("320.png")) {
                  r.contentType = "image/png";
                  r.body = BannerPng(320, 50);
              } else {
                  r.status = 404;
              }
              return r;
          })
    {
    }
    QString Base() const { return server.BaseUrl().toString(); }
    QString ListUrl() const { return Base() + QStringLiteral("/Quillet/banner/BannersW10.xml"); }
    QString List() const
    {
        const QString base = Base();
        // One arg call fills all three %1 markers with the server's address. The three network
        // entries have well-formed settings, so a test that ends at the static picture got there
        // because those banners had no ad, not because their entries were unreadable.
        return QStringLiteral(R"(<Banners>
  <Banner type="PubCenter" share="40" max_refresh_count="3"><AdditionalInfo><Resource ApplicationId="a" UnitId="u" width="728" height="90"/></AdditionalInfo></Banner>
  <Banner type="AdDuplex" share="30" max_refresh_count="3"><AdditionalInfo><Resource AppKey="k" AdUnitId="u"/></AdditionalInfo></Banner>
  <Banner type="Smaato" share="20" max_refresh_count="3"><AdditionalInfo><Resource ApplicationId="1" UnitId="2" width="320" height="50"/></AdditionalInfo></Banner>
  <Banner type="StaticPicture" share="1" max_refresh_count="4"><AdditionalInfo>
    <Resource src="%1/img/728.png" pfn="Maker.Pro_1" affiliatelink="https://maker.example.com/pro" width="728" height="90"/>
    <Resource src="%1/img/468.png" pfn="Maker.Pro_1" affiliatelink="https://maker.example.com/pro" width="468" height="60"/>
    <Resource src="%1/img/320.png" pfn="Maker.Pro_1" affiliatelink="https://maker.example.com/pro" width="320" height="50"/>
  </AdditionalInfo></Banner>
</Banners>)")
            .arg(base);
    }

    // Declared before server, and so initialised before it: the handler increments this counter,
    // which must exist by the time the server can call it.
    int listRequests = 0;
    LocalHttpServer server;
};

// Holds one control and its model, and collects what the control reports. The lists and the click
// count are not cleared by Make, so they add up over all controls built within one test.
class BannerControlTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // Application data is pointed at a fresh temporary directory before the window is set up,
        // so a list kept by one test cannot spare another its request. A failure here skips the
        // test body, but TearDown still runs.
        ASSERT_TRUE(_root.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_root.path());
        WindowTest::SetUp();
        model = std::make_shared<TestAdsModel>();
    }
    void TearDown() override
    {
        // Teardown goes in the reverse order: the control leaves the tree while the window still
        // exists, then it is released, then the window goes, and the data root is restored last.
        // The check on control also keeps Host() from being called when SetUp stopped before there
        // was a window.
        if (control)
            Host()->Children().Clear();
        control.reset();
        WindowTest::TearDown();
        platform::storage::ApplicationData::ResetForTesting();
    }
    // The cast is unchecked, so the window's content must be a Grid.
    std::shared_ptr<controls::Grid> Host() { return std::static_pointer_cast<controls::Grid>(window->Content()); }

    // Builds and wires a control but does not put it in the window; loading starts with Show, so a
    // test can change settings in between. The default of 86400 seconds is one day, which keeps a
    // list just fetched from being due again during a test.
    std::shared_ptr<BannerControl> Make(const QString& url, int betweenUpdates = 86400)
    {
        control = std::make_shared<BannerControl>();
        control->DataContext(platform::Box(std::static_pointer_cast<platform::IInspectable>(model)));
        control->PolicyUrl(url);
        control->BetweenUpdatesSeconds(betweenUpdates);
        control->ErrorHandler([this](const ErrorEventArgs& e) { errors << platform::MessageOf(e.Ex()); });
        // Stored as title and info joined by a slash, for example "TryLoad/StaticPicture", so that
        // a test can look up one event as a single string.
        control->AnalyticsHandler([this](const AnalyticsEventArgs& e) { analytics << e.Title() + QLatin1Char('/') + e.Info(); });
        control->CloseClick([this] { ++closeClicks; });
        return control;
    }
    // Show after Hide puts the same control object back, which is how the tests load it a second
    // time. Hide empties the whole page, not just the control.
    void Show() { Host()->Children().Append(control); }
    void Hide() { Host()->Children().Clear(); }
    // True as soon as the banner grid has a child. It does not say that a picture has arrived;
    // IsPictureShown on the static banner tells that.
    bool BannerShown() const { return control->BannerGrid()->Children().Size() > 0; }

    QTemporaryDir _root;
    std::shared_ptr<TestAdsModel> model;
    std::shared_ptr<BannerControl> control;
    QStringList errors, analytics;
    int closeClicks = 0;
};

} // namespace

TEST_F(BannerControlTest, ProductKitsFallBackToTheStaticPictureWhichWorks)
{
    PublisherServer publisher;
    Make(publisher.ListUrl());
    Show();
    ASSERT_TRUE(testsupport::SpinUntil([&] {
        // There may be no manager yet, and the current banner may still be one of the network
        // kinds. Both give null here, so the wait ends only at a static banner with its picture on
        // show.
        auto banner = control->Manager() ? std::dynamic_pointer_cast<StaticPictureBanner>(control->Manager()->Banner()) : nullptr;
        return banner && banner->IsPictureShown();
    }, 15000)) << errors.join(QLatin1Char('\n')).toStdString();
    // Moving past the network banners must not fetch the list again, and a kit without an ad must
    // not be reported as an error.
    EXPECT_EQ(publisher.listRequests, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(analytics.contains(QStringLiteral("TryLoad/StaticPicture")));
    EXPECT_EQ(control->CloseGrid()->Visibility(), Visibility::Visible);
    // 800 wide: the 728 x 90 picture.
    auto image = std::dynamic_pointer_cast<controls::Image>(control->BannerGrid()->Children().GetAt(0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 728);

    // A tap counts as a click and opens the link; the rotation replaces the banner.
    platform::system::ScriptedUriOpener opener;
    // Holding the old banner keeps it alive while its own tap makes the rotation replace it. It
    // also keeps its address from being reused, so the comparison at the end cannot match by
    // accident.
    auto before = control->Manager()->Banner();
    std::static_pointer_cast<StaticPictureBanner>(before)->ControlOnTapped();
    EXPECT_TRUE(analytics.contains(QStringLiteral("Clicked/StaticPicture")));
    ASSERT_EQ(opener.Opened().size(), 1);
    EXPECT_EQ(opener.Opened().front(), QUrl(QStringLiteral("https://maker.example.com/pro")));
    EXPECT_NE(control->Manager()->Banner(), before);
}

TEST_F(BannerControlTest, Screenshots)
{
    PublisherServer publisher;
    struct Shot {
        const char* name;
        ElementTheme theme;
        int width;
        int expectedWidth;
    };
    // A window of 1000 has room for the picture 728 wide. At 420 the one of 468 is too wide, so
    // the one of 320 is taken.
    for (const Shot shot : {Shot{"banner_wide_light.png", ElementTheme::Light, 1000, 728}, Shot{"banner_wide_dark.png", ElementTheme::Dark, 1000, 728},
                            Shot{"banner_narrow_light.png", ElementTheme::Light, 420, 320},
                            Shot{"banner_narrow_dark.png", ElementTheme::Dark, 420, 320}}) {
        SCOPED_TRACE(shot.name);
        window->Resize(shot.width, 220);
        auto page = Host();
        page->Children().Clear();
        page->RequestedTheme(shot.theme);
        page->Background(std::make_shared<media::SolidColorBrush>(shot.theme == ElementTheme::Light ? platform::ui::Color{0xFF, 0xF2, 0xF2, 0xF2}
                                                                                                       : platform::ui::Color{0xFF, 0x1F, 0x1F, 0x1F}));
        auto text = std::make_shared<controls::TextBlock>(QStringLiteral("Recent archives"));
        text->Margin({16, 16, 16, 16});
        text->VerticalAlignment(VerticalAlignment::Top);
        page->Children().Append(text);
        Make(publisher.ListUrl());
        control->CloseButtonVisible(true);
        control->VerticalAlignment(VerticalAlignment::Bottom);
        // The height takes part in the choice. The wide shots need 90, since a height of 60 would
        // rule out 728 x 90 and leave 468 x 60; in the narrow shots 60 is enough for 320 x 50.
        control->Height(shot.expectedWidth == 728 ? 90 : 60);
        Show();
        ASSERT_TRUE(testsupport::SpinUntil([&] {
            auto banner = control->Manager() ? std::dynamic_pointer_cast<StaticPictureBanner>(control->Manager()->Banner()) : nullptr;
            return banner && banner->IsPictureShown();
        }, 15000));
        auto image = std::dynamic_pointer_cast<controls::Image>(control->BannerGrid()->Children().GetAt(0));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), shot.expectedWidth);
        // The picture arrived in the event loop, so the layout is run once more to have it
        // arranged before the shot is taken.
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(adstest::ShotPath(QString::fromLatin1(shot.name))));
        Hide();
        control.reset();
    }
}

TEST_F(BannerControlTest, NarrowingTheWindowSwitchesThePictureInTheSameBanner)
{
    PublisherServer publisher;
    window->Resize(1000, 300);
    Make(publisher.ListUrl());
    Show();
    // Compared by address to show that the banner is not replaced. The pointer owns nothing and is
    // good only while the manager keeps this banner.
    StaticPictureBanner* banner = nullptr;
    ASSERT_TRUE(testsupport::SpinUntil([&] {
        banner = control->Manager() ? dynamic_cast<StaticPictureBanner*>(control->Manager()->Banner().get()) : nullptr;
        return banner && banner->IsPictureShown();
    }, 15000));
    EXPECT_EQ(banner->ImageElement()->Width(), 728);
    // 600 lies between 468 and 728, and 420 further down lies between 320 and 468, so each step
    // moves exactly one picture down.
    window->Resize(600, 300);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return banner->ImageElement()->Width() == 468 && banner->IsPictureShown(); }, 15000));
    EXPECT_EQ(control->Manager()->Banner().get(), banner) << "the same banner, a smaller picture";
    window->Resize(420, 300);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return banner->ImageElement()->Width() == 320; }, 15000));
    EXPECT_EQ(control->Manager()->Banner().get(), banner);
}

TEST_F(BannerControlTest, DataContextThatIsNoAdsViewModelStartsNothing)
{
    PublisherServer publisher;
    Make(publisher.ListUrl());
    // Replaces the model set by Make. It has to happen before Show, because loading is what looks
    // at the data context and reports the error.
    control->DataContext(QVariant(QStringLiteral("not a view model")));
    Show();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !errors.isEmpty(); }, 3000));
    // A condition that is never true runs the event loop for the full 100 ms, so a manager or a
    // request that came late would still be seen by the checks below.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(control->Manager());
    EXPECT_EQ(publisher.listRequests, 0);
}

TEST_F(BannerControlTest, ActiveBeforeTheFirstEnableDoesNothingAndActiveFalseStops)
{
    PublisherServer publisher;
    Make(publisher.ListUrl());
    EXPECT_TRUE(control->Active());
    // Each switch takes two steps, the control's property and then the view model's event; the
    // state is checked after both.
    control->Active(false);
    model->ActiveChanged.Raise();
    EXPECT_FALSE(control->Manager());
    Show(); // loaded while not active: no manager yet
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(control->Manager());

    control->Active(true);
    model->ActiveChanged.Raise(); // still no manager: only a load or an enable starts one
    EXPECT_FALSE(control->Manager());
    // The control is already enabled, so it is switched off first; otherwise setting it to true
    // would be no change. The manager exists right after the enable, while the banner has to wait
    // for the list.
    control->IsEnabled(false);
    control->IsEnabled(true); // the enable starts it
    ASSERT_TRUE(control->Manager());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return BannerShown(); }, 15000));

    control->Active(false);
    model->ActiveChanged.Raise();
    // Stopping keeps the manager and only ends its run, so the next ActiveChanged with Active true
    // can start it again.
    EXPECT_FALSE(control->Manager()->IsRunning);
    EXPECT_FALSE(BannerShown());
    EXPECT_EQ(control->CloseGrid()->Visibility(), Visibility::Collapsed);

    control->Active(true);
    model->ActiveChanged.Raise();
    EXPECT_TRUE(control->Manager()->IsRunning);
    EXPECT_TRUE(testsupport::SpinUntil([&] { return BannerShown(); }, 15000));

    control->IsEnabled(false);
    EXPECT_FALSE(control->Manager()->IsRunning);
    EXPECT_FALSE(BannerShown());
}

TEST_F(BannerControlTest, LoadedAgainPausesThenLoadsOnceWithoutDoubleSubscriptions)
{
    PublisherServer publisher;
    Make(publisher.ListUrl(), -1); // always due, so every load asks the server
    Show();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return BannerShown(); }, 15000));
    EXPECT_EQ(publisher.listRequests, 1);
    Hide();
    // Gives the unload time to reach the control before its effects are checked.
    testsupport::SpinUntil([] { return false; }, 50);
    EXPECT_FALSE(control->Manager()->IsRunning);
    EXPECT_FALSE(BannerShown());
    // Unloading has to drop the subscription. If it stayed, the next load would add a second one
    // and each ActiveChanged would be handled twice.
    EXPECT_FALSE(model->ActiveChanged.HasHandlers());

    Show();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return BannerShown(); }, 15000));
    EXPECT_EQ(publisher.listRequests, 2);
    // One subscription: stopping and starting through the view model loads once.
    control->Active(false);
    model->ActiveChanged.Raise();
    control->Active(true);
    model->ActiveChanged.Raise();
    // The first wait ends when the third request is in, and the next 200 ms leave time for a
    // fourth, which a second subscription could cause. Checking the count straight after the first
    // wait could miss it.
    testsupport::SpinUntil([&] { return publisher.listRequests >= 3; }, 5000);
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(publisher.listRequests, 3);
}

TEST_F(BannerControlTest, CloseGridShowsExactlyWithABannerAndItsTapIsReported)
{
    Make(QStringLiteral("http://127.0.0.1:1/none.xml"));
    // Two separate switches: the grid follows the banner, while the button follows
    // CloseButtonVisible. The button can therefore be Visible here although no banner has come.
    EXPECT_EQ(control->CloseGrid()->Visibility(), Visibility::Collapsed);
    EXPECT_EQ(control->CloseButton()->Visibility(), Visibility::Collapsed);
    control->CloseButtonVisible(true);
    EXPECT_EQ(control->CloseButton()->Visibility(), Visibility::Visible);
    control->OnCloseTapped();
    EXPECT_EQ(closeClicks, 1);
    // A layout pass with no manager only measures.
    Show();
    window->RunLayoutNow();
}

TEST_F(BannerControlTest, PointerOverTheBannerShowsTheHand)
{
    Make(QStringLiteral("http://127.0.0.1:1/none.xml"));
    control->Height(90);
    Show();
    // The layout must have run before the control's position is mapped to the window. The point
    // 20, 20 lies inside the control because its height is fixed at 90, even without a banner.
    window->RunLayoutNow();
    auto* core = platform::ui::core::CoreWindow::GetForCurrentThread();
    ASSERT_TRUE(core);
    QTest::mouseMove(window->HostWidget(), control->TransformToWindow().map(QPointF(20, 20)).toPoint());
    testsupport::SpinUntil([&] { return core->PointerCursor() && core->PointerCursor()->Type() == platform::ui::core::CoreCursorType::Hand; }, 2000);
    EXPECT_EQ(core->PointerCursor()->Type(), platform::ui::core::CoreCursorType::Hand);
}
