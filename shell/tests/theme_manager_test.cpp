/*
 * Runs the theme manager against a settings store in a temporary folder and checks which themes an
 * edition offers, which one a start selects, what an assignment announces and saves, and whether
 * the resulting colours can be read. Tests that need a manager call Started(), which puts a new
 * application object in place first, so the edition, the saved name and the desktop preference
 * have to be set before that call. What passes from one start to the next is the name under the
 * "Theme" roaming key. The package, data folder, application and preference are process-wide, so
 * the fixture's teardown undoes them for the next test.
 */
#include "shell/ColorContrast.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"
#include "shell/ThemeResources.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/system/UISettings.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/Theme.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::storage::ApplicationData;
using platform::ui::viewmanagement::UISettings;
using platform::xaml::Application;
using platform::xaml::ApplicationTheme;
using shell::IBackgroundService;
using shell::SettingsManager;
using shell::SystemTheme;
using shell::Theme;
using shell::ThemeManager;
using shell::ThemePtr;

namespace {

// A null brush becomes an invalid QColor, so callers can tell a missing brush with isValid()
// instead of dereferencing null.
QColor ColorOf(const shell::SolidColorBrushPtr& brush) { return brush ? brush->ToQBrush().color() : QColor(); }

class ThemeManagerTest : public ShellFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it points the application data at the temporary folder, into
        // which InstallEdition also writes its package description.
        ShellFixture::SetUp();
        Application::SetCurrent(std::make_shared<Application>());
        // False is the light preference. Setting it keeps the results independent of the desktop
        // the tests run on.
        UISettings::SetPreferenceForTesting(false);
        // The default for the tests; one that needs the surface edition installs it over this and
        // then starts a manager.
        InstallEdition(MainEdition);
    }
    void TearDown() override
    {
        // The window is dropped while the application is still current, and the base runs last
        // because it clears the data folder and package set up first.
        platform::xaml::Window::ResetCurrent();
        Application::SetCurrent(nullptr);
        // An empty optional removes the override altogether, which is different from choosing
        // light with false.
        UISettings::SetPreferenceForTesting(std::nullopt);
        ShellFixture::TearDown();
    }
    // A manager as a start makes it: on a new application object, after a restart.
    std::shared_ptr<ThemeManager> Started()
    {
        // The new application object has to be current before the manager is asked for. Tests call
        // this repeatedly and expect the edition and the saved name to be read again, as when the
        // list changes after InstallEdition.
        Application::SetCurrent(std::make_shared<Application>());
        auto manager = ThemeManager::Current();
        manager->Init();
        return manager;
    }
    QString SavedTheme()
    {
        // A missing key reads as an empty string, so a comparison with an expected name fails
        // plainly instead of throwing on an empty optional.
        return ApplicationData::Current()->RoamingSettings()->Values().TryLookup<QString>(QStringLiteral("Theme")).value_or(QString());
    }
    static ThemePtr Named(const QList<ThemePtr>& themes, const QString& name)
    {
        // The comparison is exact, including case. Null for an unknown name is part of the
        // contract: the legibility test uses it to find themes it has not collected yet.
        for (const auto& t : themes)
            if (t->Name() == name)
                return t;
        return nullptr;
    }
};

TEST_F(ThemeManagerTest, EachEditionListsItsThemesInOrder)
{
    auto manager = Started();
    QStringList names;
    for (const auto& t : manager->Themes())
        names << t->Name();
    // Comparing the lists whole checks the order and the count as well as the names.
    EXPECT_EQ(names, ThemeManager::MainThemeNames());

    // The edition must change before the next start, since the list is expected to come from the
    // package installed at that moment.
    InstallEdition(SurfaceEdition);
    auto surface = Started();
    names.clear();
    for (const auto& t : surface->Themes())
        names << t->Name();
    EXPECT_EQ(names, ThemeManager::SurfaceThemeNames());
    // The name alone would not show that the entry has the class that follows the desktop, so its
    // type is checked too.
    EXPECT_TRUE(dynamic_cast<SystemTheme*>(surface->Themes().last().get()));
}

TEST_F(ThemeManagerTest, WithoutASavedThemeTheEditionsDefaultApplies)
{
    EXPECT_EQ(Started()->Theme()->Name(), QStringLiteral("GrapeValleyTheme"));
    // A start writes the theme it fell back to, so the default becomes the saved theme from then
    // on.
    EXPECT_EQ(SavedTheme(), QStringLiteral("GrapeValleyTheme"));
    // Without this the second start would find GrapeValleyTheme saved and would no longer test the
    // case of no saved value.
    ApplicationData::Current()->RoamingSettings()->Values().Remove(QStringLiteral("Theme"));
    InstallEdition(SurfaceEdition);
    EXPECT_EQ(Started()->Theme()->Name(), QStringLiteral("WhiteTheme"));
}

