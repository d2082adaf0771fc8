// The main page and its view model: the side panel's state, the recent archives and the jump
// list, launch arguments consumed once, voice commands it takes and those it leaves, the keys it
// handles and those it passes on, back closing the side panel, the narrow layout, and
// screenshots of the page wide and narrow, light and dark.
#include "platform/appdata/AccessCache.h"
#include "platform/storage/StorageFile.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "platform/storage/pickers/FileSavePicker.h"
#include "platform/system/Launcher.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/media/animation/Storyboard.h"
#include "platform/xaml/controls/SplitView.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "shell/AboutFlyoutControl.h"
#include "shell/App.h"
#include "shell/MainFrame.h"
#include "shell/MainPage.h"
#include "shell/MainViewModel.h"
#include "shell/RecentFiles.h"
#include "shell/SettingsFlyoutControl.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "shell/StandInPages.h"
#include "shell/ThemeManager.h"
#include "shell/Theme.h"
#include "shell/VoiceCommandsManager.h"
#include "tests/support/ImageTestSupport.h"
#include "ui_kit/HamburgerMenuItem.h"
#include "ui_kit/tests/support/LocalHttpServer.h"
#include "ads/BannerControl.h"
#include "ads/BannerKinds.h"
#include "ads/BannerManager.h"
#include "ads/PublisherAddresses.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::appmodel::activation;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace shell;
using SubPaneType = MainViewModel::SubPaneType;

namespace {

// Gives a test its own App and a 1280 by 800 window on top of ShellFixture. The app is not
// activated here, so a test can fill the recent list, or use a view model alone, before it calls
// Launch.
class MainPageTest : public shelltest::ShellFixture {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, since the app and the window build on what
        // it prepares, such as the directory MakeFile writes to.
        ShellFixture::SetUp();
        Window::ResetCurrent();
        Window::Current()->Resize(1280, 800);
        app = std::make_shared<App>();
        Application::SetCurrent(app);
    }
    void TearDown() override
    {
        // The content is detached while the app still exists, and the window is reset only after
        // the app is released. CurrentIfAny covers the case that there is no window.
        if (auto w = Window::CurrentIfAny())
            w->Content(nullptr);
        app.reset();
        Application::SetCurrent(nullptr);
        Window::ResetCurrent();
        ShellFixture::TearDown();
    }

    // Writes a small archive into the fixture's directory and returns it as a StorageFile. The
    // content is the same whatever the extension, so newer.7z is really a zip; these tests depend
    // on the name only. An existing file of that name is overwritten.
    std::shared_ptr<storage::StorageFile> MakeFile(const QString& name)
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("archives")));
        const QString path = _dir.filePath(QStringLiteral("archives/") + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // A zip without entries: 4 signature bytes and 18 zero bytes, 22 in all. The size being
        // above zero matters to the Ctrl+N test, which waits for it to drop to 0.
        f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        f.close();
        return testsupport::Await(storage::StorageFile::GetFileFromPathAsync(path));
    }

    // Activates the app with the given arguments and returns the page now shown, or null if that
    // is not a MainPage. Layout runs at once so that sizes and positions can be read right away.
    // It may be called repeatedly in one test, so a caller must use the page returned last.
    std::shared_ptr<MainPage> Launch(const QString& arguments = {})
    {
        app->Activate(std::make_shared<LaunchActivatedEventArgs>(arguments, ApplicationExecutionState::NotRunning));
        auto page = std::dynamic_pointer_cast<MainPage>(app->MainFrame()->FrameWindow()->CurrentPage());
        Window::Current()->RunLayoutNow();
        return page;
    }

    // Delivers press and release to the focused widget, or to the host widget if none has focus.
    // sendEvent returns after the handlers have run, but what they start asynchronously still
    // needs SpinUntil.
    void SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* host = Window::Current()->HostWidget();
        QWidget* target = host->focusWidget() ? host->focusWidget() : host;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }

    std::shared_ptr<App> app;
};

