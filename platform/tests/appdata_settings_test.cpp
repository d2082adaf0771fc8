/*
 * Tests the application's settings and data folders: typed values, nested containers, writes to
 * disk, recovery from a damaged file and folder permissions. Most tests write through
 * ApplicationData, call Restart and read again, so that the values must come back from storage.
 * The fixture points the data root at a temporary directory of its own for each test. The test of
 * the environment variable works without the fixture, because a root set by the fixture would hide
 * the variable.
 */
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::storage;

namespace {

// Every test runs with the application's data in a fresh sandbox folder.
class AppDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes the framework skip the test body, so no test writes
        // settings without its temporary root.
        ASSERT_TRUE(_tmp.isValid());
        ApplicationData::SetRootForTesting(_tmp.path());
    }
    void TearDown() override { ApplicationData::SetRootForTesting({}); }
    // As at the end of one run and the start of the next.
    void Restart() { ApplicationData::ResetForTesting(); }

    // Destroyed after TearDown, so the data root has been changed back before the directory is
    // removed.
    QTemporaryDir _tmp;
};

} // namespace

TEST_F(AppDataTest, TypedValuesSurviveARestartWithTheirTypes)
{
    const QDateTime when = QDateTime::fromString("2024-03-05T06:07:08.123+02:00", Qt::ISODateWithMs);
    // The values sit where a careless format loses something. 4000000000 exceeds the int32 maximum
    // of 2147483647, the 64-bit limits do not survive as ordinary integers in a double, and 0.1 +
    // 0.2 needs 17 significant digits. The bytes hold a zero and a 0xFF, which is not valid UTF-8,
    // so their length of 3 is given explicitly.
    const QList<std::pair<QString, QVariant>> values = {
        {"bool", QVariant::fromValue(true)},
        {"int32", QVariant::fromValue(int32_t(-123456))},
        {"uint32", QVariant::fromValue(uint32_t(4000000000u))},
        {"int64", QVariant::fromValue(qlonglong(std::numeric_limits<qlonglong>::min()))},
        {"uint64", QVariant::fromValue(qulonglong(std::numeric_limits<qulonglong>::max()))},
        {"double", QVariant::fromValue(0.1 + 0.2)},
        {"float", QVariant::fromValue(1.5f)},
        {"string", QVariant::fromValue(QStringLiteral("Grüße \"quoted\" \n"))},
        {"empty", QVariant::fromValue(QString())},
        {"bytes", QVariant::fromValue(QByteArray("\0\x01\xFF", 3))},
        {"timespan", QVariant::fromValue(TimeSpan(123456789012345))},
        {"datetime", QVariant::fromValue(when)},
    };
    {
        // The scope lets go of the settings object before the restart.
        auto local = ApplicationData::Current()->LocalSettings();
        for (const auto& [key, value] : values)
            local->Values().Insert(key, value);
    }
    Restart();
    auto local = ApplicationData::Current()->LocalSettings();
    EXPECT_EQ(local->Values().Size(), static_cast<uint32_t>(values.size()));
    for (const auto& [key, value] : values) {
        const QVariant read = local->Values().Lookup(key);
        // The type is compared on its own because QVariant's == compares numbers of different
        // types by value; an int32 read back as an int64 would pass the next check.
        EXPECT_EQ(read.metaType(), value.metaType()) << key.toStdString();
        EXPECT_EQ(read, value) << key.toStdString();
    }
    // QDateTime's == compares instants, so 06:07:08+02:00 equals 04:07:08 UTC. This line checks
    // that the offset itself, 2 * 3600 = 7200 seconds, was kept.
    EXPECT_EQ(local->Values().TryLookup<QDateTime>("datetime")->offsetFromUtc(), 7200);
    EXPECT_EQ(*local->Values().TryLookup<TimeSpan>("timespan"), TimeSpan(123456789012345));
}