TEST_F(ThemeManagerTest, ChosenThemeSurvivesARestart)
{
    auto manager = Started();
    manager->Theme(Named(manager->Themes(), QStringLiteral("CoolWaterTheme")));
    // Drops the data held in memory. Together with Restart(), which sets the same folder again, it
    // makes the next read come from disk.
    ApplicationData::ResetForTesting();
    Restart();
    // Read before a manager starts, because a start saves a name itself and could hide a lost
    // value.
    EXPECT_EQ(SavedTheme(), QStringLiteral("CoolWaterTheme"));
    EXPECT_EQ(Started()->Theme()->Name(), QStringLiteral("CoolWaterTheme"));
}

TEST_F(ThemeManagerTest, SavedNameOutsideTheListOrInOtherCaseGivesTheFirstTheme)
{
    InstallEdition(SurfaceEdition);
    // Another edition's theme, then two names in the wrong case. BLACKTHEME is the telling one: a
    // match that ignored case would give BlackTheme, while whitetheme leads to the first theme
    // either way.
    const char* saved[] = {"CoolWaterTheme", "whitetheme", "BLACKTHEME", ""};
    for (const char* name : saved) {
        SCOPED_TRACE(name);
        ApplicationData::Current()->RoamingSettings()->Values().Insert(QStringLiteral("Theme"), QString::fromLatin1(name));
        EXPECT_EQ(Started()->Theme()->Name(), QStringLiteral("WhiteTheme"));
        // The unusable name is replaced in the settings too, so the correction lasts beyond this
        // start.
        EXPECT_EQ(SavedTheme(), QStringLiteral("WhiteTheme"));
    }
    // The counterpart: with the exact spelling the second theme is chosen, so the results above
    // come from the names and not from ignoring the setting.
    ApplicationData::Current()->RoamingSettings()->Values().Insert(QStringLiteral("Theme"), QStringLiteral("BlackTheme"));
    EXPECT_EQ(Started()->Theme()->Name(), QStringLiteral("BlackTheme"));
}

TEST_F(ThemeManagerTest, AssignmentNotifiesInOrderAndRaisesThemeChangedOnce)
{
    auto manager = Started();
    QStringList notified;
    QStringList changed;
    auto p = manager->PropertyChanged([&](auto*, const auto& args) { notified << args.PropertyName(); });
    auto c = manager->ThemeChanged([&](const QString& name) {
        changed << name;
        // Handlers run after every other step: the theme is active and stored.
        EXPECT_TRUE(manager->Theme()->IsActive());
        EXPECT_EQ(SavedTheme(), name);
    });

    // Assigning the theme already in use is not skipped. The derived properties are announced
    // again, then "Theme" once at the end, and ThemeChanged is raised.
    manager->Theme(manager->Theme());
    const QStringList derived{QStringLiteral("IsPhotoBackground"), QStringLiteral("ItemBackgroundColor"),
                              QStringLiteral("AppBarBackgroundColor")};
    EXPECT_EQ(notified.count(QStringLiteral("Theme")), 1);
    // Just the first four entries are compared, so further notifications may follow without
    // breaking the test.
    EXPECT_EQ(notified.mid(0, 4), derived + QStringList{QStringLiteral("Theme")});
    EXPECT_EQ(changed, QStringList{QStringLiteral("GrapeValleyTheme")});

    notified.clear();
    changed.clear();
    manager->Theme(Named(manager->Themes(), QStringLiteral("SunnyDayTheme")));
    // A different theme is announced twice: first when the value changes, and again after the
    // three derived properties, when they already match it.
    EXPECT_EQ(notified.count(QStringLiteral("Theme")), 2);
    EXPECT_EQ(notified.mid(0, 5), QStringList{QStringLiteral("Theme")} + derived + QStringList{QStringLiteral("Theme")});
    EXPECT_EQ(changed, QStringList{QStringLiteral("SunnyDayTheme")});
    // Passing the token back unregisters the handler. Both handlers hold references to locals of
    // this test, so they must not stay registered after it.
    manager->PropertyChanged(p);
    manager->ThemeChanged(c);

    // Counts active themes over the whole list, which catches a previous theme that was left
    // active as well as a new one that was not activated.
    int active = 0;
    for (const auto& t : manager->Themes())
        active += t->IsActive() ? 1 : 0;
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(manager->Theme()->IsActive());
}