// Which panel was chosen and whether it is open are separate facts. Closing leaves OpenedSubpane
// at About, so opening the side panel again brings back About and not the initial Recent.
TEST_F(MainPageTest, ANewViewModelStartsWithTheRecentPanelOpenAndRemembersTheLastPanel)
{
    auto vm = std::make_shared<MainViewModel>();
    EXPECT_TRUE(vm->IsRecentPaneOpened());
    EXPECT_TRUE(vm->IsSubPaneOpened());
    EXPECT_FALSE(vm->IsSettingsPaneOpened());
    EXPECT_FALSE(vm->IsAboutPaneOpened());

    std::vector<QString> notified;
    vm->PropertyChanged.Add([&](platform::xaml::data::INotifyPropertyChanged*, const ui_kit::PropertyChangedEventArgs& e) { notified.push_back(e.PropertyName()); });
    vm->IsAboutPaneOpened(true);
    vm->IsSubPaneOpened(false);
    EXPECT_EQ(vm->OpenedSubpane(), SubPaneType::About);
    EXPECT_FALSE(vm->IsAboutPaneOpened());
    vm->IsSubPaneOpened(true);
    EXPECT_TRUE(vm->IsAboutPaneOpened());
    // Three changes with four notifications make 12. The assertion is fatal because the elements 0
    // and 3, first and last of the first group, are read next.
    ASSERT_EQ(notified.size(), 12u) << "four notifications per change, also when nothing changed";
    EXPECT_EQ(notified[0], QStringLiteral("IsRecentPaneOpened"));
    EXPECT_EQ(notified[3], QStringLiteral("IsSubPaneOpened"));
}

TEST_F(MainPageTest, TheFrameShowsTheChosenBuiltInPictureOverTheThemeColourBehindAClearPage)
{
    auto page = Launch();
    ASSERT_TRUE(page);
    auto frame = app->MainFrame();
    auto themes = app->ThemeManager();
    // Applies the first theme of the wanted lightness that offers the choice of backgrounds and
    // brings no picture of its own. Without a match it returns a null pointer, which the callers
    // assert on.
    auto choose = [&](bool light) {
        for (const auto& theme : themes->Themes())
            if (theme->IsLight() == light && theme->BackgroundsBlockVisibility() == Visibility::Visible &&
                theme->BackgroundImage().isEmpty() && theme->Name() != QLatin1String("SystemTheme")) {
                themes->Theme(theme);
                return theme;
            }
        return ThemePtr();
    };
    // The address of the picture in the frame, or an empty string while there is none, so it can
    // be polled before a picture has arrived.
    auto shown = [&] {
        auto bitmap = std::dynamic_pointer_cast<media::imaging::BitmapImage>(frame->BackgroundImage()->Source());
        return bitmap ? bitmap->UriSource().toString() : QString();
    };
    // The saved choice of a first start is built-in picture 1, dark strokes on a light theme.
    auto light = choose(true);
    ASSERT_TRUE(light);
    // The picture follows the theme change with a delay, so the test waits for it rather than
    // reading it at once.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !shown().isEmpty(); }, 3000));
    // The file name joins the picture's number and the stroke colour: choice 2 gives
    // Back2Black.png here and Back2White.png once the theme is dark.
    EXPECT_EQ(shown(), QStringLiteral("ms-appx:///Assets/Back1Black.png"));
    auto root = std::dynamic_pointer_cast<Grid>(frame->Content());
    ASSERT_TRUE(root);
    auto ground = std::dynamic_pointer_cast<media::SolidColorBrush>(root->Background());
    ASSERT_TRUE(ground);
    EXPECT_EQ(ground->Color(), light->BackgroundColor()->Color());

    // Another choice and a dark theme follow without the page doing anything.
    testsupport::Await(themes->SetBackgroundAsync(2, true));
    EXPECT_EQ(shown(), QStringLiteral("ms-appx:///Assets/Back2Black.png"));
    auto dark = choose(false);
    ASSERT_TRUE(dark);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return shown() == QStringLiteral("ms-appx:///Assets/Back2White.png"); }, 3000));
    // Fetched again instead of reusing the earlier pointer, so the check also holds if the theme
    // change put a new brush in place.
    ground = std::dynamic_pointer_cast<media::SolidColorBrush>(root->Background());
    ASSERT_TRUE(ground);
    EXPECT_EQ(ground->Color(), dark->BackgroundColor()->Color());
    // Choice 0 means no picture: the image loses its source and the theme colour alone remains.
    testsupport::Await(themes->SetBackgroundAsync(0, true));
    EXPECT_FALSE(frame->BackgroundImage()->Source());

    // The page's own root leaves the frame's layers visible.
    Window::Current()->RunLayoutNow();
    auto pageRoot = std::dynamic_pointer_cast<Grid>(page->Content());
    ASSERT_TRUE(pageRoot);
    // A brush on the page's root would cover the picture and the colour of the frame behind it.
    EXPECT_FALSE(pageRoot->Background());
}

