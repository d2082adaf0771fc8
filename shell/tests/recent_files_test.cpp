/*
 * Drives the recent-archives list through its public calls and checks each effect twice: in what
 * the calls return and in the platform's most-recently-used list behind them. The fixture puts
 * real files on disk, since listing and lookup drop entries whose file has gone from its path.
 * Reads are asynchronous, so Await finishes them before their result is checked. The later tests
 * cover paths that differ only in letter case, and the 25 newest entries surviving a restart.
 */
#include "shell/RecentFiles.h"

#include "platform/appdata/AccessCache.h"
#include "platform/appdata/ApplicationData.h"
#include "support/ShellTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/Tools.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace shelltest;
using platform::storage::StorageApplicationPermissions;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;
using RecentFiles = shell::Tools::RecentFiles;
using testsupport::Await;

namespace {

class RecentFilesTest : public ShellFixture {
protected:
    // The name may carry a subfolder, as in "case/archive.zip", so the parent folder is created
    // before the file is opened.
    StorageFilePtr MakeFile(const QString& name)
    {
        const QString path = _dir.filePath(QStringLiteral("files/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Every file gets the same 22 bytes (4 + 18) whatever its extension; these tests tell
        // files apart by path alone.
        f.write("PK\x05\x06" + QByteArray(18, '\0'));
        f.close();
        return StorageFile::GetFileFromPath(path);
    }
    // Returns names rather than full paths, so expected lists don't depend on where _dir lies. A
    // missing optional is recorded as a failure and gives an empty list instead of being
    // dereferenced.
    QStringList Paths(const std::optional<std::vector<StorageFilePtr>>& files)
    {
        QStringList out;
        EXPECT_TRUE(files.has_value());
        if (files)
            for (const auto& f : *files)
                out << f->Name();
        return out;
    }
    RecentFiles recent;
};

TEST_F(RecentFilesTest, MostRecentFirstAndOneEntryPerFile)
{
    int changes = 0;
    recent.ChangedHandler([&] { ++changes; });
    auto a = MakeFile(QStringLiteral("a.zip")), b = MakeFile(QStringLiteral("b.7z")), c = MakeFile(QStringLiteral("c.tar"));
    recent.AddToRecentArchives(a);
    recent.AddToRecentArchives(b);
    recent.AddToRecentArchives(c);
    recent.AddToRecentArchives(a);
    // Adding a file that is already listed still notifies, so four adds give 4 although only three
    // entries exist; the second add of a moves it from last place to first.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(Paths(Await(recent.GetRecentArchivesAsync())), (QStringList{"a.zip", "c.tar", "b.7z"}));
    EXPECT_EQ(StorageApplicationPermissions::MostRecentlyUsedList()->Entries().size(), 3);
    // The token is the MD5 of the path, in lower-case hexadecimal.
    const QString token = RecentFiles::TokenOf(a);
    EXPECT_EQ(token, ui_kit::Tools::GetMD5Hash(a->Path()));
    EXPECT_EQ(token, token.toLower());
    EXPECT_EQ(token.size(), 32);
    EXPECT_EQ(StorageApplicationPermissions::MostRecentlyUsedList()->Entries().first().Token, token);
    EXPECT_EQ(Await(recent.GetRecentArchiveAsync(token))->Path(), a->Path());

    recent.RemoveFromRecentArchives(c);
    EXPECT_EQ(Paths(Await(recent.GetRecentArchivesAsync())), (QStringList{"a.zip", "b.7z"}));
    recent.AddToRecentArchives(nullptr);
    recent.RemoveFromRecentArchives(nullptr);
    // Removing c raised the count from 4 to 5; the two null calls are ignored without a
    // notification.
    EXPECT_EQ(changes, 5);
    recent.ClearRecentArchives();
    EXPECT_EQ(changes, 6);
    // An empty list is an empty answer, not none.
    const auto none = Await(recent.GetRecentArchivesAsync());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST_F(RecentFilesTest, VanishedFilesArePrunedSilently)
{
    int changes = 0;
    auto a = MakeFile(QStringLiteral("a.zip")), b = MakeFile(QStringLiteral("b.zip")), c = MakeFile(QStringLiteral("c.zip"));
    for (const auto& f : {a, b, c})
        recent.AddToRecentArchives(f);
    // Installed after the three adds, so the counter sees only what pruning does.
    recent.ChangedHandler([&] { ++changes; });
    ASSERT_TRUE(QFile::remove(b->Path()));
    // Moved away: gone from its path too.
    ASSERT_TRUE(QFile::rename(c->Path(), c->Path() + QStringLiteral(".moved")));
    EXPECT_EQ(Paths(Await(recent.GetRecentArchivesAsync())), QStringList{"a.zip"});
    // Reading the list also deletes the stale entries from the store: b and c are gone, a is left.
    EXPECT_EQ(StorageApplicationPermissions::MostRecentlyUsedList()->Entries().size(), 1);
    EXPECT_EQ(changes, 0);

    // A single lookup prunes too; an unknown token is none.
    auto d = MakeFile(QStringLiteral("d.zip"));
    recent.AddToRecentArchives(d);
    ASSERT_TRUE(QFile::remove(d->Path()));
    EXPECT_EQ(Await(recent.GetRecentArchiveAsync(RecentFiles::TokenOf(d))), nullptr);
    EXPECT_FALSE(StorageApplicationPermissions::MostRecentlyUsedList()->ContainsItem(RecentFiles::TokenOf(d)));
    EXPECT_EQ(Await(recent.GetRecentArchiveAsync(QStringLiteral("0123456789abcdef0123456789abcdef"))), nullptr);
}

TEST_F(RecentFilesTest, PathsInOtherLetterCaseShowOnce)
{
    auto lower = MakeFile(QStringLiteral("case/archive.zip"));
    auto upper = MakeFile(QStringLiteral("case/ARCHIVE.ZIP"));
    recent.AddToRecentArchives(upper);
    recent.AddToRecentArchives(lower);
    // Two entries (the tokens differ), one file: the earlier entry's, the most recent.
    EXPECT_EQ(StorageApplicationPermissions::MostRecentlyUsedList()->Entries().size(), 2);
    EXPECT_EQ(Paths(Await(recent.GetRecentArchivesAsync())), QStringList{"archive.zip"});
    // The comparer ignores letter case, and files it calls equal must hash alike or a hashed
    // lookup would miss the duplicate.
    EXPECT_TRUE(RecentFiles::FileComparer()(lower, upper));
    EXPECT_EQ(RecentFiles::FileComparer().Hash(lower), RecentFiles::FileComparer().Hash(upper));
}

TEST_F(RecentFilesTest, ListSurvivesARestartAndKeepsTheNewestTwentyFive)
{
    std::vector<StorageFilePtr> files;
    for (int i = 0; i < 30; ++i) {
        // Padding to two digits gives n00 to n29. With 30 adds and room for 25, n00 to n04 drop
        // out and n05 becomes the oldest kept.
        files.push_back(MakeFile(QStringLiteral("n%1.zip").arg(i, 2, 10, QLatin1Char('0'))));
        recent.AddToRecentArchives(files.back());
    }
    platform::storage::ApplicationData::ResetForTesting();
    Restart();
    // A new RecentFiles is used instead of the fixture's member, so nothing held by the old object
    // can supply the names.
    const QStringList names = Paths(Await(RecentFiles().GetRecentArchivesAsync()));
    ASSERT_EQ(names.size(), 25);
    EXPECT_EQ(names.first(), QStringLiteral("n29.zip"));
    EXPECT_EQ(names.last(), QStringLiteral("n05.zip"));
}

} // namespace
