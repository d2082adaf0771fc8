/*
 * Tests the two stored lists that map tokens to files and folders: the future access list and the
 * most recently used list. The fixture gives each test a temporary data root and a separate
 * temporary folder for the listed items. ResetForTesting plays the part of an application restart,
 * so what a test reads after it shows what was stored and not just what was held in memory.
 */
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

class AccessCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationData::SetRootForTesting(_root.path());
        folder = StorageFolder::GetFolderFromPath(_files.path());
    }
    // Runs before the fixture's members are destroyed, so the data root is changed back while the
    // temporary directories still exist.
    void TearDown() override { ApplicationData::SetRootForTesting({}); }
    StorageFilePtr NewFile(const QString& name) { return folder->CreateFile(name, CreationCollisionOption::ReplaceExisting); }
    // Keeps the order of the list's entries, so comparisons check the order as well as the
    // membership.
    QStringList Tokens(const StorageItemAccessListPtr& list)
    {
        QStringList out;
        for (const auto& e : list->Entries())
            out << e.Token;
        return out;
    }

    QTemporaryDir _root, _files;
    StorageFolderPtr folder;
};

} // namespace

TEST_F(AccessCacheTest, FutureAccessTokensSurviveARestartAndReportGoneItems)
{
    auto archive = NewFile("a.zip");
    auto sub = folder->CreateFolder("sub");
    {
        // The scope drops the test's pointer to the list before the restart, so the checks below
        // use a list fetched afresh.
        auto list = StorageApplicationPermissions::FutureAccessList();
        list->AddOrReplace("CurrentArchiveFile", archive);
        list->AddOrReplace("Folder", sub, "meta");
        // Add makes up the token itself and returns it, while AddOrReplace takes the caller's.
        const QString generated = list->Add(NewFile("b.zip"));
        EXPECT_FALSE(generated.isEmpty());
        EXPECT_EQ(Tokens(list), (QStringList{"CurrentArchiveFile", "Folder", generated}));
    }
    ApplicationData::ResetForTesting();
    auto list = StorageApplicationPermissions::FutureAccessList();
    EXPECT_TRUE(list->ContainsItem("CurrentArchiveFile"));
    EXPECT_EQ(Await(list->GetFileAsync("CurrentArchiveFile"))->Path(), archive->Path());
    EXPECT_EQ(Await(list->GetFolderAsync("Folder"))->Path(), sub->Path());
    EXPECT_TRUE(Await(list->GetItemAsync("Folder"))->IsOfType(StorageItemTypes::Folder));
    // Index 1 is "Folder", the second item added, so the order must survive the restart along with
    // the metadata.
    EXPECT_EQ(list->Entries()[1].Metadata, "meta");
    EXPECT_TRUE(list->CheckAccess(archive));

    // A token that was never stored is an argument error; a known token whose file is gone gives
    // FileNotFound below.
    EXPECT_THROW(Await(list->GetFileAsync("Unknown")), ArgumentException);
    archive->Delete(StorageDeleteOption::PermanentDelete);
    try {
        Await(list->GetFileAsync("CurrentArchiveFile"));
        // Reached when nothing was thrown. The try block is used because the error's code has to
        // be checked as well as its type.
        ADD_FAILURE() << "a deleted file was answered";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::FileNotFound);
    }
    list->Remove("CurrentArchiveFile");
    list->Remove("CurrentArchiveFile"); // already gone: no error
    EXPECT_FALSE(list->ContainsItem("CurrentArchiveFile"));
    // This second restart shows that the removal was stored and left the "Folder" entry alone.
    ApplicationData::ResetForTesting();
    EXPECT_FALSE(StorageApplicationPermissions::FutureAccessList()->ContainsItem("CurrentArchiveFile"));
    EXPECT_TRUE(StorageApplicationPermissions::FutureAccessList()->ContainsItem("Folder"));
}

TEST_F(AccessCacheTest, MostRecentlyUsedKeepsTheNewestFirstWithoutDuplicatesUpToItsCapacity)
{
    auto list = StorageApplicationPermissions::MostRecentlyUsedList();
    list->AddOrReplace("a", NewFile("a.zip"));
    list->AddOrReplace("b", NewFile("b.zip"));
    list->AddOrReplace("c", NewFile("c.zip"));
    // Adding a, b and c gives c, b, a; adding "a" again must move it to the front instead of
    // listing it twice.
    list->AddOrReplace("a", NewFile("a.zip"));
    EXPECT_EQ(Tokens(list), (QStringList{"a", "c", "b"}));

    const uint32_t capacity = list->MaximumItemsAllowed();
    // Overfills the list with new tokens. With a capacity of 25 the loop would add 0 to 29,
    // leaving 29 first and pushing out 0 to 4 as well as the earlier a, b and c.
    for (uint32_t i = 0; i < capacity + 5; ++i)
        list->AddOrReplace(QString::number(i), NewFile(QStringLiteral("f%1.zip").arg(i)));
    const QStringList tokens = Tokens(list);
    EXPECT_EQ(static_cast<uint32_t>(tokens.size()), capacity);
    EXPECT_EQ(tokens.first(), QString::number(capacity + 4));
    EXPECT_FALSE(list->ContainsItem("a"));

    list->Clear();
    // The list must still be empty after a restart, so clearing has to reach the stored copy too.
    ApplicationData::ResetForTesting();
    EXPECT_TRUE(StorageApplicationPermissions::MostRecentlyUsedList()->Entries().isEmpty());
}