// RecentArchives yields an optional that stays empty until loading has finished. The first read
// starts the load, and the value appears later through the event loop.
TEST_F(MainPageTest, RecentArchivesLoadOnceOnFirstReadAndFollowTheList)
{
    auto older = MakeFile(QStringLiteral("older.zip"));
    auto newer = MakeFile(QStringLiteral("newer.7z"));
    app->RecentFiles()->AddToRecentArchives(older);
    app->RecentFiles()->AddToRecentArchives(newer);

    auto vm = std::make_shared<MainViewModel>();
    EXPECT_FALSE(vm->RecentArchives()) << "the first read yields no list";
    // A second read while the load is still running must not start another one, so the count below
    // stays at 1.
    vm->RecentArchives();
    EXPECT_EQ(vm->RecentLoadsStarted(), 1);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return vm->RecentArchives().has_value(); }, 5000));
    ASSERT_EQ(vm->RecentArchives()->size(), 2u);
    // The list is newest first: the file added last stands at the front.
    EXPECT_EQ(vm->RecentArchives()->front()->File()->Name(), QStringLiteral("newer.7z"));
    EXPECT_TRUE(vm->ClearRecentCommand()->CanExecute({}));

    // While the page is shown, a change of the list refreshes it; clearing empties it.
    vm->OnNavigatedTo({}, false);
    app->RecentFiles()->RemoveFromRecentArchives(newer);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return vm->RecentArchives()->size() == 1; }, 5000));
    testsupport::Await(vm->ClearRecent());
    EXPECT_TRUE(vm->RecentArchives()->empty());
    EXPECT_FALSE(vm->IsRecentExist());
    EXPECT_FALSE(vm->ClearRecentCommand()->CanExecute({}));
    // The counterpart of OnNavigatedTo. The list belongs to the app, which outlives this local
    // view model.
    vm->OnNavigatedFrom();
}

TEST_F(MainPageTest, TheRecentPanelListsTheArchivesAndAClickOpensOne)
{
    app->RecentFiles()->AddToRecentArchives(MakeFile(QStringLiteral("photos.zip")));
    auto page = Launch();
    ASSERT_TRUE(page);
    // The list fills asynchronously after the launch, so the item is fetched only once it is
    // there.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return page->RecentListView()->Items().Size() == 1; }, 5000));
    auto item = page->RecentListView()->Items().GetAt(0);
    // Raising the event by hand runs the page's click handler without a pointer or a hit test.
    page->RecentListView()->ItemClick.Raise(nullptr, ItemClickEventArgs(item));
    auto archive = std::dynamic_pointer_cast<standins::ArchivePage>(page->InnerFrame()->CurrentPage());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ArchiveName(), QStringLiteral("photos.zip"));
    EXPECT_FALSE(page->ViewModel()->IsSubPaneOpened()) << "opening an archive closes the side panel";
}

// The launch argument is the token under which the recent list knows the file. Once the page has
// acted on it, the app's arguments are empty, so the same launch cannot open the archive twice.
TEST_F(MainPageTest, LaunchArgumentsAreConsumedOnceAndARecentTokenOpensItsArchive)
{
    auto file = MakeFile(QStringLiteral("token.zip"));
    app->RecentFiles()->AddToRecentArchives(file);
    auto page = Launch(Tools::RecentFiles::TokenOf(file));
    ASSERT_TRUE(testsupport::SpinUntil([&] { return page->InnerFrame()->CurrentPage() != nullptr; }, 5000));
    EXPECT_TRUE(app->Arguments().isEmpty());
    auto archive = std::dynamic_pointer_cast<standins::ArchivePage>(page->InnerFrame()->CurrentPage());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ArchiveName(), QStringLiteral("token.zip"));

    // A stale token opens nothing and keeps the page as it is.
    auto again = Launch(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Gives an opening that was wrongly started the chance to show before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(again->InnerFrame()->CurrentPage());
}

