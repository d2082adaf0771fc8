// The promotion of the publisher's other applications: the list over HTTP (a real server on
// 127.0.0.1) without the running application, logos at the display's scale, the automatic
// popup at the third start, user requests, closing while loading, and the popup itself with a
// screenshot of three applications.
#include "ads/AppPromotion.h"
#include "ads/PublisherAddresses.h"
#include "platform/system/Launcher.h"
#include "platform/system/Package.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/media/Imaging.h"
#include "support/AdsTestSupport.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ads;
using testsupport::Await;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// An entry with this family name stands for the running application, which the manager has to
// leave out.
QString OwnFamily()
{
    return platform::system::Package::Current().Id().FamilyName();
}

// Builds one well-formed list entry. Only the link is escaped, so name and pfn must already be
// valid XML text. The first arg call fills %1 to %3 in a single pass; the three that follow each
// take the lowest marker left, %4 to %6.
QString App(const QString& name, const QString& pfn, const QString& link = {}, int r = 40, int g = 90, int b = 160)
{
    return QStringLiteral(R"(<Application Name="%1" PFN="%2" AffiliateLink="%3"><BriefDescription>%1 in brief</BriefDescription>)"
                          R"(<Description>Everything %1 does, told at length so that the text has to wrap onto a second line.</Description>)"
                          R"(<Background r="%4" g="%5" b="%6"/></Application>)")
        .arg(name, pfn, link.toHtmlEscaped())
        .arg(r)
        .arg(g)
        .arg(b);
}

// Four entries, of which three remain once the running application is dropped: Photo Frame (0),
// Quick Notes (1) and Sky Map (2). Two sit inside a Group and two outside, so the reading must
// find both. The preselected one is the second, and Sky Map's link is deliberately no web address.
QString ThreeApps()
{
    return QStringLiteral("<Apps><Group>%1%2</Group>%3%4<SelectedApplication>Maker.Notes_2</SelectedApplication></Apps>")
        .arg(App(QStringLiteral("Photo Frame"), QStringLiteral("Maker.Photos_1"), QStringLiteral("https://maker.example.com/photos"), 30, 110, 70),
             App(QStringLiteral("Quick Notes"), QStringLiteral("Maker.Notes_2"), QString(), 150, 60, 40),
             App(QStringLiteral("Calvane"), OwnFamily()),
             App(QStringLiteral("Sky Map"), QStringLiteral("Maker.Sky_3"), QStringLiteral("javascript:alert(1)"), 60, 50, 140));
}

QByteArray Logo(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    // Painting has to be finished before the image is encoded.
    p.end();
    return testsupport::PngBytes(image);
}

// Serves the list and the logos from this machine and answers 404 to other paths. The list
// function is called for each request, and the delay applies to the list alone, which gives tests
// a window in which the popup is still loading.
class PromotionServer {
public:
    explicit PromotionServer(std::function<QString()> list, int delayMs = 0)
        : server([this, list, delayMs](const QByteArray& target) {
              HttpReply r;
              if (target.endsWith("Applications.xml")) {
                  ++listRequests;
                  r.contentType = "text/xml";
                  r.body = list().toUtf8();
                  r.delayMs = delayMs;
              } else if (target.contains("SmallLogo")) {
                  r.contentType = "image/png";
                  r.body = Logo(44, 44, QColor(255, 255, 255, 60));
              } else if (target.contains("WideLogo")) {
                  r.contentType = "image/png";
                  r.body = Logo(180, 90, QColor(0, 0, 0, 70));
              } else {
                  r.status = 404;
              }
              return r;
          })
    {
        // This writes a setting, so a server must be built after SetUp has moved the application
        // data to the temporary folder. A server built later takes over the host.
        PublisherAddresses::Host(server.BaseUrl());
    }
    // Declared before the server so that it is initialised first and destroyed last; the request
    // callback increments it.
    int listRequests = 0;
    LocalHttpServer server;
};

