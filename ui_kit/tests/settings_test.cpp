/*
 * Exercises the settings base class and the playlist settings built on it against a store rooted
 * in a temporary directory. Small subclasses reach the base's typed reads and writes, each
 * choosing its containers by overriding two hooks, and the tests then check the outcome both
 * through the object and straight in the containers. The later tests start asynchronous saves and
 * loads of the playlist's text files and check their order, their lifetime and what a failed write
 * leaves behind. The store is process-wide, so the fixture has to set its root before a test
 * touches any setting.
 */
#include "ui_kit/PlaylistSettings.h"
#include "ui_kit/SettingsOption.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <new>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::storage::ApplicationData;
using ui_kit::PlaylistSettings;
using ui_kit::SettingsOption;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory and
// sees no values from another test.
class AppDataFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        ApplicationData::SetRootForTesting(_dir.path());
    }
    // Runs before _dir is destroyed, so the store has left the directory by the time it is
    // deleted.
    void TearDown() override { ApplicationData::SetRootForTesting(QString()); }
    QString LocalFile(const QString& name) const
    {
        return ApplicationData::Current()->LocalFolder()->Path() + QLatin1Char('/') + name;
    }
    QTemporaryDir _dir;
};

// A settings class of the usual shape: its own child containers, one property per key.
class ViewerLike : public SettingsOption {
public:
    explicit ViewerLike(QString container) : _container(std::move(container)) {}
    int Volume() { return GetOption(50, QStringLiteral("Volume")); }
    void Volume(int v) { SetOption(v, QStringLiteral("Volume")); }
    // Shares its key with Volume() on purpose: after an integer is written there, this read meets
    // a value of the wrong type.
    bool Flag() { return GetOption(false, QStringLiteral("Volume")); } // same key, other type
    QString Theme() { return GetRoamingOption(QStringLiteral("light"), QStringLiteral("Theme")); }
    void Theme(const QString& v) { SetRoamingOption(v, QStringLiteral("Theme")); }
    // Wraps a string list in a QVariant, a type the store does not accept, to reach the path where
    // a write is dropped.
    void Insane() { SetOption(QVariant(QStringList{QStringLiteral("x")}), QStringLiteral("Bad")); }

protected:
    // Names the container rather than keeping a pointer to it, so the object goes on working after
    // the store is reset under it.
    platform::storage::ApplicationDataContainerPtr LocalSettings() override { return LocalChild(_container); }
    platform::storage::ApplicationDataContainerPtr RoamingSettings() override { return RoamingChild(_container); }

private:
    QString _container;
};

// Overrides neither container hook, so it runs on the containers the base class picks by default.
class RootOnly : public SettingsOption {
public:
    int Volume() { return GetOption(1, QStringLiteral("Volume")); }
    void Volume(int v) { SetOption(v, QStringLiteral("Volume")); }
};

// Covers two ways a store can be unavailable: the local hook throws and the roaming hook returns
// null. Reads must survive both, and a write must survive the throw.
class Broken : public SettingsOption {
public:
    int Read() { return GetOption(9, QStringLiteral("k")); }
    void Write() { SetOption(1, QStringLiteral("k")); }
    int ReadRoaming() { return GetRoamingOption(8, QStringLiteral("k")); }

protected:
    platform::storage::ApplicationDataContainerPtr LocalSettings() override
    {
        throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("store unavailable"));
    }
    platform::storage::ApplicationDataContainerPtr RoamingSettings() override { return nullptr; }
};

} // namespace

TEST_F(AppDataFixture, SettingsOptionReadsWritesAndFallsBack)
{
    ViewerLike viewer(QStringLiteral("ViewerSettings"));
    int raised = 0;
    viewer.PropertyChanged([&](auto*, const auto&) { ++raised; });

    auto local = ApplicationData::Current()->LocalSettings();
    auto roaming = ApplicationData::Current()->RoamingSettings();
    // Has to come before the first read, because reading alone creates the container.
    EXPECT_FALSE(local->Containers().contains(QStringLiteral("ViewerSettings")));

    EXPECT_EQ(viewer.Volume(), 50); // never written: the default
    EXPECT_TRUE(local->Containers().contains(QStringLiteral("ViewerSettings"))); // created by the read
    // Volume() touched only the local side; the roaming container appears once Theme() is read
    // below.
    EXPECT_FALSE(roaming->Containers().contains(QStringLiteral("ViewerSettings")));
    EXPECT_EQ(viewer.Theme(), QStringLiteral("light"));
    EXPECT_TRUE(roaming->Containers().contains(QStringLiteral("ViewerSettings")));

    viewer.Volume(80);
    viewer.Theme(QStringLiteral("dark"));
    EXPECT_EQ(viewer.Volume(), 80);
    EXPECT_EQ(viewer.Theme(), QStringLiteral("dark"));
    // The stored value is 80, which would convert to true, so false can only be the default.
    EXPECT_FALSE(viewer.Flag()); // an integer read as a boolean gives the default
    EXPECT_EQ(raised, 0);        // writing never notifies

    // Each class has its own container.
    ViewerLike other(QStringLiteral("Other_BannerSettings"));
    RootOnly root;
    EXPECT_EQ(other.Volume(), 50);
    EXPECT_EQ(root.Volume(), 1);
    root.Volume(3);
    // Three objects use the key "Volume" at once: 80 in ViewerSettings, the untouched default 50
    // in Other_BannerSettings and 3 for RootOnly. A shared container would make the last write, 3,
    // show up here.
    EXPECT_EQ(viewer.Volume(), 80);
    EXPECT_EQ(root.Volume(), 3);

    // An unsupported value type is dropped and the old value stays.
    viewer.Insane();
    EXPECT_FALSE(local->CreateContainer(QStringLiteral("ViewerSettings"))->Values().HasKey(QStringLiteral("Bad")));

    // Values survive a restart of the settings store.
    ApplicationData::ResetForTesting();
    // The same viewer object is used on both sides of the reset, so 80 must come from what was
    // stored and not from a container opened earlier.
    EXPECT_EQ(viewer.Volume(), 80);
    EXPECT_EQ(viewer.Theme(), QStringLiteral("dark"));
}