// Taking a command means clearing it: CurrentCommand is null after openabout. The page has no
// action for extractall, so that command must still be set afterwards.
TEST_F(MainPageTest, VoiceCommandsOfThePageAreTakenAndOthersLeftPending)
{
    auto page = Launch();
    auto voice = app->VoiceCommandsManager();
    // Fatal on failure, because without a recognised command the checks below would say nothing
    // about the page.
    ASSERT_TRUE(voice->RecognizeVoiceCommand(QStringLiteral("openabout"), QStringLiteral("show about"),
                                             {{QStringLiteral("commandMode"), {QStringLiteral("openabout")}}}));
    page->HandleVoiceCommands();
    EXPECT_TRUE(page->ViewModel()->IsAboutPaneOpened());
    EXPECT_FALSE(voice->CurrentCommand());

    ASSERT_TRUE(voice->RecognizeVoiceCommand(QStringLiteral("extractall"), QStringLiteral("extract everything"),
                                             {{QStringLiteral("commandMode"), {QStringLiteral("extractall")}}}));
    page->HandleVoiceCommands();
    EXPECT_TRUE(voice->CurrentCommand()) << "left for the archive pages";
}

// The first back request closes the panel and is marked as handled. With nothing left to close,
// the second stays unhandled, so others can still act on it.
TEST_F(MainPageTest, BackClosesAnOpenSidePanelAndIsOtherwiseLeftAlone)
{
    auto page = Launch();
    ASSERT_TRUE(page->ViewModel()->IsRecentPaneOpened());
    auto nav = platform::ui::core::SystemNavigationManager::GetForCurrentView();
    platform::ui::core::BackRequestedEventArgs first;
    nav->BackRequested.Raise(nullptr, first);
    EXPECT_TRUE(first.Handled());
    EXPECT_FALSE(page->ViewModel()->IsSubPaneOpened());
    // Both the view model and the control are checked, which shows that the state reaches the
    // visible panel.
    EXPECT_FALSE(page->SubPane()->IsPaneOpen());
    // A new argument object, since Handled is already set on the first one.
    platform::ui::core::BackRequestedEventArgs second;
    nav->BackRequested.Raise(nullptr, second);
    EXPECT_FALSE(second.Handled());
}

TEST_F(MainPageTest, KeysThePageDoesNotHandleGoOnToTheInnerPage)
{
    auto page = Launch();
    page->NavigateWithFile(MakeFile(QStringLiteral("keys.zip")));
    auto inner = std::dynamic_pointer_cast<standins::ArchivePage>(page->InnerFrame()->CurrentPage());
    ASSERT_TRUE(inner);
    // The second navigation gives the inner frame exactly one entry to go back to, and the key
    // press has to use it up.
    page->InnerFrame()->Navigate(xaml_typename<standins::ArchivePage>(), BoxStorageItem(MakeFile(QStringLiteral("second.zip"))));
    ASSERT_TRUE(page->InnerFrame()->CanGoBack());
    // Escape reaches the inner page, which goes back in the inner frame: once for the press.
    SendKey(Qt::Key_Escape);
    EXPECT_FALSE(page->InnerFrame()->CanGoBack());
    // The outer frame still showing the main page proves that the same press did not also navigate
    // there.
    EXPECT_TRUE(std::dynamic_pointer_cast<MainPage>(app->MainFrame()->FrameWindow()->CurrentPage()));
}

// When narrow, the open panel takes the page's width less 48, here 500 - 48 = 452. Back at 1280 it
// must return exactly to the fixed SubPaneWidth.
TEST_F(MainPageTest, TheSidePanelSpansTheNarrowPageAndIs308WideOtherwise)
{
    auto page = Launch();
    Window::Current()->Resize(500, 800);
    Window::Current()->RunLayoutNow();
    // The mode may change after the layout run, so the length is read only once the page reports
    // it.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return page->MobileMode(); }, 2000));
    EXPECT_NEAR(page->SubPane()->OpenPaneLength(), 500 - 48, 1.0);
    Window::Current()->Resize(1280, 800);
    Window::Current()->RunLayoutNow();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !page->MobileMode(); }, 2000));
    EXPECT_DOUBLE_EQ(page->SubPane()->OpenPaneLength(), MainPage::SubPaneWidth);
}

// The starting state is read and not assumed, so this checks a toggle in whichever direction. It
// places the threshold between 0.1 and 0.5 without pinning it more closely.
TEST_F(MainPageTest, ASwipeTogglesThePaneOnlyAboveTheThreshold)
{
    auto page = Launch();
    const bool open = page->RootSplitView()->IsPaneOpen();
    page->LeftEdgePanCompleted(0.1);
    EXPECT_EQ(page->RootSplitView()->IsPaneOpen(), open);
    page->LeftEdgePanCompleted(0.5);
    EXPECT_NE(page->RootSplitView()->IsPaneOpen(), open);
}