// Gives each test an empty data folder and a fresh manager, so that start counts and the host
// setting do not leak from one test to the next.
class PromotionTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        // Set before the manager is created, so that anything it stores or reads belongs to this
        // test's folder.
        platform::storage::ApplicationData::SetRootForTesting(_root.path());
        WindowTest::SetUp();
        AppsPromotionManager::ResetForTesting();
        manager = AppsPromotionManager::Instance();
        // Messages are collected instead of displayed; a test can then check both their text and
        // that nothing was said.
        manager->SetMessagePresenterForTesting([this](QString message) -> QCoro::Task<void> {
            messages << message;
            co_return;
        });
        manager->ContolShown([this] { ++shown; });
    }
    void TearDown() override
    {
        // An open popup is closed while its window still exists.
        if (manager->Control())
            manager->Control()->Close();
        // The test's own reference goes first, so that the reset below does not leave the old
        // manager alive through it.
        manager.reset();
        AppsPromotionManager::ResetForTesting();
        WindowTest::TearDown();
        platform::storage::ApplicationData::ResetForTesting();
    }
    bool PopupOpen() const { return manager->Control() && manager->Control()->Popup()->IsOpen(); }

    QTemporaryDir _root;
    std::shared_ptr<AppsPromotionManager> manager;
    QStringList messages;
    int shown = 0;
};

} // namespace

// Starts one and two only count. The third fetches the list and opens the popup, and the fourth is
// counted without a request or a popup.
TEST_F(PromotionTest, ThirdStartOpensThePopupOnceTheListIsLoadedAndNeverAgain)
{
    PromotionServer server(ThreeApps);
    for (int start = 1; start <= 2; ++start) {
        Await(manager->OnApplicationStarted());
        EXPECT_EQ(manager->StartsCounter(), start);
        EXPECT_EQ(server.listRequests, 0);
        EXPECT_FALSE(PopupOpen());
    }
    Await(manager->OnApplicationStarted());
    EXPECT_EQ(server.listRequests, 1);
    ASSERT_TRUE(PopupOpen());
    const auto vm = manager->Control()->ViewModel();
    EXPECT_FALSE(vm->IsLoading()) << "opened with the list filled";
    ASSERT_EQ(vm->Applications().size(), 3u) << "the running application is left out";
    EXPECT_EQ(vm->Applications()[0]->Name, QStringLiteral("Photo Frame"));
    EXPECT_EQ(vm->Applications()[2]->Name, QStringLiteral("Sky Map"));
    ASSERT_TRUE(vm->SelectedItem());
    // The chosen entry is the second, so a mere default to the first one would fail here.
    EXPECT_EQ(vm->SelectedItem()->PackageFamilyNumber, QStringLiteral("Maker.Notes_2"));
    EXPECT_TRUE(manager->WasShown());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(manager->IsShowing());

    manager->Control()->CloseButton_OnClick();
    EXPECT_FALSE(manager->IsShowing());
    Await(manager->OnApplicationStarted());
    EXPECT_EQ(manager->StartsCounter(), 4);
    EXPECT_EQ(server.listRequests, 1);
    EXPECT_FALSE(PopupOpen());
    EXPECT_TRUE(messages.isEmpty());
}

// The list has one entry, the running application, so nothing is left to show. Three automatic
// starts stay silent about that, while a request by the user, marked by the argument true, gets a
// message.
TEST_F(PromotionTest, ListOfOnlyTheRunningApplicationCountsAsEmpty)
{
    PromotionServer server([] { return QStringLiteral("<Apps>%1</Apps>").arg(App(QStringLiteral("Calvane"), OwnFamily())); });
    for (int i = 0; i < 3; ++i)
        Await(manager->OnApplicationStarted());
    EXPECT_EQ(server.listRequests, 1);
    EXPECT_FALSE(PopupOpen());
    EXPECT_TRUE(messages.isEmpty()) << "nothing is said when it was not asked for";
    EXPECT_FALSE(manager->IsShowing());

    Await(manager->ShowPromotionControlAsync(true));
    EXPECT_EQ(messages, QStringList{QStringLiteral("The list of applications is not available right now. Please try again later.")});
    EXPECT_FALSE(PopupOpen());
    EXPECT_FALSE(manager->IsShowing());
}

TEST_F(PromotionTest, DamagedListAndServerErrorsAreNotAvailable)
{
    // A truncated document, one with a document type declaration, and a well-formed one without
    // applications. All end in the same single message, and each round also shows that the manager
    // can be used again after the failure before it.
    for (const char* body : {"<Apps><Application Name=\"x\"", "<!DOCTYPE a [<!ENTITY e \"x\">]><Apps/>", "<Apps/>"}) {
        messages.clear();
        PromotionServer server([body] { return QString::fromLatin1(body); });
        Await(manager->ShowPromotionControlAsync(true));
        EXPECT_EQ(messages.size(), 1) << body;
        EXPECT_FALSE(PopupOpen());
    }
}