TEST_F(AppDataTest, AValueReadAsAnotherTypeIsToldApart)
{
    auto values = ApplicationData::Current()->RoamingSettings()->Values();
    // A plain 1 is stored as an int32. The reads below expect no conversion, neither to bool nor
    // to a wider integer.
    values.Insert("SortingMode", 1);
    values.Insert("Theme", QStringLiteral("true"));
    Restart();
    auto read = ApplicationData::Current()->RoamingSettings()->Values();
    EXPECT_EQ(read.TryLookup<int32_t>("SortingMode"), 1);
    EXPECT_EQ(read.TryLookup<bool>("SortingMode"), std::nullopt);
    EXPECT_EQ(read.TryLookup<qlonglong>("SortingMode"), std::nullopt);
    // The text "true" must not turn into a bool.
    EXPECT_EQ(read.TryLookup<bool>("Theme"), std::nullopt);
    EXPECT_EQ(read.TryLookup<int32_t>("Missing"), std::nullopt);
    EXPECT_FALSE(read.Lookup("Missing").isValid());
}

TEST_F(AppDataTest, SpecialDoublesAndUnsupportedTypes)
{
    auto values = ApplicationData::Current()->LocalSettings()->Values();
    // JSON has no notation for infinity or NaN, so they cannot be stored as ordinary numbers.
    values.Insert("inf", std::numeric_limits<double>::infinity());
    values.Insert("nan", std::numeric_limits<double>::quiet_NaN());
    // A long is a type of its own in C++, even where it is as wide as qlonglong. It must be
    // readable as both qlonglong and int64_t, but not as an unsigned or a narrower type, though 42
    // would fit in either.
    values.Insert("long", QVariant::fromValue(42L));
    // A refused insert must leave nothing behind; HasKey checks this for "list" after the restart.
    EXPECT_THROW(values.Insert("list", QVariant(QStringList{"a"})), ArgumentException);
    EXPECT_THROW(values.Insert("", 1), ArgumentException);
    // A default-constructed QDateTime is invalid and so has no instant to store.
    EXPECT_THROW(values.Insert("bad date", QDateTime()), ArgumentException);
    Restart();
    auto read = ApplicationData::Current()->LocalSettings()->Values();
    EXPECT_TRUE(std::isinf(*read.TryLookup<double>("inf")));
    // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(*read.TryLookup<double>("nan")));
    EXPECT_EQ(read.TryLookup<qlonglong>("long"), 42);
    EXPECT_EQ(read.TryLookup<int64_t>("long"), 42);
    EXPECT_EQ(read.TryLookup<uint64_t>("long"), std::nullopt);
    EXPECT_EQ(read.TryLookup<int32_t>("long"), std::nullopt);
    EXPECT_FALSE(read.HasKey("list"));
}

TEST_F(AppDataTest, NestedContainersRemoveAndDelete)
{
    {
        auto local = ApplicationData::Current()->LocalSettings();
        auto viewer = local->CreateContainer("ViewerSettings", ApplicationDataCreateDisposition::Always);
        viewer->Values().Insert("IsMuted", true);
        auto inner = viewer->CreateContainer("Inner");
        inner->Values().Insert("Depth", 2);
        // This pointer is kept beyond the deletion of its container, to show that a stale object
        // throws instead of bringing the container back.
        auto gone = local->CreateContainer("LiveTilesSettings");
        gone->Values().Insert("LoadTimes", 3);
        local->Values().Insert("Language", QStringLiteral("de-DE"));
        local->Values().Insert("Removed", 1);
        EXPECT_TRUE(local->Values().Remove("Removed"));
        // Remove reports whether the key was there, so the second call answers false.
        EXPECT_FALSE(local->Values().Remove("Removed"));
        local->DeleteContainer("LiveTilesSettings");
        // Deleting a container that does not exist is not an error.
        local->DeleteContainer("NeverThere");
        // A deleted container's object no longer writes anywhere.
        EXPECT_THROW(gone->Values().Insert("LoadTimes", 4), PlatformError);
    }
    Restart();
    auto local = ApplicationData::Current()->LocalSettings();
    EXPECT_FALSE(local->Values().HasKey("Removed"));
    EXPECT_TRUE(local->Values().HasKey("Language"));
    const auto containers = local->Containers();
    // Containers lists direct children, so "Inner" does not appear here although it still exists
    // inside "ViewerSettings".
    EXPECT_EQ(containers.keys(), QStringList{"ViewerSettings"});
    auto viewer = containers.value("ViewerSettings");
    EXPECT_EQ(viewer->Name(), "ViewerSettings");
    EXPECT_EQ(viewer->Values().TryLookup<bool>("IsMuted"), true);
    // Existing opens a container without creating it. With a creating call, a lost "Inner" would
    // come back empty and hide that the container itself was not stored.
    EXPECT_EQ(viewer->CreateContainer("Inner", ApplicationDataCreateDisposition::Existing)->Values().TryLookup<int>("Depth"), 2);
    try {
        local->CreateContainer("LiveTilesSettings", ApplicationDataCreateDisposition::Existing);
        ADD_FAILURE() << "a deleted container was found";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::FileNotFound);
    }
}