TEST_F(ThemeManagerTest, DerivedColoursFollowThePhotoBackground)
{
    auto manager = Started();
    const auto& theme = manager->Theme();
    ASSERT_EQ(theme->Name(), QStringLiteral("GrapeValleyTheme"));
    for (int background : {0, 1, 2, 3}) {
        SCOPED_TRACE(background);
        // Waits for the task to finish, since the derived colours are compared right after it.
        testsupport::Await(manager->SetBackgroundAsync(background, true));
        EXPECT_FALSE(manager->IsPhotoBackground());
        EXPECT_EQ(manager->AppBarBackgroundColor(), theme->AppBarBackgroundColor());
        EXPECT_EQ(manager->ItemBackgroundColor(), theme->ItemBackgroundColor());
    }
    // Choices 4 and 5 count as photos, so the app bar and the items both switch to the theme's
    // contrast ground, while 0 to 3 keep the theme's own two colours.
    for (int background : {4, 5}) {
        SCOPED_TRACE(background);
        testsupport::Await(manager->SetBackgroundAsync(background, true));
        // A newly made SettingsManager reads the choice, so this checks the stored setting and not
        // a value kept by the manager.
        EXPECT_EQ(SettingsManager().Background(), background);
        EXPECT_TRUE(manager->IsPhotoBackground());
        EXPECT_EQ(manager->AppBarBackgroundColor(), theme->ItemContastBackgroundColor());
        EXPECT_EQ(manager->ItemBackgroundColor(), theme->ItemContastBackgroundColor());
    }
    // A theme with a picture of its own is a photo background whatever the choice.
    testsupport::Await(manager->SetBackgroundAsync(0, true));
    auto snow = Named(manager->Themes(), QStringLiteral("ChristmasSnowTheme"));
    manager->Theme(snow);
    EXPECT_TRUE(manager->IsPhotoBackground());
    EXPECT_EQ(manager->AppBarBackgroundColor(), snow->ItemContastBackgroundColor());
    auto picture = std::dynamic_pointer_cast<platform::xaml::media::imaging::BitmapImage>(manager->BackgroundImage());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->UriSource(), QUrl(snow->BackgroundImage()));
    // The picture loads in the background and its width stays 0 until then, so the test waits; a
    // wrong address would end in a timeout.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return picture->PixelWidth() > 0; }));
}

TEST_F(ThemeManagerTest, BackgroundFailureNeverReachesTheThemeAssignment)
{
    struct Failing : IBackgroundService {
        int calls = 0;
        QCoro::Task<void> SetBackgroundAsync(ThemeManager&, int, bool) override
        {
            // Counted before the throw, so the test can tell a failure that was contained from a
            // service that was never called.
            ++calls;
            throw std::runtime_error("no picture of the day without a network");
            // Never reached, but its presence makes the function a coroutine. Without it the
            // exception would leave the call itself instead of being kept in the task for whoever
            // awaits it.
            co_return;
        }
    };
    auto failing = std::make_shared<Failing>();
    auto manager = Started();
    manager->BackgroundService(failing);
    // With choice 5 stored, the theme assignment turns to the service for the background, which is
    // where the failure arises.
    SettingsManager().Background(5);
    EXPECT_NO_THROW(manager->Theme(Named(manager->Themes(), QStringLiteral("DarkKnightTheme"))));
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(manager->Theme()->Name(), QStringLiteral("DarkKnightTheme"));
    // Who awaits it sees the failure.
    EXPECT_THROW(testsupport::Await(manager->SetBackgroundAsync(5, true)), std::runtime_error);
}

