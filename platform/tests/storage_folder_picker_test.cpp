// The folder picker: the start location is the XDG documents folder, the scripted chooser's
// answer becomes a folder, a cancel or a path that is no folder becomes none.
#include "platform/storage/pickers/FolderPicker.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::storage;
using namespace platform::storage::pickers;
using testsupport::Await;

TEST(FolderPicker, AsksFromTheDocumentsFolderAndAnswersTheChosenFolderOrNone)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The chooser hands out one scripted answer per pick, in this order: a folder, a cancel, a
    // plain file, a path that does not exist. The expectations below follow the same order.
    ScriptedFolderPicker chooser;
    chooser.Script({dir.path(), std::nullopt, dir.filePath(QStringLiteral("plain.txt")),
                    dir.filePath(QStringLiteral("gone"))});
    FolderPicker picker;
    picker.SuggestedStartLocation(PickerLocationId::DocumentsLibrary);
    picker.FileTypeFilter().append(QStringLiteral("*"));

    const StorageFolderPtr chosen = Await(picker.PickSingleFolderAsync());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Path(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_FALSE(Await(picker.PickSingleFolderAsync())) << "cancelled";
    EXPECT_FALSE(Await(picker.PickSingleFolderAsync())) << "a file is no folder";
    EXPECT_FALSE(Await(picker.PickSingleFolderAsync())) << "a missing folder";

    // Four picks make exactly four requests, so an unusable answer ends its pick with no folder
    // instead of asking again.
    ASSERT_EQ(chooser.Requests().size(), 4);
    const auto& request = chooser.Requests().front();
    EXPECT_EQ(request.startLocation, PickerLocationId::DocumentsLibrary);
    EXPECT_EQ(request.fileTypeFilter, QStringList{QStringLiteral("*")});
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be configured yet absent, for instance on a bare build machine. The
    // picker then starts from the home folder, and the expectation takes the same branch so the
    // test holds on both kinds of system.
    EXPECT_EQ(request.startPath, QFileInfo(documents).isDir() ? documents : QDir::homePath());
}