TEST_F(AppDataFixture, SettingsOptionNeverFails)
{
    Broken broken;
    // The expected 9 and 8 are the defaults passed in by Read() and ReadRoaming(), so a failing
    // store looks to the caller like a key that was never written.
    EXPECT_EQ(broken.Read(), 9);
    EXPECT_NO_THROW(broken.Write());
    EXPECT_EQ(broken.ReadRoaming(), 8);
}

TEST_F(AppDataFixture, PlaylistDefaults)
{
    PlaylistSettings settings;
    EXPECT_EQ(settings.CurrentTrack(), 0);
    EXPECT_EQ(settings.Position(), QString());
    EXPECT_EQ(settings.CurrentTrackName(), QString());
    EXPECT_EQ(settings.CurrentTrackPath(), QString());
    EXPECT_EQ(settings.CurrentFolderPath(), QString());
    EXPECT_TRUE(settings.IsRepeatAllChecked());

    settings.CurrentTrack(4);
    settings.IsRepeatAllChecked(false);
    settings.CurrentTrackName(QStringLiteral("song.mp3"));
    // A second object sees the values at once, which shows that they live in the store and not in
    // the first object.
    PlaylistSettings again;
    EXPECT_EQ(again.CurrentTrack(), 4);
    EXPECT_FALSE(again.IsRepeatAllChecked());
    EXPECT_EQ(again.CurrentTrackName(), QStringLiteral("song.mp3"));
    auto container = ApplicationData::Current()->LocalSettings()->CreateContainer(QStringLiteral("PlaylistSettings"));
    // Reads past the class to pin the container name, the key and the 32-bit integer type, which
    // values already saved depend on.
    EXPECT_EQ(container->Values().TryLookup<int32_t>(QStringLiteral("CurrentTrack")), 4);
}

TEST_F(AppDataFixture, ResumePositions)
{
    PlaylistSettings settings;
    struct Case {
        TimeSpan saved;
        TimeSpan stored;
    };
    // The stored position is the saved one less 3 s, never below zero: 10 s gives 7 s, 3500 ms
    // gives 500 ms, and 2 s or -5 s gives 0. The last row works in ticks: 3 s is 30,000,000 of
    // them, so 30,000,001 leaves exactly 1.
    const Case cases[] = {
        {2s, 0s}, {10s, 7s}, {3s, 0s}, {0s, 0s}, {-5s, 0s}, {3500ms, 500ms}, {TimeSpan(30'000'001), TimeSpan(1)},
    };
    // All rows use one key, so order matters: 3 s follows the row that stored 7 s, and reading 0
    // shows that the older position does not linger.
    for (const Case& c : cases) {
        settings.SavePosition(c.saved, QStringLiteral("clip.mkv"));
        EXPECT_EQ(settings.LoadPosition(QStringLiteral("clip.mkv")).count(), c.stored.count()) << c.saved.count();
    }
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("never.mp3")), TimeSpan::zero());

    settings.SavePosition(100s, QStringLiteral("a.mp3"));
    // Positions live in the roaming container, keyed by the file name.
    auto roaming = ApplicationData::Current()->RoamingSettings()->CreateContainer(QStringLiteral("PlaylistSettings"));
    // 100 s less the 3 s step back is 97 s, held as a time span and not as text.
    EXPECT_EQ(roaming->Values().TryLookup<TimeSpan>(QStringLiteral("a.mp3")), TimeSpan(97s));
    settings.RemoveResumePosition(QStringLiteral("a.mp3"));
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("a.mp3")), TimeSpan::zero());
    settings.RemoveResumePosition(QStringLiteral("a.mp3")); // absent: no error

    // A value of another type under the key reads as zero.
    roaming->Values().Insert(QStringLiteral("b.mp3"), QStringLiteral("00:01:00"));
    // The text looks like a duration, yet it is not parsed; only a value stored as a time span
    // counts.
    EXPECT_EQ(settings.LoadPosition(QStringLiteral("b.mp3")), TimeSpan::zero());
}