TEST_F(ThemeManagerTest, LightOrDarkFollowsTheThemeAcrossTheElementTree)
{
    platform::xaml::Window::Current()->Activate();
    auto manager = Started();
    auto app = Application::Current();
    // The desktop preference is light in this fixture, so Dark here shows that the chosen theme
    // decides and not the desktop.
    EXPECT_EQ(app->RequestedTheme(), ApplicationTheme::Dark);
    // As an element finds it: the application's resources, then the element tree's own.
    const auto page = [&] {
        const QString key = QStringLiteral("ApplicationPageBackgroundThemeBrush");
        QVariant v = app->Resources()->TryLookup(key, app->RequestedTheme());
        // An invalid value means the application does not override the key. That is the expected
        // state under the system theme, and the lookup then ends at the platform's own colour.
        if (!v.isValid())
            v = platform::xaml::theme::SystemResources()->TryLookup(key, app->RequestedTheme());
        return ColorOf(platform::Unbox<platform::xaml::media::SolidColorBrush>(v));
    };
    EXPECT_EQ(page(), ColorOf(manager->Theme()->BackgroundColor()));

    manager->Theme(Named(manager->Themes(), QStringLiteral("SunnyDayTheme")));
    EXPECT_EQ(app->RequestedTheme(), ApplicationTheme::Light);
    EXPECT_EQ(page(), ColorOf(manager->Theme()->BackgroundColor()));
    // The title bar is recorded with a text colour that reads on it.
    EXPECT_EQ(manager->TitleBar().BackgroundColor, ColorOf(manager->Theme()->TitleBarBackgroundColor()));
    EXPECT_GE(shell::contrast::Ratio(manager->TitleBar().ForegroundColor, manager->TitleBar().BackgroundColor), 4.5);
    auto& viewTitleBar = platform::ui::viewmanagement::ApplicationView::GetForCurrentView()->TitleBar();
    // The manager's record and the real title bar of the view are two places; both must carry the
    // same colours.
    EXPECT_EQ(viewTitleBar.BackgroundColor(), manager->TitleBar().BackgroundColor);
    EXPECT_EQ(viewTitleBar.ForegroundColor(), manager->TitleBar().ForegroundColor);

    // The system theme follows the desktop and leaves the element tree's own colours.
    auto system = Named(manager->Themes(), QStringLiteral("SystemTheme"));
    // The preference is set before the assignment because the theme is expected to look at it
    // then. That is also why the same theme is assigned again below after the preference changes.
    UISettings::SetPreferenceForTesting(true);
    manager->Theme(system);
    EXPECT_EQ(app->RequestedTheme(), ApplicationTheme::Dark);
    EXPECT_FALSE(system->IsLight());
    EXPECT_EQ(page(), platform::xaml::theme::ColorsFor(ApplicationTheme::Dark).Background);
    UISettings::SetPreferenceForTesting(false);
    manager->Theme(system);
    EXPECT_TRUE(system->IsLight());
    EXPECT_EQ(page(), platform::xaml::theme::ColorsFor(ApplicationTheme::Light).Background);
}

TEST_F(ThemeManagerTest, SystemThemeBrushesFollowTheRequestedTheme)
{
    // Made without a manager: its brushes are expected to follow the application's requested theme
    // alone. The desktop preference stays light throughout, even where dark is expected.
    SystemTheme system;
    auto app = Application::Current();
    app->RequestedTheme(ApplicationTheme::Light);
    EXPECT_TRUE(system.IsLight());
    EXPECT_EQ(system.RequestedTheme(), platform::xaml::ElementTheme::Light);
    EXPECT_EQ(ColorOf(system.BackgroundColor()), QColor(Qt::white));
    // The same object must now answer differently, so nothing may be kept from the light phase.
    app->RequestedTheme(ApplicationTheme::Dark);
    EXPECT_FALSE(system.IsLight());
    EXPECT_EQ(ColorOf(system.BackgroundColor()), QColor(Qt::black));
    // Every brush it takes from the desktop is there; the other three come from its file.
    const QStringList own{QStringLiteral("WallpaperBackgroundColor"), QStringLiteral("BorderColor"), QStringLiteral("AppDefaultColor")};
    for (const QString& name : Theme::BrushNames())
        if (!own.contains(name)) {
            // Checks that the brush exists, not its colour; the message names the missing one.
            EXPECT_TRUE(system.Brush(name)) << name.toStdString();
        }
}

TEST_F(ThemeManagerTest, DisplayNameIsTheLocalisedTextOrTheValueItself)
{
    Theme t;
    // The setter takes a text key, and the getter answers with the text found for it.
    t.DisplayName(QStringLiteral("GrapeValleyTheme"));
    EXPECT_EQ(t.DisplayName(), QStringLiteral("Grape valley"));
    // With no text for the key, the key itself comes back, so a theme lacking a translation still
    // shows a name.
    t.DisplayName(QStringLiteral("NoSuchTheme"));
    EXPECT_EQ(t.DisplayName(), QStringLiteral("NoSuchTheme"));
}