TEST_F(MainPageTest, CtrlOAndCtrlNRunThePickersAndOpenWhatWasChosen)
{
    using namespace platform::storage::pickers;
    auto page = Launch();
    auto existing = MakeFile(QStringLiteral("picked.zip"));
    {
        // The scripted picker lives in this block, so it is gone before the save picker takes its
        // turn.
        ScriptedFileOpenPicker open;
        // Answers are used in order: the empty list is a cancelled picker, the second one picks
        // the file.
        open.Script({{}, {existing->Path()}});
        SendKey(Qt::Key_O, Qt::ControlModifier); // cancelled: nothing opens
        ASSERT_TRUE(testsupport::SpinUntil([&] { return open.Requests().size() == 1; }, 3000));
        // Lets the page finish with the cancelled result, so that a page opened by mistake would
        // be seen.
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->InnerFrame()->CurrentPage());
        SendKey(Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return page->InnerFrame()->CurrentPage() != nullptr; }, 3000));
        ASSERT_EQ(open.Requests().size(), 2);
        EXPECT_EQ(open.Requests()[0].fileTypeFilter.first(), QStringLiteral(".7z"));
        EXPECT_EQ(std::dynamic_pointer_cast<standins::ArchivePage>(page->InnerFrame()->CurrentPage())->ArchiveName(),
                  QStringLiteral("picked.zip"));
    }
    {
        // Creating over an existing file empties it, so a new archive is made in it.
        ScriptedFileSavePicker save;
        save.Script({existing->Path()});
        SendKey(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(testsupport::SpinUntil([&] { return save.Requests().size() == 1; }, 3000));
        // The file had 22 bytes when MakeFile wrote it, so a size of 0 can only come from the page
        // emptying it.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return QFileInfo(existing->Path()).size() == 0; }, 3000));
        const auto& choices = save.Requests()[0].choices;
        // Fatal, as the element at index 5 is read below. The order of the choices is part of what
        // is checked.
        ASSERT_EQ(choices.size(), 6);
        EXPECT_EQ(choices[0].first, QStringLiteral("zip"));
        EXPECT_EQ(choices[5].first, QStringLiteral("TAR"));
    }
    // Alt+O and Ctrl+Shift+O are not the page's.
    ScriptedFileOpenPicker none;
    // Neither combination may reach the picker. It was given no answers, and a single recorded
    // request fails the test.
    SendKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    SendKey(Qt::Key_O, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(none.Requests().isEmpty());
}

TEST_F(MainPageTest, TheSettingsAndAboutPanelsHoldTheRealPanesAndSupportWritesAMail)
{
    // Created before the Support command runs, so the address is recorded here and can be
    // inspected.
    platform::system::ScriptedUriOpener desktop;
    auto page = Launch();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->PersonalizationCharm());
    ASSERT_TRUE(page->AboutCharm());
    EXPECT_NE(page->PersonalizationCharm()->ViewModel(), page->AboutCharm()->ViewModel()) << "a view model per pane";
    page->ViewModel()->SetOpenedSubpane(SubPaneType::Settings, true);
    Window::Current()->RunLayoutNow();
    EXPECT_EQ(page->PersonalizationCharm()->Visibility(), Visibility::Visible);
    EXPECT_GT(page->PersonalizationCharm()->ActualHeight(), 0.0);
    // The list shows one item per theme of the theme manager, so the expected number follows the
    // edition's themes.
    EXPECT_EQ(page->PersonalizationCharm()->ThemeListView()->Items().Size(), uint32_t(app->ThemeManager()->Themes().size()));
    // The snow theme's thumbnail sways only while the settings panel is open.
    using platform::xaml::media::animation::ClockState;
    // The panel is left in two ways, by switching to About and by closing the side panel. Both
    // must stop the animation, and coming back must start it again.
    EXPECT_EQ(page->PersonalizationCharm()->SnowflakeStoryboard()->GetCurrentState(), ClockState::Active);
    page->ViewModel()->SetOpenedSubpane(SubPaneType::About, true);
    EXPECT_EQ(page->PersonalizationCharm()->SnowflakeStoryboard()->GetCurrentState(), ClockState::Stopped);
    page->ViewModel()->SetOpenedSubpane(SubPaneType::Settings, true);
    EXPECT_EQ(page->PersonalizationCharm()->SnowflakeStoryboard()->GetCurrentState(), ClockState::Active);
    page->ViewModel()->SetOpenedSubpane(SubPaneType::Settings, false);
    EXPECT_EQ(page->PersonalizationCharm()->SnowflakeStoryboard()->GetCurrentState(), ClockState::Stopped);

    // The menu's Support entry: a mail with only the recipient.
    const auto& items = page->HamburgerItems();
    // Guards the access by position: Support is at index 5, so inserting a menu entry before it
    // means changing this test.
    ASSERT_EQ(items.size(), 8u);
    items[5]->Command()->Execute({});
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !desktop.Opened().isEmpty(); }, 2000));
    // The whole address is compared, so a subject or body added to the mail would fail.
    EXPECT_EQ(desktop.Opened().first().toString(), QStringLiteral("mailto:") + page->AboutCharm()->ViewModel()->SupportEmail);
}

