/*
 * Drives JumpListHelper against a JumpList store that is redirected to a JSON file in a temporary
 * folder, then reads that file back to see what was written. Added items gather in the helper and
 * reach the disk on a save, while a clear writes at once. The store's path, its supported flag and
 * XDG_DATA_HOME are shared by the whole process, so the fixture puts them back after each test.
 * Tests point the store at their file before they build a helper, because a helper starts loading
 * the stored list when it is constructed.
 */
#include "ui_kit/JumpListHelper.h"

#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::system::JumpList;
using ui_kit::JumpListHelper;

namespace {

class JumpListHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test works with
        // paths under a folder that was never created.
        ASSERT_TRUE(_dir.isValid());
        // The desktop's recently-used list goes into the test's folder.
        _savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", _dir.filePath(QStringLiteral("data")).toUtf8());
    }
    void TearDown() override
    {
        // These switches are static and outlive the fixture. Without the reset, a test that turned
        // support off would change the tests that run after it in the same process.
        JumpList::SetBackingFileForTesting(QString());
        JumpList::SetSupportedForTesting(true);
        qputenv("XDG_DATA_HOME", _savedDataHome);
    }
    QByteArray _savedDataHome;
    QString Path() const { return _dir.filePath(QStringLiteral("jumplist.json")); }
    // Sets the path but creates no file, so the first load in a test finds nothing there unless
    // the test wrote something first.
    void Support() { JumpList::SetBackingFileForTesting(Path()); }
    // Reads the disk anew at each call. A file that cannot be opened, or whose text is not a JSON
    // object, gives an empty object, so an empty items array alone does not prove that a save took
    // place.
    QJsonObject Saved() const
    {
        QFile f(Path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Googletest builds a new fixture for each test, so each one starts with an empty folder. The
    // folder is deleted with the fixture, after TearDown has pointed the store elsewhere.
    QTemporaryDir _dir;
};

// Awaits each add before starting the next, which fixes the list order the tests rely on. The
// helper is held by reference across the suspensions, so it must outlive the returned task;
// callers keep it as a local and await at once.
QCoro::Task<void> AddThree(JumpListHelper& helper)
{
    auto a = helper.AddJumpListItemAsync(QStringLiteral("a.zip"), QStringLiteral("Recent"), QStringLiteral("token-a"),
                                         QStringLiteral("/x/a.zip"), QUrl(QStringLiteral("ms-appx:///Assets/a.png")));
    co_await std::move(a);
    auto b = helper.AddJumpListItemAsync(QStringLiteral("b.7z"), QStringLiteral("Recent"), QStringLiteral("token-b"),
                                         QStringLiteral("/x/b.7z"), QUrl());
    co_await std::move(b);
    auto c = helper.AddJumpListItemAsync(QStringLiteral("Open archive"), QStringLiteral("Tasks"),
                                         QStringLiteral("OpenArchive"), QString(), QUrl());
    co_await std::move(c);
}

} // namespace

TEST_F(JumpListHelperTest, UnsupportedDoesNothing)
{
    Support();
    // Set before the helper is built, so that the load started by its constructor already sees an
    // unsupported platform.
    JumpList::SetSupportedForTesting(false);
    JumpListHelper helper;
    testsupport::Await(AddThree(helper));
    testsupport::Await(helper.SaveJumpListItemsAsync());
    testsupport::Await(helper.ClearJumpListAsync());
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_FALSE(QFile::exists(JumpList::RecentlyUsedFile()));
}