// Every text brush reads on every surface it is shown on, in every theme; over a picture the
// contrast ground is checked on both a black and a white picture.
TEST_F(ThemeManagerTest, EveryThemeIsLegible)
{
    auto manager = Started();
    // A list of its own, to which the surface edition's extra themes are added; names already
    // present are left out so a shared theme is not checked twice.
    QList<ThemePtr> all = manager->Themes();
    InstallEdition(SurfaceEdition);
    for (const auto& t : Started()->Themes())
        if (!Named(all, t->Name()))
            all << t;
    // Guards the loops below: if a theme dropped out of the lists, they would otherwise pass with
    // less checked.
    ASSERT_EQ(all.size(), 15);
    const char* grounds[] = {"BackgroundColor", "ItemBackgroundColor", "AppBarBackgroundColor", "PopUpBackgroundColor",
                             "HamburgerBackgroundColor", "ViewerBackgroundColor"};
    const char* texts[] = {"TextColor", "SubTextColor", "SubSubTextColor", "HyperlinkColor", "AccentColor", "ItemIconColor"};
    for (bool dark : {false, true}) {
        // Done for both modes because the system theme's brushes change with the requested theme.
        Application::Current()->RequestedTheme(dark ? ApplicationTheme::Dark : ApplicationTheme::Light);
        for (const auto& t : all) {
            SCOPED_TRACE(t->Name().toStdString());
            for (const char* g : grounds) {
                const QColor ground = ColorOf(t->Brush(QString::fromLatin1(g)));
                ASSERT_TRUE(ground.isValid()) << g;
                for (const char* x : texts) {
                    // The text colour is laid over the ground first, so a translucent brush is
                    // judged by the colour that is actually seen.
                    const QColor text = shell::contrast::Composite(ColorOf(t->Brush(QString::fromLatin1(x))), ground);
                    EXPECT_GE(shell::contrast::Ratio(text, ground), 4.5) << x << " on " << g;
                }
            }
            // Black and white are the extremes a picture can put behind the contrast ground.
            for (const QColor& picture : {QColor(Qt::black), QColor(Qt::white)}) {
                const QColor ground = shell::contrast::Composite(ColorOf(t->ItemContastBackgroundColor()), picture);
                for (const char* x : {"TextColor", "SubTextColor", "SubSubTextColor"})
                    EXPECT_GE(shell::contrast::Ratio(ColorOf(t->Brush(QString::fromLatin1(x))), ground), 4.5)
                        << x << " over a picture " << picture.name().toStdString();
            }
            EXPECT_FALSE(t->ThumbnailImage().isEmpty());
            EXPECT_TRUE(QFile::exists(QString(t->ThumbnailImage()).replace(QStringLiteral("ms-appx:///"), QStringLiteral(":/"))));
        }
    }
}

TEST_F(ThemeManagerTest, ThemeFilesAreChecked)
{
    const QString good = QStringLiteral(":/themes/WhiteTheme.xml");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const auto write = [&](const QString& content) {
        const QString path = _dir.filePath(QStringLiteral("theme.xml"));
        // The file object closes when the lambda returns, so the content is on disk before
        // LoadTheme opens the path. The same path is reused, hence the truncation.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content.toUtf8());
        return path;
    };
    // The unchanged text must load from the same place first; otherwise the failures below could
    // come from the copying and not from the damage.
    EXPECT_EQ(shell::theme_resources::LoadTheme(write(text))->Name(), QStringLiteral("WhiteTheme"));
    // One kind of damage per entry: a missing brush, a bad colour, an unknown brush name, a flag
    // that is neither true nor false, a document type declaration, and a file cut in half. If the
    // theme file changes so that a replacement finds nothing, the text stays valid and the test
    // fails, so keep the patterns in step with it.
    const QString broken[] = {
        QString(text).remove(QRegularExpression(QStringLiteral("<brush name=\"BorderColor\"[^>]*>"))),
        QString(text).replace(QStringLiteral("#1A1A1A"), QStringLiteral("not a colour")),
        QString(text).replace(QStringLiteral("name=\"TextColor\""), QStringLiteral("name=\"TextColour\"")),
        QString(text).replace(QStringLiteral("isLight=\"true\""), QStringLiteral("isLight=\"yes\"")),
        QString(text).replace(QStringLiteral("<theme "), QStringLiteral("<!DOCTYPE t [<!ENTITY e \"x\">]><theme ")),
        QString(text).left(text.size() / 2),
    };
    for (const auto& b : broken)
        EXPECT_THROW(shell::theme_resources::LoadTheme(write(b)), platform::PlatformError);
}

} // namespace