TEST_F(PromotionTest, UserRequestShowsTheLoadingPopupAndASecondRequestDoesNothing)
{
    PromotionServer server(ThreeApps, 300);
    // Start returns while the reply is held back for 300 ms, so the checks that follow see the
    // popup in its loading state.
    auto first = testsupport::Start(manager->ShowPromotionControlAsync(true));
    ASSERT_TRUE(PopupOpen()) << "the user sees it loading";
    EXPECT_TRUE(manager->Control()->ViewModel()->IsLoading());
    auto control = manager->Control();
    // The second request ends without opening another popup: the control stays the same object and
    // the server sees one list request in total.
    Await(manager->ShowPromotionControlAsync(true), 1000);
    EXPECT_EQ(manager->Control(), control);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return first->done; }, 5000));
    EXPECT_EQ(server.listRequests, 1);
    EXPECT_EQ(control->ViewModel()->Applications().size(), 3u);
    EXPECT_EQ(shown, 1);
}

// The reply takes 1500 ms but the run must end within 1000 ms, so it is the closing that ends the
// wait and not the arriving list.
TEST_F(PromotionTest, ClosingWhileLoadingAbortsTheRequestSilently)
{
    PromotionServer server(ThreeApps, 1500);
    auto run = testsupport::Start(manager->ShowPromotionControlAsync(true));
    ASSERT_TRUE(PopupOpen());
    manager->Control()->Close();
    EXPECT_FALSE(manager->IsShowing());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return run->done; }, 1000)) << "the wait ends at once";
    EXPECT_FALSE(run->error);
    EXPECT_TRUE(messages.isEmpty());
    // The popup was open, yet the event was not raised: closing during loading does not count as
    // shown.
    EXPECT_EQ(shown, 0);
}

TEST_F(PromotionTest, LogosAtTheDisplaysScaleWithTheNameAsOneSegment)
{
    // A scale without its own logo set falls back to 100 and not to the nearest one: 140 and 300
    // both give 100.
    for (const auto& [percent, scale] : std::vector<std::pair<double, int>>{{100, 100}, {125, 125}, {140, 100}, {150, 150}, {200, 200}, {400, 400}, {300, 100}})
        EXPECT_EQ(AppsPromotionManager::LogoScale(percent), scale) << percent;
    PublisherAddresses::Host(QUrl(QStringLiteral("http://apps.maker.example.com")));
    // The name contains path, query and fragment characters. Each slash must become %2F, the
    // question mark %3F and the hash %23, so that the name stays one path segment and cannot
    // change the directory or start a query.
    const auto response = AppsPromotionManager::ParseApplications(
        QStringLiteral("<A>%1</A>").arg(App(QStringLiteral("../../etc/x?y#z"), QStringLiteral("p"))), 100);
    ASSERT_EQ(response.Items.size(), 1u);
    const QUrl small = response.Items.front()->SmallLogoImageUri;
    EXPECT_EQ(small.host(), QStringLiteral("apps.maker.example.com"));
    EXPECT_EQ(small.toString(QUrl::FullyEncoded),
              QStringLiteral("http://apps.maker.example.com/promotion/images/..%2F..%2Fetc%2Fx%3Fy%23z/SmallLogo.scale-100.png"));
    EXPECT_TRUE(small.query().isEmpty());

    PromotionServer server(ThreeApps);
    // The same fallback through the whole path: a display at 140 percent must ask for the
    // scale-100 logo.
    manager->ScaleForTesting(140);
    Await(manager->ShowPromotionControlAsync(false));
    ASSERT_TRUE(PopupOpen());
    EXPECT_TRUE(manager->Control()->ViewModel()->Applications()[0]->WideLogoImageUri.path().endsWith(QStringLiteral("/WideLogo.scale-100.png")));
    EXPECT_EQ(AppsPromotionManager::ApplicationsListAddress().path(), QStringLiteral("/promotion/en/Applications.xml"));
}