// Builds the path from the executable's directory and not the working directory, so the pictures
// land in the same place however the test is started. The folder is created on demand.
QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/shell"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// The publisher's server with a banner list of the publisher's own picture in two sizes.
class BannerServer {
public:
    // The handler captures this and asks server for its own base address. That works because it
    // runs only on a request, when the member is complete, and it requires the object to stay
    // where it is.
    BannerServer()
        : server([this](const QByteArray& target) {
              testsupport::HttpReply r;
              if (target.endsWith("BannersW10.xml")) {
                  r.contentType = "text/xml";
                  // %1 becomes this server's address, so the pictures named in the list are
                  // requested from here as well.
                  r.body = QStringLiteral(R"(<Banners>
  <Banner type="StaticPicture" share="1" max_refresh_count="4"><AdditionalInfo>
    <Resource src="%1/img/728.png" pfn="Maker.Pro_1" affiliatelink="https://maker.example.com/pro" width="728" height="90"/>
    <Resource src="%1/img/320.png" pfn="Maker.Pro_1" affiliatelink="https://maker.example.com/pro" width="320" height="50"/>
  </AdditionalInfo></Banner>
</Banners>)").arg(server.BaseUrl().toString()).toUtf8();
              } else if (target.endsWith("728.png") || target.endsWith("320.png")) {
                  r.contentType = "image/png";
                  r.body = target.endsWith("728.png") ? Picture(728, 90) : Picture(320, 50);
              } else {
                  // Other targets get a 404, so a request for anything but the list and the two
                  // pictures brings no content.
                  r.status = 404;
              }
              return r;
          })
    {
    }
    // Draws the picture in exactly the size the list declares for it.
    static QByteArray Picture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(0x2b, 0x57, 0x9a));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Archive faster with the Pro edition"));
        // Painting has to end before the image is encoded, as an active painter still holds it.
        p.end();
        return testsupport::PngBytes(image);
    }
    testsupport::LocalHttpServer server;
};

TEST_F(MainPageTest, TheBannerShowsUnderThePageContentAtEveryWidth)
{
    BannerServer publisher;
    // Redirected before the launch, so the banner list is requested from the local server.
    ads::PublisherAddresses::Host(publisher.server.BaseUrl());
    // width is the window's, pictureWidth that of the picture expected in it: 728 fits into 1280,
    // but a window of 500 has to take the 320 one.
    struct Shot {
        const char* name;
        bool light;
        int width;
        int pictureWidth;
    };
    for (const Shot& shot : {Shot{"main_wide_light_banner.png", true, 1280, 728}, Shot{"main_narrow_dark_banner.png", false, 500, 320}}) {
        SCOPED_TRACE(shot.name);
        Window::Current()->Resize(shot.width, 800);
        auto page = Launch();
        ASSERT_TRUE(page);
        for (const auto& theme : app->ThemeManager()->Themes()) {
            if (theme->IsLight() == shot.light && theme->Name() != QLatin1String("SystemTheme") && theme->Name() != MainFrame::SnowThemeName) {
                app->ThemeManager()->Theme(theme);
                break;
            }
        }
        auto control = page->Banner();
        ASSERT_TRUE(control);
        // At first there may be no manager, or a banner of another kind. The condition copes with
        // both and turns true only when the picture itself is shown, after list and picture have
        // been fetched.
        ASSERT_TRUE(testsupport::SpinUntil([&] {
            auto banner = control->Manager() ? std::dynamic_pointer_cast<ads::StaticPictureBanner>(control->Manager()->Banner()) : nullptr;
            return banner && banner->IsPictureShown();
        }, 15000));
        Window::Current()->RunLayoutNow();
        auto image = std::dynamic_pointer_cast<controls::Image>(control->BannerGrid()->Children().GetAt(0));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), shot.pictureWidth);
        // Below the inner frame, inside the window.
        const auto bannerTop = control->TransformToVisual(nullptr).TransformPoint({0, 0}).Y;
        // The bottom edge is the point (0, ActualHeight) of the panel in window coordinates, which
        // makes it comparable with the banner's top.
        const auto frameBottom = page->SubPane()->TransformToVisual(nullptr).TransformPoint({0, page->SubPane()->ActualHeight()}).Y;
        // Half a unit of slack, here and in the next check against the window height of 800,
        // allows for fractional layout positions.
        EXPECT_GE(bannerTop + 0.5, frameBottom);
        EXPECT_LE(bannerTop + control->ActualHeight(), 800.5);
        ASSERT_TRUE(Window::Current()->Screenshot(ShotPath(QString::fromLatin1(shot.name))));
    }
}