TEST_F(AppDataFixture, PlaylistFiles)
{
    PlaylistSettings settings;
    // Missing file: the failure reaches the caller and the semaphore is free again.
    try {
        testsupport::Await(settings.LoadSources());
        FAIL() << "loaded a missing file";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.Code(), platform::hresult::FileNotFound);
    }

    // A load started right after a save waits for it.
    const QString names = QString::fromUtf8("eins.mp3\nzwei.mp3\n\xC3\xA4.mp3");
    // Both operations are started before either is awaited, so the load is requested while the
    // file may not exist yet. It must queue behind the save instead of failing as the load above
    // did.
    auto save = settings.SaveNames(names);
    auto load = settings.LoadNames();
    testsupport::Await(std::move(save));
    EXPECT_EQ(testsupport::Await(std::move(load)), names);

    testsupport::Await(settings.SaveSources(QStringLiteral("src")));
    EXPECT_EQ(testsupport::Await(settings.LoadSources()), QStringLiteral("src"));
    // Saving the sources left the names untouched, as each list has its own file.
    EXPECT_EQ(testsupport::Await(settings.LoadNames()), names);
    EXPECT_TRUE(QFile::exists(LocalFile(QStringLiteral("names.data"))));
    EXPECT_TRUE(QFile::exists(LocalFile(QStringLiteral("sources.data"))));

    // Many saves and loads in flight on one object never see a half-written file.
    std::vector<QCoro::Task<void>> saves;
    std::vector<QCoro::Task<QString>> loads;
    for (int i = 0; i < 20; ++i) {
        // Each round writes its own length and letter, from 1000 times 'a' to 1019 times 't', so a
        // mixed, cut or neighbouring content cannot pass for the expected one.
        saves.push_back(settings.SaveNames(QString(1000 + i, QLatin1Char('a' + i % 26))));
        loads.push_back(settings.LoadNames());
    }
    for (int i = 0; i < 20; ++i) {
        testsupport::Await(std::move(saves[static_cast<size_t>(i)]));
        // Load i must return what save i wrote, although later saves were already requested. That
        // holds only if operations run in the order they were started.
        EXPECT_EQ(testsupport::Await(std::move(loads[static_cast<size_t>(i)])), QString(1000 + i, QLatin1Char('a' + i % 26)));
    }
}

TEST_F(AppDataFixture, FileOperationsOutliveTheObject)
{
    // The object lives in storage of the test's own, overwritten once the object is gone (as
    // the next allocation there would), so an operation still using it cannot pass by luck.
    alignas(PlaylistSettings) unsigned char storage[sizeof(PlaylistSettings)];
    // Placement new puts the object in the local buffer, so it is ended by an explicit destructor
    // call and never by delete.
    auto* settings = new (storage) PlaylistSettings;
    const QString names = QString(200000, QLatin1Char('n'));
    auto save = settings->SaveNames(names);
    auto load = settings->LoadNames();
    auto sources = settings->SaveSources(QStringLiteral("src"));
    // Three operations have been started and none awaited, so whatever they still need, such as
    // the lock that orders them, must be owned by the operations and not by the object.
    settings->~PlaylistSettings();
    std::memset(storage, 0xA5, sizeof storage);

    testsupport::Await(std::move(save), 10000);
    EXPECT_EQ(testsupport::Await(std::move(load), 10000), names);
    testsupport::Await(std::move(sources), 10000);
    // The old storage now holds only filler bytes, so a new object reads the file back.
    PlaylistSettings again;
    EXPECT_EQ(testsupport::Await(again.LoadSources(), 10000), QStringLiteral("src"));
}

TEST_F(AppDataFixture, FailedSaveKeepsTheOldContent)
{
    PlaylistSettings settings;
    testsupport::Await(settings.SaveNames(QStringLiteral("old list")));

    // Limit the size of files this process may write so the next save fails part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
    // end the whole test process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process
    // raise the soft one again afterwards.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        // 100000 characters cannot fit in the 4096 bytes allowed, so the write breaks off after it
        // has begun.
        testsupport::Await(settings.SaveNames(QString(100000, QLatin1Char('x'))));
    } catch (const platform::PlatformError&) {
        failed = true;
    }
    // The limit is lifted before the signal's default action returns; in the other order a write
    // in between could kill the process. Both come before the checks, so the load below runs under
    // normal conditions.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_TRUE(failed);
    EXPECT_EQ(testsupport::Await(settings.LoadNames()), QStringLiteral("old list"));
    // Nothing is left beside it.
    const QStringList left = QDir(ApplicationData::Current()->LocalFolder()->Path()).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // the test.
    EXPECT_EQ(left, QStringList{QStringLiteral("names.data")});
}
