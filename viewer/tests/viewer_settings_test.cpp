/*
 * Checks that the viewer's settings object stores volume, mute, subtitle and repeat-all choices
 * and a resume position per file name, and that it answers with defaults where a value is absent
 * or of the wrong type. The fixture points the application data at a fresh temporary directory
 * before a test and resets it afterwards, so the tests share no stored state. Values written
 * through one ViewerSettings are read back through another and also straight from the local or
 * roaming container, which pins down both the value and the place it is kept.
 */
#include "viewer/ViewerSettings.h"

#include "platform/appdata/ApplicationData.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::storage::ApplicationData;
using platform::storage::ApplicationDataCreateDisposition;
using viewer::ViewerSettings;

namespace {

class ViewerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // directory of its own.
        ASSERT_TRUE(_dir.isValid());
        ApplicationData::SetRootForTesting(_dir.path());
    }
    // The root is reset while the directory still exists: _dir is deleted with the fixture, which
    // happens after TearDown.
    void TearDown() override { ApplicationData::SetRootForTesting(QString()); }

    static platform::storage::ApplicationDataContainerPtr Local(const QString& name)
    {
        return ApplicationData::Current()->LocalSettings()->CreateContainer(name, ApplicationDataCreateDisposition::Always);
    }
    static platform::storage::ApplicationDataContainerPtr Roaming(const QString& name)
    {
        return ApplicationData::Current()->RoamingSettings()->CreateContainer(name, ApplicationDataCreateDisposition::Always);
    }

    QTemporaryDir _dir;
};

} // namespace

TEST_F(ViewerSettingsTest, AFreshInstallationPlaysAtFullVolumeUnmutedWithoutSubtitlesAndRepeatsAll)
{
    ViewerSettings settings;
    EXPECT_DOUBLE_EQ(settings.Volume(), 1.0);
    EXPECT_FALSE(settings.IsMuted());
    EXPECT_TRUE(settings.DisableSubtitles());
    EXPECT_TRUE(settings.IsRepeatAllChecked());
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("song.mp3")), TimeSpan{0});
}

TEST_F(ViewerSettingsTest, ChoicesLastFromOneViewerToTheNextInTheirOwnContainer)
{
    {
        ViewerSettings first;
        first.Volume(0.25);
        first.IsMuted(true);
        first.DisableSubtitles(false);
    }
    ViewerSettings second;
    EXPECT_DOUBLE_EQ(second.Volume(), 0.25);
    EXPECT_TRUE(second.IsMuted());
    EXPECT_FALSE(second.DisableSubtitles());

    auto values = Local(QStringLiteral("ViewerSettings"));
    EXPECT_EQ(values->Values().TryLookup<double>(QStringLiteral("Volume")), 0.25);
    EXPECT_EQ(values->Values().TryLookup<bool>(QStringLiteral("IsMuted")), true);
    // Compared with false and not checked by EXPECT_FALSE, which an empty result would satisfy as
    // well: the value must be present and false.
    EXPECT_EQ(values->Values().TryLookup<bool>(QStringLiteral("DisableSubtitles")), false);
    // Nothing of it lands in the application's root container.
    EXPECT_FALSE(ApplicationData::Current()->LocalSettings()->Values().TryLookup<double>(QStringLiteral("Volume")));
}

TEST_F(ViewerSettingsTest, RepeatAllIsReadFromTheRoamingCopyAndWrittenToBoth)
{
    ViewerSettings settings;
    QStringList notified;
    settings.PropertyChanged([&](const auto&, const auto& e) { notified << e.PropertyName(); });
    settings.IsRepeatAllChecked(false);
    EXPECT_FALSE(settings.IsRepeatAllChecked());
    // The whole list is compared, so one change must raise one notification although it writes two
    // containers.
    EXPECT_EQ(notified, QStringList{QStringLiteral("IsRepeatAllChecked")});
    EXPECT_EQ(Local(QStringLiteral("ViewerSettings"))->Values().TryLookup<bool>(QStringLiteral("IsRepeatAllChecked")), false);
    EXPECT_EQ(Roaming(QStringLiteral("ViewerSettings"))->Values().TryLookup<bool>(QStringLiteral("IsRepeatAllChecked")),
              false);

    // Another device turns it on again: only the roaming copy changes, and that is what counts.
    Roaming(QStringLiteral("ViewerSettings"))->Values().Insert(QStringLiteral("IsRepeatAllChecked"), true);
    // A new object does the reading, so nothing held in the first one can answer in place of the
    // store.
    EXPECT_TRUE(ViewerSettings().IsRepeatAllChecked());
    // The local copy is never read.
    Local(QStringLiteral("ViewerSettings"))->Values().Insert(QStringLiteral("IsRepeatAllChecked"), false);
    EXPECT_TRUE(ViewerSettings().IsRepeatAllChecked());
}