TEST_F(AppDataTest, LocalAndRoamingAreKeptApart)
{
    auto app = ApplicationData::Current();
    // The same key goes into both stores with different values, so a shared file or a mix-up on
    // loading would show after the restart.
    app->LocalSettings()->Values().Insert("Key", 1);
    app->RoamingSettings()->Values().Insert("Key", 2);
    EXPECT_EQ(app->LocalSettings()->Locality(), ApplicationDataLocality::Local);
    EXPECT_EQ(app->RoamingSettings()->Locality(), ApplicationDataLocality::Roaming);
    EXPECT_NE(app->LocalFolder()->Path(), app->RoamingFolder()->Path());
    EXPECT_NE(app->LocalFolder()->Path(), app->TemporaryFolder()->Path());
    Restart();
    app = ApplicationData::Current();
    EXPECT_EQ(app->LocalSettings()->Values().TryLookup<int>("Key"), 1);
    EXPECT_EQ(app->RoamingSettings()->Values().TryLookup<int>("Key"), 2);
}

TEST_F(AppDataTest, ABurstOfWritesKeepsTheLastValue)
{
    {
        auto values = ApplicationData::Current()->RoamingSettings()->Values();
        // The test looks at the final value alone, so the store is free to skip intermediate ones
        // when writing to disk.
        for (int i = 1; i <= 2000; ++i)
            values.Insert("CompleteOperationNumber", i);
    }
    Restart();
    EXPECT_EQ(ApplicationData::Current()->RoamingSettings()->Values().TryLookup<int>("CompleteOperationNumber"), 2000);
}

TEST_F(AppDataTest, ChangesReachTheFileWithoutAnExplicitFlush)
{
    ApplicationData::Current()->LocalSettings()->Values().Insert("ShowSplitViewPane", false);
    // The store's file layout is part of what is tested: the local settings belong in
    // Settings/local.json under the root.
    const QString file = _tmp.path() + "/Settings/local.json";
    // Polls because the write need not be finished when Insert returns. The file is opened afresh
    // on each try, so one that appears late or is replaced is still found.
    EXPECT_TRUE(testsupport::SpinUntil([&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("ShowSplitViewPane");
    }));
}