// Writes one picture per row for people to look at. Nothing compares the images; the test fails
// when a screenshot cannot be taken.
TEST_F(MainPageTest, Screenshots)
{
    // One picture to take. pane and paneOpen are separate, so a row can show a closed side panel
    // with its panel still chosen.
    struct Shot {
        const char* name;
        bool light;
        int width;
        bool withRecent;
        SubPaneType pane;
        bool paneOpen;
    };
    const std::vector<Shot> shots = {
        {"main_wide_light_recent.png", true, 1280, true, SubPaneType::Recent, true},
        {"main_wide_dark_recent.png", false, 1280, true, SubPaneType::Recent, true},
        {"main_wide_light_empty.png", true, 1280, false, SubPaneType::Recent, true},
        {"main_wide_dark_closed.png", false, 1280, true, SubPaneType::Recent, false},
        {"main_narrow_light_recent.png", true, 500, true, SubPaneType::Recent, true},
        {"main_narrow_dark_closed.png", false, 500, false, SubPaneType::Recent, false},
        {"main_wide_light_settings.png", true, 1280, true, SubPaneType::Settings, true},
        {"main_wide_dark_settings.png", false, 1280, true, SubPaneType::Settings, true},
        {"main_narrow_light_settings.png", true, 500, true, SubPaneType::Settings, true},
        {"main_wide_light_about.png", true, 1280, true, SubPaneType::About, true},
        {"main_wide_dark_about.png", false, 1280, true, SubPaneType::About, true},
        {"main_narrow_dark_about.png", false, 500, true, SubPaneType::About, true},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        // The app and its list are shared by all rows, so entries of earlier ones would otherwise
        // show up in the empty variants.
        app->RecentFiles()->ClearRecentArchives();
        if (shot.withRecent) {
            app->RecentFiles()->AddToRecentArchives(MakeFile(QStringLiteral("holiday-photos.zip")));
            app->RecentFiles()->AddToRecentArchives(MakeFile(QStringLiteral("project-sources.tar.xz")));
        }
        // The window gets its size before the launch, so the page is laid out for that width from
        // the start.
        Window::Current()->Resize(shot.width, 800);
        auto page = Launch();
        // The first theme of the edition's list that is light (or dark) and has no picture.
        for (const auto& theme : app->ThemeManager()->Themes()) {
            if (theme->IsLight() == shot.light && theme->Name() != QLatin1String("SystemTheme") &&
                theme->Name() != MainFrame::SnowThemeName) {
                app->ThemeManager()->Theme(theme);
                break;
            }
        }
        // Set explicitly for each row, including the closed ones, since a new page starts with the
        // recent panel open.
        page->ViewModel()->SetOpenedSubpane(shot.pane, shot.paneOpen);
        // Two items are the two files added above. They arrive asynchronously, so without the wait
        // the picture could show an empty list.
        if (shot.withRecent)
            testsupport::SpinUntil([&] { return page->RecentListView()->Items().Size() == 2; }, 3000);
        // The condition is never true, so this keeps the event loop running for the full 150 ms
        // and lets pending changes settle before the final layout.
        testsupport::SpinUntil([] { return false; }, 150);
        Window::Current()->RunLayoutNow();
        ASSERT_TRUE(Window::Current()->Screenshot(ShotPath(QString::fromLatin1(shot.name))));
    }
}

} // namespace