TEST_F(ViewerSettingsTest, WronglyTypedStoredValuesReadAsTheDefaults)
{
    auto local = Local(QStringLiteral("ViewerSettings"));
    local->Values().Insert(QStringLiteral("Volume"), QStringLiteral("loud"));
    // Converted to bool the integer 1 would be true, so the false expected below shows that the
    // stored type has to match.
    local->Values().Insert(QStringLiteral("IsMuted"), 1);
    local->Values().Insert(QStringLiteral("DisableSubtitles"), QStringLiteral("no"));
    // 0.0 would convert to false, so the expected true can come only from the default.
    Roaming(QStringLiteral("ViewerSettings"))->Values().Insert(QStringLiteral("IsRepeatAllChecked"), 0.0);
    Roaming(QStringLiteral("PlaylistSettings"))->Values().Insert(QStringLiteral("film.mkv"), QStringLiteral("00:01:00"));

    ViewerSettings settings;
    EXPECT_DOUBLE_EQ(settings.Volume(), 1.0);
    EXPECT_FALSE(settings.IsMuted());
    EXPECT_TRUE(settings.DisableSubtitles());
    EXPECT_TRUE(settings.IsRepeatAllChecked());
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("film.mkv")), TimeSpan{0});
}

TEST_F(ViewerSettingsTest, ResumePositionsAreKeptThreeSecondsBackUnderTheNameInTheRoamingPlaylistContainer)
{
    // The stored value is the position less 3 seconds, held at zero: 90 s gives 87 s, 2 s would
    // give -1 s and becomes 0 s, and 3500 ms gives 500 ms, so fractions of a second are kept.
    struct Case {
        TimeSpan left;
        TimeSpan stored;
    } cases[] = {
        {2s, 0s},
        {3s, 0s},
        {90s, 87s},
        {0s, 0s},
        {3500ms, 500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.left).count());
        // The cases save under one name, so the 0 s that follows 90 s also shows that a short
        // position replaces the stored 87 s.
        ViewerSettings().SavePosition(c.left, QStringLiteral("clip.mp4"));
        EXPECT_EQ(ViewerSettings().LoadPosition(QStringLiteral("clip.mp4")), c.stored);
        EXPECT_EQ(Roaming(QStringLiteral("PlaylistSettings"))->Values().TryLookup<TimeSpan>(QStringLiteral("clip.mp4")),
                  c.stored);
    }
}

TEST_F(ViewerSettingsTest, FilesOfTheSameNameShareOneResumePositionUntilItIsRemoved)
{
    ViewerSettings settings;
    // The key is the name alone, wherever the file came from.
    settings.SavePosition(60s, QStringLiteral("episode.mkv"));
    EXPECT_EQ(ViewerSettings().LoadPosition(QStringLiteral("episode.mkv")), 57s);
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("other.mkv")), TimeSpan{0});

    settings.RemoveResumePosition(QStringLiteral("episode.mkv"));
    EXPECT_EQ(ViewerSettings().LoadPosition(QStringLiteral("episode.mkv")), TimeSpan{0});
    // LoadPosition gives zero both for a missing entry and for a stored zero, so the container
    // itself is asked whether the entry is gone.
    EXPECT_FALSE(Roaming(QStringLiteral("PlaylistSettings"))->Values().TryLookup<TimeSpan>(QStringLiteral("episode.mkv")));
    // Removing what is not there is no error.
    settings.RemoveResumePosition(QStringLiteral("never.mkv"));
}
