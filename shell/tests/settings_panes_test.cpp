// The personalisation and about panes with their view model: the language choice and its
// restart message, the background tiles' frames, the picture of the day's message, the links,
// the editions, the date and the tile switch; the pane following the settings,
// the theme list and the theme's choice of backgrounds.
#include "shell/AboutFlyoutControl.h"
#include "shell/Backgrounds.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsFlyoutControl.h"
#include "shell/SettingsFlyoutsViewModel.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"
#include "shell/ViewModelBase.h"

#include "platform/networking/NetworkInformation.h"
#include "platform/notifications/SecondaryTile.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/system/Launcher.h"
#include "platform/system/UISettings.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/media/Transform.h"
#include "platform/xaml/media/animation/Storyboard.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::networking::NetworkConnectivityLevel;
using platform::networking::NetworkInformation;
using platform::system::ScriptedUriOpener;
using platform::xaml::Application;
using platform::xaml::Visibility;
using platform::xaml::Window;
using shell::SettingsFlyoutsViewModel;
using shell::SettingsManager;
using shell::ThemeManager;
using shell::ThemePtr;

namespace {

// Runs the view model and the two panes against a real theme manager, with the network level, the
// edition and the message box replaced by scripted values. SetUp prepares this process-wide state
// before the manager is initialised, and the presenter turns each message into text in a list. The
// tests call the view model directly or put a pane into the window, then read back the stored
// setting, the messages and the controls' properties. TearDown takes the overrides away again, so
// that they don't reach the next test.
class SettingsPanesTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        platform::ui::viewmanagement::UISettings::SetPreferenceForTesting(false);
        InstallEdition(LiteEdition);
        NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::InternetAccess);
        Application::SetCurrent(std::make_shared<Application>());
        manager = ThemeManager::Current();
        // The service is set before Init, so the manager is never initialised without one.
        manager->BackgroundService(std::make_shared<shell::PictureBackgroundService>());
        manager->Init();
        // Messages are kept as "title|message|button", the same form that Expected builds. The
        // coroutine waits for nothing, so code that awaits the presenter goes on at once, as if
        // the user had confirmed.
        shell::SetSimpleMessagePresenter([this](QString title, QString message, QString button) -> QCoro::Task<void> {
            messages << (title + QLatin1Char('|') + message + QLatin1Char('|') + button);
            co_return;
        });
    }
    void TearDown() override
    {
        // The presenter captures this fixture, so it has to go before the fixture is destroyed.
        shell::SetSimpleMessagePresenter({});
        NetworkInformation::SetConnectivityLevelForTesting(std::nullopt);
        // Takes the pane out of the window while the theme manager and the application still
        // exist. Tests that use the view model alone may not have a window, hence the check.
        if (auto w = Window::CurrentIfAny())
            w->Content(nullptr);
        Window::ResetCurrent();
        manager.reset();
        Application::SetCurrent(nullptr);
        platform::ui::viewmanagement::UISettings::SetPreferenceForTesting(std::nullopt);
        ShellFixture::TearDown();
    }
    ThemePtr Named(const QString& name) { return ThemeNamed(manager->Themes(), name); }
    // Builds the expected message from the resource strings themselves, so a reworded text doesn't
    // break the tests. The price is that an empty resource would match on both sides; a test that
    // depends on the text has to check that it isn't empty.
    QString Expected(const char* title, const char* text)
    {
        const auto loader = platform::resources::ResourceLoader::GetForCurrentView();
        return loader->GetString(QString::fromLatin1(title)) + QLatin1Char('|') + loader->GetString(QString::fromLatin1(text)) +
               QLatin1Char('|') + loader->GetString(QStringLiteral("MsgBtnOk"));
    }

    std::shared_ptr<ThemeManager> manager;
    QStringList messages;
};