TEST_F(PromotionTest, ListReadingNeedsEveryRequiredItem)
{
    // The valid entry from which the bad ones are derived. Its link is empty, which is accepted,
    // and the distinct colour values 1, 2 and 3 would expose swapped channels.
    const QString good = App(QStringLiteral("A"), QStringLiteral("p"), QString(), 1, 2, 3);
    const auto ok = AppsPromotionManager::ParseApplications(QStringLiteral("<A>%1</A>").arg(good), 100);
    ASSERT_EQ(ok.Items.size(), 1u);
    // The list gives no alpha, so the colour must come out opaque.
    EXPECT_EQ(ok.Items[0]->BackgroundColor.A, 0xFF);
    EXPECT_EQ(ok.Items[0]->BackgroundColor.B, 3);
    EXPECT_FALSE(ok.SelectedApplication);
    // Each variant breaks one requirement and stays well-formed, so the exception comes from the
    // missing or invalid item and not from XML syntax. The Description tags are replaced with
    // their brackets to leave BriefDescription alone, and 256 is one above the largest colour
    // value.
    for (const QString& bad :
         {QString(good).replace(QStringLiteral("Name=\"A\""), QString()), QString(good).replace(QStringLiteral("PFN=\"p\""), QString()),
          QString(good).replace(QStringLiteral("AffiliateLink=\"\""), QString()), QString(good).replace(QStringLiteral("BriefDescription"), QStringLiteral("Brief")),
          QString(good).replace(QStringLiteral("<Description>"), QStringLiteral("<D>")).replace(QStringLiteral("</Description>"), QStringLiteral("</D>")),
          QString(good).replace(QStringLiteral("r=\"1\""), QStringLiteral("r=\"256\"")), QString(good).replace(QStringLiteral("<Background"), QStringLiteral("<Back"))})
        EXPECT_THROW(AppsPromotionManager::ParseApplications(QStringLiteral("<A>%1</A>").arg(bad), 100), platform::PlatformError)
            << bad.toStdString();
}

TEST_F(PromotionTest, ChoosingAndOpeningApplications)
{
    PromotionServer server(ThreeApps);
    QStringList selected, viewed;
    manager->ApplicationSelected([&](const QString& n) { selected << n; });
    manager->ViewedInStore([&](const QString& n) { viewed << n; });
    Await(manager->ShowPromotionControlAsync(true));
    ASSERT_TRUE(PopupOpen());
    const auto apps = manager->Control()->ViewModel()->Applications();
    manager->Control()->AppPromotionAccordion_OnSelectionChanged(apps[0]);
    EXPECT_EQ(selected, QStringList{QStringLiteral("Photo Frame")});

    // Has to exist before the first ViewInStore; it records the addresses that would otherwise be
    // opened on the system.
    platform::system::ScriptedUriOpener opener;
    Await(apps[0]->ViewInStore());
    ASSERT_EQ(opener.Opened().size(), 1);
    EXPECT_EQ(opener.Opened().front(), QUrl(QStringLiteral("https://maker.example.com/photos")));
    EXPECT_EQ(viewed, QStringList{QStringLiteral("Photo Frame")});
    // A link that is no web address opens nothing.
    Await(apps[2]->ViewInStore());
    // Both counts stay at one: the refused link is neither opened nor announced as viewed.
    EXPECT_EQ(opener.Opened().size(), 1);
    EXPECT_EQ(viewed.size(), 1);
    // No link: the store page of the package.
    EXPECT_EQ(apps[1]->StoreTarget(), QUrl(QStringLiteral("ms-windows-store:PDP?PFN=Maker.Notes_2")));
    EXPECT_EQ(apps[1]->ViewInStoreButtonText(), QStringLiteral("View in Store"));
}

TEST_F(PromotionTest, Screenshots)
{
    PromotionServer server(ThreeApps);
    for (const auto& [name, theme] : std::vector<std::pair<const char*, platform::xaml::ElementTheme>>{
             {"promotion_three_apps_light.png", platform::xaml::ElementTheme::Light},
             {"promotion_three_apps_dark.png", platform::xaml::ElementTheme::Dark}}) {
        // A fixed window size keeps the two pictures comparable.
        window->Resize(800, 700);
        Await(manager->ShowPromotionControlAsync(true));
        ASSERT_TRUE(PopupOpen());
        manager->Control()->RequestedTheme(theme);
        const auto apps = manager->Control()->ViewModel()->Applications();
        ASSERT_EQ(apps.size(), 3u);
        // The logos load after the popup has opened. Waiting for a pixel width above 0 on each
        // small logo and on the selected wide one keeps half-loaded pictures out of the
        // screenshot.
        ASSERT_TRUE(testsupport::SpinUntil([&] {
            for (const auto& app : apps)
                if (app->SmallLogoImage()->PixelWidth() == 0)
                    return false;
            return manager->Control()->ViewModel()->SelectedItem()->WideLogoImage()->PixelWidth() > 0;
        }, 10000));
        // Lays the window out once more, now that the images have their sizes.
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(adstest::ShotPath(QString::fromLatin1(name))));
        // Closed so that the next theme gets a new popup; a request made while one is open does
        // nothing.
        manager->Control()->Close();
    }
}