TEST_F(AppDataTest, AnUnreadableSettingsFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // The broken file has to be in place before this test first asks for the settings, so that the
    // store meets it while loading.
    QDir().mkpath(_tmp.path() + "/Settings");
    {
        QFile f(_tmp.path() + "/Settings/local.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    auto local = ApplicationData::Current()->LocalSettings();
    EXPECT_EQ(local->Values().Size(), 0u);
    QFile aside(_tmp.path() + "/Settings/local.json.unreadable");
    // The damaged content must survive unchanged under the new name, so that nothing the user had
    // is lost.
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{ not json");

    // A second unreadable store (here a folder in the file's place) does not replace the first
    // one kept aside, and the settings work again after it.
    local.reset();
    Restart();
    // mkpath fails if a regular file has this name, so the assertion also shows that the emptied
    // store has not written a new local.json by now.
    ASSERT_TRUE(QDir().mkpath(_tmp.path() + "/Settings/local.json"));
    ApplicationData::Current()->LocalSettings()->Values().Insert("After", 1);
    Restart();
    EXPECT_EQ(ApplicationData::Current()->LocalSettings()->Values().TryLookup<int>("After"), 1);
    // The name kept aside first is taken, so the next one gets the suffix ".2". It is still a
    // directory, which shows that it was moved as it stood.
    EXPECT_TRUE(QFileInfo(_tmp.path() + "/Settings/local.json.unreadable.2").isDir());
    // 10 is the length in bytes of "{ not json".
    EXPECT_EQ(aside.size(), 10);
}

TEST_F(AppDataTest, FoldersLiveUnderTheRootAndTheTemporaryFolderIsPrivate)
{
    auto app = ApplicationData::Current();
    auto temp = app->TemporaryFolder();
    // The closing slash makes this a true parent check; without it a sibling such as "/tmp/abc2"
    // would match the root "/tmp/abc".
    EXPECT_TRUE(temp->Path().startsWith(QDir(_tmp.path()).absolutePath() + "/"));
    EXPECT_NE(temp->Path(), QStringLiteral("/tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(temp->Path()).constData(), &st), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions, so those
    // must be clear too. 0700 gives access to the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A mode loosened by someone else is tightened again.
    ::chmod(QFile::encodeName(temp->Path()).constData(), 0777);
    // Called for its side effect: asking for the folder again has to put the mode back to 0700.
    app->TemporaryFolder();
    ASSERT_EQ(::stat(QFile::encodeName(temp->Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // GenerateUniqueName alters the name just on a collision, so in a new folder it stays
    // "OpenOperation".
    auto work = temp->CreateFolder("OpenOperation", CreationCollisionOption::GenerateUniqueName);
    EXPECT_EQ(work->Path(), temp->Path() + "/OpenOperation");
    EXPECT_TRUE(app->LocalFolder()->Path().startsWith(QDir(_tmp.path()).absolutePath() + "/"));
}

TEST(AppDataRootTest, TheEnvironmentChoosesTheRoot)
{
    QTemporaryDir tmp;
    // Saved so that the variable can be put back for the tests that run later in this process.
    const QByteArray before = qgetenv("CALVANE_DATA_ROOT");
    qputenv("CALVANE_DATA_ROOT", QFile::encodeName(tmp.path()));
    // Clears any root set by a test, and does so after the variable is set, so that the next
    // lookup goes by the environment.
    ApplicationData::SetRootForTesting({});
    const QString local = ApplicationData::Current()->LocalFolder()->Path();
    // A null value means that the variable was not set, so it is removed again instead of being
    // set to an empty one.
    if (before.isNull())
        qunsetenv("CALVANE_DATA_ROOT");
    else
        qputenv("CALVANE_DATA_ROOT", before);
    // Drops the state that points into tmp before that directory is deleted. The path to check was
    // copied out beforehand.
    ApplicationData::ResetForTesting();
    EXPECT_EQ(local, QDir(tmp.path()).absolutePath() + "/LocalState");
}

TEST_F(AppDataTest, WritesFromSeveralThreadsAllArrive)
{
    auto roaming = ApplicationData::Current()->RoamingSettings();
    std::vector<std::thread> writers;
    // Four threads create sibling containers under one parent and write at the same time. The
    // lambda takes t by value, as the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([roaming, t] {
            auto child = roaming->CreateContainer(QStringLiteral("T%1").arg(t));
            for (int i = 0; i < 300; ++i) {
                child->Values().Insert(QStringLiteral("k%1").arg(i), i);
                // Each thread flushes at i = 0, 50, 100, 150, 200 and 250, so flushes overlap with
                // the writes of the other threads.
                if (i % 50 == 0)
                    ApplicationData::Current()->FlushSettings();
            }
        });
    // The writers must be finished before the restart. A std::thread destroyed while still
    // joinable would also end the program.
    for (auto& w : writers)
        w.join();
    roaming.reset();
    Restart();
    auto read = ApplicationData::Current()->RoamingSettings();
    for (int t = 0; t < 4; ++t) {
        // Existing throws if a thread's container was lost, where a creating call would just show
        // it as empty.
        auto child = read->CreateContainer(QStringLiteral("T%1").arg(t), ApplicationDataCreateDisposition::Existing);
        // The keys k0 to k299 are distinct, so a single lost write lowers the count below 300.
        EXPECT_EQ(child->Values().Size(), 300u);
        EXPECT_EQ(child->Values().TryLookup<int>("k299"), 299);
    }
}
