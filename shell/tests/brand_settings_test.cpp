/*
 * Checks the brand values that BrandLoader returns for the installed package and the user settings
 * that SettingsManager reads and writes. Every test installs an edition first, because the answers
 * depend on it, and only then builds a loader or a manager. The settings tests look into the local
 * and roaming ApplicationData containers as well as at the getters, so stored key names and types
 * are pinned along with the round trip. A Restart between a write and a read separates what was
 * persisted from what an object merely remembers.
 */
#include "shell/BrandLoader.h"
#include "shell/SettingsManager.h"

#include "platform/appdata/ApplicationData.h"
#include "support/ShellTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::storage::ApplicationData;
using platform::system::AnalyticsInfo;
using shell::BrandLoader;
using shell::SettingsManager;

namespace {

class BrandTest : public ShellFixture {};

// One row of the edition table. ownAnalyticsId says whether the id must differ from the main
// edition's, so the table can do without literal ids.
struct EditionCase {
    QString package;
    QString appName;
    QString defaultTheme;
    bool ownAnalyticsId;
};

TEST_F(BrandTest, EveryEditionHasItsValues)
{
    InstallEdition(MainEdition);
    // Read ahead of the loop as the reference for the id comparison, since the loop replaces the
    // installed edition.
    const QString mainId = BrandLoader().GetString(QStringLiteral("AnalyticsId"));
    const EditionCase cases[] = {
        {MainEdition, "Quillet", "GrapeValleyTheme", false},
        {LiteEdition, "Quillet", "GrapeValleyTheme", true},
        {BetaEdition, "Quillet", "GrapeValleyTheme", false},
        {LiteBetaEdition, "Quillet", "GrapeValleyTheme", false},
        {SurfaceEdition, "Quillet Surface Edition", "WhiteTheme", false},
        // Names compare exactly; anything else is a development build with the main values.
        {QStringLiteral("DenhartLLC.quilletlite"), "Quillet", "GrapeValleyTheme", false},
        {QStringLiteral("Someone.Else"), "Quillet", "GrapeValleyTheme", false},
        {QString(), "Quillet", "GrapeValleyTheme", false},
    };
    // Prefix, eight digits, dash and one digit make 3 + 8 + 1 + 1 = 13 characters. The size check
    // below adds to the pattern, because $ also matches before a final newline.
    const QRegularExpression analyticsForm(QStringLiteral("^UA-\\d{8}-\\d$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        InstallEdition(c.package);
        // Built after the edition is installed, so the loader cannot hold values of the previous
        // row.
        const BrandLoader brand;
        EXPECT_EQ(brand.GetName(), c.appName);
        EXPECT_EQ(brand.GetString(QStringLiteral("AppName")), c.appName);
        EXPECT_EQ(brand.GetString(QStringLiteral("DefaultThemeName")), c.defaultTheme);
        const QString id = brand.GetString(QStringLiteral("AnalyticsId"));
        EXPECT_TRUE(analyticsForm.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(id.size(), 13);
        // Comparing two booleans fails the row both when an own id is missing and when an
        // unexpected one appears.
        EXPECT_EQ(id != mainId, c.ownAnalyticsId);
        // Every key the application asks for is there, of its kind.
        EXPECT_TRUE(brand.GetString(QStringLiteral("SupportEmail")).contains(QLatin1Char('@')));
        EXPECT_TRUE(brand.GetString(QStringLiteral("SupportEmail.Windows.Mobile")).contains(QLatin1Char('@')));
        EXPECT_TRUE(brand.GetString(QStringLiteral("TwitterName")).startsWith(QLatin1Char('@')));
        for (const char* url : {"TwitterURL", "TwitterSendMessageUrl", "FacebookURL"})
            EXPECT_TRUE(brand.GetString(QString::fromLatin1(url)).startsWith(QLatin1String("https://"))) << url;
    }
}

// A plain key resolves to the variant that has the device family appended: on Windows.Mobile,
// SupportEmail yields what SupportEmail.Windows.Mobile yields when asked for by its full name.
TEST_F(BrandTest, DeviceSpecificValueWinsOnItsDeviceFamily)
{
    InstallEdition(MainEdition);
    EXPECT_EQ(BrandLoader::DeviceFamily(), QStringLiteral("Windows.Desktop"));
    const QString desktop = BrandLoader().GetString(QStringLiteral("SupportEmail"));
    const QString phone = BrandLoader().GetString(QStringLiteral("SupportEmail.Windows.Mobile"));
    // The two addresses must differ, or the check after the switch would pass without any device
    // lookup.
    EXPECT_NE(desktop, phone);

    AnalyticsInfo::SetDeviceFamilyForTesting(QStringLiteral("Windows.Mobile"));
    EXPECT_EQ(BrandLoader().GetString(QStringLiteral("SupportEmail")), phone);
    // Keys without a phone value read their plain value.
    EXPECT_EQ(BrandLoader().GetString(QStringLiteral("DefaultThemeName")), QStringLiteral("GrapeValleyTheme"));
}

// A missing key throws instead of yielding an empty string, so a misspelt key cannot pass for a
// blank value.
TEST_F(BrandTest, UnknownKeyIsTheCallersError)
{
    InstallEdition(MainEdition);
    EXPECT_THROW(BrandLoader().GetString(QStringLiteral("NoSuchKey")), shell::KeyNotFoundException);
}

class SettingsManagerTest : public ShellFixture {};

// Several defaults are not the zero value of their type, such as true for Ascending and 1 for
// Background, so a getter returning a default-constructed value fails here.
TEST_F(SettingsManagerTest, FreshInstallationReadsEveryDefault)
{
    InstallEdition(MainEdition);
    SettingsManager settings;
    EXPECT_TRUE(settings.ShowSplitViewPane());
    EXPECT_EQ(settings.Language(), QString());
    EXPECT_TRUE(settings.IsRepeatAllChecked());
    EXPECT_EQ(settings.CurrentTheme(), QStringLiteral("GrapeValleyTheme"));
    EXPECT_EQ(settings.Background(), 1);
    EXPECT_EQ(settings.SortingMode(), 0);
    EXPECT_TRUE(settings.Ascending());
    EXPECT_EQ(settings.OpenAppNumber(), 0);
    EXPECT_EQ(settings.CompleteOperationNumber(), 0);
    // These two getters reset their flag when read. With no flag stored they must not write one
    // either, or the containers would not be empty below.
    EXPECT_FALSE(settings.IsShowTryAppsNeeded());
    EXPECT_FALSE(settings.IsShowRateNeed());
    // Reading defaults stores nothing.
    EXPECT_EQ(ApplicationData::Current()->LocalSettings()->Values().Size(), 0u);
    EXPECT_EQ(ApplicationData::Current()->RoamingSettings()->Values().Size(), 0u);
}

// The default theme follows the edition's DefaultThemeName. A fixed GrapeValleyTheme fallback
// would pass the test above and fail this one.
TEST_F(SettingsManagerTest, SurfaceEditionDefaultsToItsOwnTheme)
{
    InstallEdition(SurfaceEdition);
    EXPECT_EQ(SettingsManager().CurrentTheme(), QStringLiteral("WhiteTheme"));
}

// All seven values written here differ from their defaults, for example 3 against 1 for
// Background, so a setter that stores nothing cannot go unnoticed.
TEST_F(SettingsManagerTest, ValuesLandInTheirContainerAndSurviveARestart)
{
    InstallEdition(MainEdition);
    {
        // The block destroys this manager before the restart, so nothing it holds can serve the
        // reads that follow.
        SettingsManager settings;
        settings.ShowSplitViewPane(false);
        settings.Language(QStringLiteral("de-DE"));
        settings.IsRepeatAllChecked(false);
        settings.CurrentTheme(QStringLiteral("CoolWaterTheme"));
        settings.Background(3);
        settings.SortingMode(2);
        settings.Ascending(false);
    }
    Restart();
    auto local = ApplicationData::Current()->LocalSettings();
    auto roaming = ApplicationData::Current()->RoamingSettings();
    EXPECT_EQ(local->Values().TryLookup<bool>(QStringLiteral("ShowSplitViewPane")), false);
    EXPECT_EQ(local->Values().TryLookup<QString>(QStringLiteral("Language")), QStringLiteral("de-DE"));
    EXPECT_EQ(local->Values().TryLookup<bool>(QStringLiteral("IsRepeatAllChecked")), false);
    // The stored key is Theme although the accessor is CurrentTheme. Changing the key would orphan
    // choices already saved.
    EXPECT_EQ(roaming->Values().TryLookup<QString>(QStringLiteral("Theme")), QStringLiteral("CoolWaterTheme"));
    EXPECT_EQ(roaming->Values().TryLookup<int>(QStringLiteral("Background")), 3);
    EXPECT_EQ(roaming->Values().TryLookup<int>(QStringLiteral("SortingMode")), 2);
    EXPECT_EQ(roaming->Values().TryLookup<bool>(QStringLiteral("Ascending")), false);

    SettingsManager settings;
    EXPECT_FALSE(settings.ShowSplitViewPane());
    EXPECT_EQ(settings.Language(), QStringLiteral("de-DE"));
    EXPECT_FALSE(settings.IsRepeatAllChecked());
    EXPECT_EQ(settings.CurrentTheme(), QStringLiteral("CoolWaterTheme"));
    EXPECT_EQ(settings.Background(), 3);
    EXPECT_EQ(settings.SortingMode(), 2);
    EXPECT_FALSE(settings.Ascending());
}

// A stored value counts only if it has the type the setting uses; no conversion is tried. The text
// "3", the double 2.0 and a 64-bit 4 are refused for an int, and the integers 0 and 1 for a bool.
TEST_F(SettingsManagerTest, MistypedStoredValuesReadAsTheDefault)
{
    InstallEdition(MainEdition);
    auto local = ApplicationData::Current()->LocalSettings();
    auto roaming = ApplicationData::Current()->RoamingSettings();
    // The values are such that a lenient conversion would show: 0 would turn repeat-all from true
    // to false, and "3" would give background 3 instead of 1.
    local->Values().Insert(QStringLiteral("ShowSplitViewPane"), QStringLiteral("false"));
    local->Values().Insert(QStringLiteral("Language"), 7);
    local->Values().Insert(QStringLiteral("IsRepeatAllChecked"), 0);
    roaming->Values().Insert(QStringLiteral("Theme"), true);
    roaming->Values().Insert(QStringLiteral("Background"), QStringLiteral("3"));
    roaming->Values().Insert(QStringLiteral("SortingMode"), 2.0);
    roaming->Values().Insert(QStringLiteral("Ascending"), QStringLiteral("no"));
    roaming->Values().Insert(QStringLiteral("OpenAppNumber"), qint64(4));
    roaming->Values().Insert(QStringLiteral("IsShowRateNeed"), 1);
    // The same key in the other container is not the setting.
    local->Values().Insert(QStringLiteral("Background"), 4);

    SettingsManager settings;
    EXPECT_TRUE(settings.ShowSplitViewPane());
    EXPECT_EQ(settings.Language(), QString());
    EXPECT_TRUE(settings.IsRepeatAllChecked());
    EXPECT_EQ(settings.CurrentTheme(), QStringLiteral("GrapeValleyTheme"));
    EXPECT_EQ(settings.Background(), 1);
    EXPECT_EQ(settings.SortingMode(), 0);
    EXPECT_TRUE(settings.Ascending());
    EXPECT_EQ(settings.OpenAppNumber(), 0);
    EXPECT_FALSE(settings.IsShowRateNeed());
}

// The flag is raised by equality with the threshold, 4 or 5, and not by reaching or passing it.
TEST_F(SettingsManagerTest, CountersSetTheirFlagOnlyAtTheThreshold)
{
    InstallEdition(MainEdition);
    // Describes a counter through callables so that both go through the same steps. Setter and
    // getter share a name, and the lambdas choose between them by argument.
    struct Counter {
        const char* name;
        int threshold;
        std::function<void(SettingsManager&, int)> set;
        std::function<int(SettingsManager&)> count;
        std::function<bool(SettingsManager&)> flag;
    };
    const Counter counters[] = {
        {"OpenAppNumber", 4, [](SettingsManager& s, int v) { s.OpenAppNumber(v); },
         [](SettingsManager& s) { return s.OpenAppNumber(); }, [](SettingsManager& s) { return s.IsShowTryAppsNeeded(); }},
        {"CompleteOperationNumber", 5, [](SettingsManager& s, int v) { s.CompleteOperationNumber(v); },
         [](SettingsManager& s) { return s.CompleteOperationNumber(); }, [](SettingsManager& s) { return s.IsShowRateNeed(); }},
    };
    for (const auto& c : counters) {
        SCOPED_TRACE(c.name);
        SettingsManager settings;
        // For threshold 4 this sets 1, 2 and 3. Reading the flag on the way consumes nothing, as
        // it is still down.
        for (int v = 1; v < c.threshold; ++v) {
            c.set(settings, v);
            EXPECT_FALSE(c.flag(settings)) << v;
        }
        c.set(settings, c.threshold);
        EXPECT_EQ(c.count(settings), c.threshold);
        // One-shot: true once, false from then on, also for a new manager.
        EXPECT_TRUE(c.flag(settings));
        EXPECT_FALSE(c.flag(settings));
        // Dereferencing the unique_ptr gives an lvalue, which the non-const reference parameter
        // needs. The manager lives until the end of the statement.
        EXPECT_FALSE(c.flag(*std::make_unique<SettingsManager>()));
        // Counting past the threshold never sets it again.
        c.set(settings, c.threshold + 1);
        EXPECT_FALSE(c.flag(settings));
        // 40 and 50 are multiples of the thresholds, so a flag raised on every fourth or fifth
        // count would be caught.
        c.set(settings, c.threshold * 10);
        EXPECT_FALSE(c.flag(settings));
    }
}

TEST_F(SettingsManagerTest, OneShotFlagSurvivesARestartUntilRead)
{
    InstallEdition(MainEdition);
    // This manager is gone when the statement ends, so the flag read after the restart can only
    // come from storage. The second restart shows that the reset is stored too.
    SettingsManager().CompleteOperationNumber(5);
    Restart();
    EXPECT_TRUE(SettingsManager().IsShowRateNeed());
    Restart();
    EXPECT_FALSE(SettingsManager().IsShowRateNeed());
}

// Of the four setters called, only two raise PropertyChanged. The exact list makes a notification
// from SortingMode or Ascending a failure.
TEST_F(SettingsManagerTest, NotifyingSettersRaiseTheirChange)
{
    InstallEdition(MainEdition);
    SettingsManager settings;
    QStringList names;
    auto token = settings.PropertyChanged([&](auto*, const auto& args) { names << args.PropertyName(); });
    settings.IsRepeatAllChecked(false);
    settings.Background(2);
    settings.SortingMode(1);
    settings.Ascending(false);
    // Called with a handler, PropertyChanged subscribes and returns a token; called with the
    // token, it unsubscribes. The handler refers to names, which is destroyed before settings, so
    // it is removed while both exist.
    settings.PropertyChanged(token);
    EXPECT_EQ(names, (QStringList{QStringLiteral("IsRepeatAllChecked"), QStringLiteral("Background")}));
}

} // namespace