TEST_F(JumpListHelperTest, AddThreeAndSaveOnce)
{
    Support();
    JumpListHelper helper;
    testsupport::Await(AddThree(helper));
    EXPECT_FALSE(QFile::exists(Path())); // nothing written before the save
    testsupport::Await(helper.SaveJumpListItemsAsync());
    const QJsonArray items = Saved().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    const char* names[] = {"a.zip", "b.7z", "Open archive"};
    const char* groups[] = {"Recent", "Recent", "Tasks"};
    const char* args[] = {"token-a", "token-b", "OpenArchive"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = items.at(i).toObject();
        EXPECT_EQ(o.value(QStringLiteral("displayName")).toString(), QString::fromUtf8(names[i]));
        EXPECT_EQ(o.value(QStringLiteral("groupName")).toString(), QString::fromUtf8(groups[i]));
        EXPECT_EQ(o.value(QStringLiteral("arguments")).toString(), QString::fromUtf8(args[i]));
    }
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("description")).toString(), QStringLiteral("/x/a.zip"));
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("logo")).toString(), QStringLiteral("ms-appx:///Assets/a.png"));
    // The two archives (not the task) are in the desktop's recently-used list.
    {
        QFile xbel(JumpList::RecentlyUsedFile());
        ASSERT_TRUE(xbel.open(QIODevice::ReadOnly));
        const QByteArray text = xbel.readAll();
        EXPECT_TRUE(text.contains("href=\"file:///x/a.zip\""));
        EXPECT_TRUE(text.contains("href=\"file:///x/b.7z\""));
        // The trailing space makes this count whole bookmark elements only; tags such as
        // <bookmark:applications> do not match. Two means that the task added no entry.
        EXPECT_EQ(text.count("<bookmark "), 2);
    }

    // A new helper starts from the saved list; the last save wins.
    JumpListHelper next;
    testsupport::Await(next.AddJumpListItemAsync(QStringLiteral("c.tar"), QStringLiteral("Recent"), QStringLiteral("token-c"),
                                                 QString(), QUrl()));
    testsupport::Await(next.SaveJumpListItemsAsync());
    // Three items loaded from the file plus the new one make 4. A helper that began with an empty
    // list would have saved 1.
    EXPECT_EQ(Saved().value(QStringLiteral("items")).toArray().size(), 4);
}

TEST_F(JumpListHelperTest, ClearRemovesEverythingAndTheSystemGroup)
{
    Support();
    {
        // This helper is gone before the second one is built, so the second can know the items
        // only through the file.
        JumpListHelper helper;
        testsupport::Await(AddThree(helper));
        testsupport::Await(helper.SaveJumpListItemsAsync());
    }
    JumpListHelper helper;
    testsupport::Await(helper.ClearJumpListAsync()); // saves at once
    const QJsonObject saved = Saved();
    EXPECT_TRUE(saved.value(QStringLiteral("items")).toArray().isEmpty());
    // The default of -1 tells a stored 0 from a missing key. Without a saved file the items check
    // above would still pass, but this one would see -1 and fail.
    EXPECT_EQ(saved.value(QStringLiteral("systemGroupKind")).toInt(-1), 0);
}

TEST_F(JumpListHelperTest, PendingLoadIsAwaitedAndShared)
{
    Support();
    JumpListHelper helper; // the load is on its way
    // Two operations started together both wait for the one load and share its list.
    auto first = helper.AddJumpListItemAsync(QStringLiteral("1"), QStringLiteral("g"), QStringLiteral("a1"), QString(), QUrl());
    // Called before the first task is awaited. If each operation worked on a list of its own, one
    // item would be lost in the save; finding a1 and then a2 shows one list that keeps the call
    // order.
    auto second = helper.AddJumpListItemAsync(QStringLiteral("2"), QStringLiteral("g"), QStringLiteral("a2"), QString(), QUrl());
    testsupport::Await(std::move(first));
    testsupport::Await(std::move(second));
    testsupport::Await(helper.SaveJumpListItemsAsync());
    const QJsonArray items = Saved().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("arguments")).toString(), QStringLiteral("a1"));
    EXPECT_EQ(items.at(1).toObject().value(QStringLiteral("arguments")).toString(), QStringLiteral("a2"));
}

TEST_F(JumpListHelperTest, PlatformFailuresReachTheCaller)
{
    Support();
    {
        // The inner scope closes the file, which flushes the buffered text to disk before the
        // helper starts to read it.
        QFile f(Path());
        f.open(QIODevice::WriteOnly);
        f.write("damaged");
    }
    JumpListHelper helper;
    // Building the helper did not throw. The load's failure is kept and comes out as an exception
    // once an operation awaits it.
    EXPECT_THROW(testsupport::Await(helper.SaveJumpListItemsAsync()), platform::PlatformError);
    // The failed load stays the answer of this helper.
    EXPECT_THROW(testsupport::Await(helper.ClearJumpListAsync()), platform::PlatformError);
}