TEST_F(SettingsPanesTest, TheLanguageChoiceIsStoredAndAnnouncedInTheNewLanguage)
{
    auto vm = std::make_shared<SettingsFlyoutsViewModel>();
    QStringList changed;
    // Collects the property names in the order in which they are raised. The list is not cleared
    // between the steps below, so each check on it covers everything since this line.
    vm->PropertyChanged([&](auto*, const auto& e) { changed << e.PropertyName(); });

    // The saved language again: nothing.
    vm->ChangeLanguage(QString());
    // No language has been stored yet, so the empty string equals the saved value and must cause
    // neither a message nor a notification.
    EXPECT_FALSE(vm->ShowRestartMessage());
    EXPECT_TRUE(changed.isEmpty());

    vm->ChangeLanguage(QStringLiteral("de-DE"));
    EXPECT_EQ(SettingsManager().Language(), QStringLiteral("de-DE"));
    EXPECT_TRUE(vm->ShowRestartMessage());
    // The name fills the %1 of both expected messages. It must not be empty, or the comparisons
    // would prove nothing about it.
    const QString name = shell::BrandLoader().GetName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(vm->RestartMessage(), QStringLiteral("Starten Sie %1 neu, um die neue Sprache zu verwenden.").arg(name));
    // One change raises exactly these two names, the flag before the text. This is checked before
    // the second change, which may add to the list.
    EXPECT_EQ(changed, (QStringList{QStringLiteral("ShowRestartMessage"), QStringLiteral("RestartMessage")}));

    // A second choice replaces the first message, and the wording follows the language just
    // chosen: German after de-DE, English after en-US.
    vm->ChangeLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(vm->RestartMessage(), QStringLiteral("Restart %1 to use the new language.").arg(name));
    // Only stored: the language of the running application stays.
    EXPECT_EQ(platform::resources::ResourceLoader::GetForCurrentView()->GetString(QStringLiteral("LanguageHeader")), QStringLiteral("Language"));
}

TEST_F(SettingsPanesTest, TheChosenBackgroundTileIsFramedAndTheOthersPlain)
{
    auto vm = std::make_shared<SettingsFlyoutsViewModel>();
    // Waits for the whole operation, so the stored value and the borders can be read straight
    // afterwards.
    testsupport::Await(vm->SetBackground(3));
    EXPECT_EQ(SettingsManager().Background(), 3);
    // The tile's own border and its selection frame exclude each other. Tile 3 gives "0" and "2",
    // the other five give "1" and "0".
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(vm->BackgroundBorder(i), i == 3 ? QStringLiteral("0") : QStringLiteral("1")) << i;
        EXPECT_EQ(vm->BackgroundSelectedBorder(i), i == 3 ? QStringLiteral("2") : QStringLiteral("0")) << i;
    }
    QStringList changed;
    // Subscribed only now, so the notifications raised by SetBackground above are not in the list.
    vm->PropertyChanged([&](auto*, const auto& e) { changed << e.PropertyName(); });
    vm->UpdateBackgroundSelection();
    QStringList expected;
    // All twelve names are expected, although the selection hasn't changed: first the six
    // selection frames, then the six plain borders.
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("BackgroundSelectedBorder%1").arg(i);
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("BackgroundBorder%1").arg(i);
    EXPECT_EQ(changed, expected);
}

TEST_F(SettingsPanesTest, ThePictureOfTheDayOfflineWithoutACacheSaysSoAndKeepsThePreviousChoice)
{
    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::None);
    auto vm = std::make_shared<SettingsFlyoutsViewModel>();
    // Gives the failing choice below something to fall back to. Background 2 works without a
    // network.
    testsupport::Await(vm->SetBackground(2));
    // Background 5 is the picture of the day. Offline and without a cached file it ends in exactly
    // one message, and the setting and the frame are at 2 afterwards.
    testsupport::Await(vm->SetBackground(5));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), Expected("Error", "BingError"));
    // Both sides of the comparison above come from the same resources and would also match if the
    // text were empty; this line rules that out.
    EXPECT_FALSE(platform::resources::ResourceLoader::GetForCurrentView()->GetString(QStringLiteral("BingError")).isEmpty());
    EXPECT_EQ(SettingsManager().Background(), 2);
    EXPECT_EQ(vm->BackgroundSelectedBorder(2), QStringLiteral("2"));
}

TEST_F(SettingsPanesTest, ThePictureOfTheDayOfflineWithACacheShowsItWithoutAMessage)
{
    NetworkInformation::SetConnectivityLevelForTesting(NetworkConnectivityLevel::None);
    QImage picture(32, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The cache is a plain file named bing.jpg in the local folder. Writing it here is enough for
    // the view model to find a picture while offline.
    ASSERT_TRUE(picture.save(platform::storage::ApplicationData::Current()->LocalFolder()->Path() + QStringLiteral("/bing.jpg"), "JPG"));
    auto vm = std::make_shared<SettingsFlyoutsViewModel>();
    testsupport::Await(vm->SetBackground(5));
    // The condition is never true, so this runs the event loop for the full 100 ms and gives a
    // late message time to arrive before the list is checked.
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(SettingsManager().Background(), 5);
    ASSERT_TRUE(manager->BackgroundImage());
    // A stored 5 alone would not prove that the cached file was read; the picture behind the image
    // has to be there as well.
    EXPECT_FALSE(manager->BackgroundImage()->Picture().isNull());
}

TEST_F(SettingsPanesTest, TheLinksOpenOnlyWhatTheyName)
{
    // Takes the place of the desktop while it is in scope and records the addresses instead of
    // opening them.
    ScriptedUriOpener desktop;
    auto vm = std::make_shared<SettingsFlyoutsViewModel>();
    testsupport::Await(vm->MailSupport());
    testsupport::Await(vm->OnUserManual());
    testsupport::Await(vm->OnTweeterFollow());
    testsupport::Await(vm->OnFacebookFollow());
    QStringList opened;
    for (const QUrl& url : desktop.Opened())
        opened << url.toString(QUrl::FullyEncoded);
    // Each call is awaited before the next, so the record has the order of the calls. The lines
    // below fix the literal value of the manual's address; the two follow links are compared only
    // with the view model's own strings.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("mailto:support@quillet.example.com"), vm->UserManual, vm->TwitterUrl, vm->FacebookUrl}));
    EXPECT_EQ(vm->SupportEmail, QStringLiteral("support@quillet.example.com"));
    EXPECT_EQ(vm->UserManual, QStringLiteral("https://quillet.example.com/manual/en"));
    EXPECT_EQ(vm->Version, QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsPanesTest, TheEditionsTheDateAndTheTileSwitch)
{
    // A new view model is made after each InstallEdition, so each one starts under the edition
    // being tested. The last entry, the Surface edition, stays installed for the rest of this
    // test.
    for (const auto& [edition, bing] : {std::pair{MainEdition, false}, std::pair{LiteEdition, true}, std::pair{BetaEdition, true},
                                        std::pair{LiteBetaEdition, true}, std::pair{SurfaceEdition, false}}) {
        InstallEdition(edition);
        EXPECT_EQ(std::make_shared<SettingsFlyoutsViewModel>()->IsBingEnabled(), bing) << edition.toStdString();
    }
    // The default locale belongs to the whole process, so it is remembered here and put back
    // below. The checks between are EXPECT, not ASSERT, so that a mismatch doesn't skip the
    // restoring.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The same day in two notations, 9/26/2012 and 26.09.2012. The trailing space is part of the
    // returned text.
    EXPECT_EQ(SettingsFlyoutsViewModel::LastModificationDate(), QStringLiteral("9/26/2012 "));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SettingsFlyoutsViewModel::LastModificationDate(), QStringLiteral("26.09.2012 "));
    QLocale::setDefault(saved);

    // The switch is hidden on this desktop; the tile operations still keep the platform's record.
    auto pane = std::make_shared<shell::SettingsFlyoutControl>();
    EXPECT_FALSE(pane->IsTransparentTileAvaliable());
    auto vm = pane->ViewModel();
    EXPECT_FALSE(vm->IsTransparentTileEnabled());
    // The call returns without a result to wait for, so the state is polled.
    vm->ToggleTransparentTile(true);
    EXPECT_TRUE(testsupport::SpinUntil([&] { return vm->IsTransparentTileEnabled(); }));
    // Switching on a tile that is already there must not make a second one. The 100 ms let the
    // repeated request finish before the tiles are counted.
    vm->ToggleTransparentTile(true);
    testsupport::SpinUntil([] { return false; }, 100);
    EXPECT_EQ(testsupport::Await(platform::notifications::SecondaryTile::FindAllAsync()).size(), 1u);
    vm->ToggleTransparentTile(false);
    EXPECT_TRUE(testsupport::SpinUntil([&] { return !vm->IsTransparentTileEnabled(); }));
}

TEST_F(SettingsPanesTest, ThePaneFollowsTheSettingTheThemeListAndTheLanguageSelector)
{
    auto pane = std::make_shared<shell::SettingsFlyoutControl>();
    auto window = Window::Current();
    window->Resize(308, 760);
    window->Content(pane);
    window->Activate();
    // Runs the layout at once instead of waiting for the event loop, so the list and the tiles can
    // be read on the next lines.
    window->RunLayoutNow();
    EXPECT_EQ(pane->ThemeListView()->Items().Size(), uint32_t(manager->Themes().size()));
    // A change made elsewhere (the theme manager restoring a value) moves the frame.
    manager->Settings()->Background(3);
    // The view model's strings arrive here as thicknesses: "0" and "2" for the chosen tile 3, "1"
    // and "0" for tile 1.
    EXPECT_EQ(pane->BackgroundTile(3)->BorderThickness().Left, 0.0);
    EXPECT_EQ(pane->BackgroundSelectionFrame(3)->BorderThickness().Left, 2.0);
    EXPECT_EQ(pane->BackgroundTile(1)->BorderThickness().Left, 1.0);
    EXPECT_EQ(pane->BackgroundSelectionFrame(1)->BorderThickness().Left, 0.0);
    // A tap applies the background.
    pane->Background_Tapped(0);
    // The tap handler returns before the background is necessarily applied, hence the wait.
    // Background 0 leaves the manager without an image.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return manager->Settings()->Background() == 0; }, 2000));
    EXPECT_FALSE(manager->BackgroundImage());
    EXPECT_EQ(pane->BackgroundSelectionFrame(0)->BorderThickness().Left, 2.0);

    // The built-in tiles show the pictures as the active theme draws them.
    auto picture = [&](int n) {
        // A source that isn't a bitmap gives an empty string, so the comparison fails with a
        // readable result instead of a crash on a null pointer.
        auto bitmap = std::dynamic_pointer_cast<platform::xaml::media::imaging::BitmapImage>(pane->BackgroundPicture(n)->Source());
        return bitmap ? bitmap->UriSource().toString() : QString();
    };
    pane->SetTheme(Named(QStringLiteral("SunnyDayTheme")));
    // The expected file depends on this: tile 2 shows Back2Black under a light theme and
    // Back2White under the dark one chosen next.
    ASSERT_TRUE(manager->IsThemeLight());
    EXPECT_EQ(picture(2), QStringLiteral("ms-appx:///Assets/Back2Black.png"));
    // Picking a theme in the list applies it, and the tiles follow.
    pane->ThemeList_ItemClick(platform::Box(Named(QStringLiteral("DarkKnightTheme"))));
    EXPECT_EQ(manager->Theme()->Name(), QStringLiteral("DarkKnightTheme"));
    EXPECT_EQ(picture(2), QStringLiteral("ms-appx:///Assets/Back2White.png"));
    // Only the editions with the picture of the day show its tile.
    EXPECT_EQ(pane->BackgroundTile(5)->Visibility(), Visibility::Visible);

    // The language selector's choice reaches the view model and the message shows.
    EXPECT_EQ(pane->RestartMessageText()->Visibility(), Visibility::Collapsed);
    pane->OnLanguageChanged(QStringLiteral("de-DE"));
    EXPECT_EQ(SettingsManager().Language(), QStringLiteral("de-DE"));
    window->RunLayoutNow();
    EXPECT_EQ(pane->RestartMessageText()->Visibility(), Visibility::Visible);
    EXPECT_EQ(pane->RestartMessageText()->Text(), pane->ViewModel()->RestartMessage());

    // The snow theme's thumbnail sways while the pane is loaded.
    using platform::xaml::media::animation::ClockState;
    EXPECT_EQ(pane->SnowflakeStoryboard()->GetCurrentState(), ClockState::Active);
    // The animation moves a translate transform. The cast fails if the first child of the
    // storyboard targets anything else.
    auto swaying = std::dynamic_pointer_cast<platform::xaml::media::TranslateTransform>(
        platform::xaml::media::animation::Storyboard::GetTarget(pane->SnowflakeStoryboard()->Children().front()));
    ASSERT_TRUE(swaying);

    // Unloaded, the pane no longer follows the settings and the sway stops.
    window->Content(nullptr);
    // The layout pass after the content is removed completes the unloading. The setting is changed
    // only then, and tile 4 keeps its border of 1; a pane still following would show 0.
    window->RunLayoutNow();
    manager->Settings()->Background(4);
    EXPECT_EQ(pane->BackgroundTile(4)->BorderThickness().Left, 1.0);
    EXPECT_EQ(pane->SnowflakeStoryboard()->GetCurrentState(), ClockState::Stopped);
}

TEST_F(SettingsPanesTest, AThemeWithItsOwnPictureHidesTheBackgroundChoice)
{
    const ThemePtr own = Named(QStringLiteral("ChristmasSnowTheme"));
    ASSERT_TRUE(own);
    // A precondition: if this theme ever allowed a choice of backgrounds, the test would say
    // nothing about hiding it.
    ASSERT_EQ(own->BackgroundsBlockVisibility(), Visibility::Collapsed);
    auto pane = std::make_shared<shell::SettingsFlyoutControl>();
    auto window = Window::Current();
    window->Content(pane);
    window->Activate();
    window->RunLayoutNow();
    // The block is visible under the starting theme, so the collapse below can only come from
    // SetTheme.
    EXPECT_EQ(pane->BackgroundsBlock()->Visibility(), Visibility::Visible);
    pane->SetTheme(own);
    EXPECT_EQ(pane->BackgroundsBlock()->Visibility(), Visibility::Collapsed);
}

TEST_F(SettingsPanesTest, TheAboutPaneShowsTheVersionAndTheLinksGoThroughTheViewModel)
{
    ScriptedUriOpener desktop;
    auto pane = std::make_shared<shell::AboutFlyoutControl>();
    auto window = Window::Current();
    window->Content(pane);
    window->Activate();
    window->RunLayoutNow();
    EXPECT_EQ(pane->VersionText()->Text(), QStringLiteral("Version 1.2.3.4"));
    EXPECT_TRUE(pane->SupportLink()->Content().toString().contains(QStringLiteral("support@quillet.example.com")));
    // Raising Click runs the attached handlers without any mouse input. They return nothing that
    // could be awaited, so the opened links are polled for.
    pane->SupportLink()->Click.Raise(nullptr, platform::xaml::RoutedEventArgs());
    pane->UserManualLink()->Click.Raise(nullptr, platform::xaml::RoutedEventArgs());
    EXPECT_TRUE(testsupport::SpinUntil([&] { return desktop.Opened().size() == 2; }, 2000));
    // Stops here when a link is missing, because the lookups at 0 and 1 below would run past the
    // end of the list.
    ASSERT_EQ(desktop.Opened().size(), 2);
    EXPECT_EQ(desktop.Opened().at(0).toString(), QStringLiteral("mailto:support@quillet.example.com"));
    EXPECT_EQ(desktop.Opened().at(1).toString(), pane->ViewModel()->UserManual);
}

} // namespace
