/*
 * Moves and copies real files through StorageFile in temporary directories, then checks both the
 * disk and the path the file object reports. The parameterized fixture sends the same moves down
 * the ordinary path and the forced cross-device path, and a separate test injects an error to show
 * that neither file is harmed. The force switch and the fault hook are static, so they outlive the
 * object under test and have to be put back before another test runs. Copies are checked against a
 * name that is already taken, under three collision behaviours.
 */
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

// A failed ASSERT here leaves only this helper, not the calling test. The QFile destructor closes
// the file, so the bytes are written out by the time the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, and it shows up
    // readably in a failed comparison.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QStringList Entries(const QString& dir)
{
    // Hidden and system entries are included so that a leftover dot-file would be seen. Sorting by
    // name lets the result be compared with a literal list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The update flow: a new archive written in a temporary folder replaces the archive file.
// Run once on the ordinary rename path and once on the path taken across file systems.
class MoveAndReplaceTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_tmp.isValid());
        QDir(_tmp.path()).mkdir("temp");
        QDir(_tmp.path()).mkdir("docs");
        WriteFile(SourcePath(), _newContent);
        WriteFile(TargetPath(), "old archive");
        StorageFile::ForceCrossDeviceMoveForTesting(GetParam());
    }
    void TearDown() override
    {
        // Runs even after a failed assertion, so a forced path or a fault hook does not leak into
        // later tests.
        StorageFile::ForceCrossDeviceMoveForTesting(false);
        StorageFile::SetMoveFaultForTesting({});
    }
    QString SourcePath() const { return _tmp.path() + "/temp/archive.zip"; }
    QString TargetPath() const { return _tmp.path() + "/docs/My Archive.zip"; }

    QTemporaryDir _tmp;
    // 300 * 1024 + 3 = 307203 bytes. The distinct tail makes a copy that stops early differ from
    // the original.
    QByteArray _newContent = QByteArray(300 * 1024, 'n') + "end";
};

} // namespace

TEST_P(MoveAndReplaceTest, ReplacesTheTargetWholeAndTheObjectFollows)
{
    auto source = Await(StorageFile::GetFileFromPathAsync(SourcePath()));
    auto target = Await(StorageFile::GetFileFromPathAsync(TargetPath()));
    Await(source->MoveAndReplaceAsync(target));

    EXPECT_EQ(ReadFile(TargetPath()), _newContent);
    EXPECT_FALSE(QFile::exists(SourcePath()));
    EXPECT_EQ(source->Path(), TargetPath());
    EXPECT_EQ(source->Name(), "My Archive.zip");
    // Nothing is left behind: no temporary copy beside the target.
    EXPECT_EQ(Entries(_tmp.path() + "/docs"), QStringList{"My Archive.zip"});
    EXPECT_TRUE(Entries(_tmp.path() + "/temp").isEmpty());
}

TEST_P(MoveAndReplaceTest, MovingOntoAMissingTargetPlacesTheFile)
{
    // Leaves docs empty, and moved.zip was never there, so this move has no collision to settle.
    QFile::remove(TargetPath());
    auto source = Await(StorageFile::GetFileFromPathAsync(SourcePath()));
    auto docs = Await(StorageFolder::GetFolderFromPathAsync(_tmp.path() + "/docs"));
    Await(source->MoveAsync(docs, "moved.zip"));
    EXPECT_EQ(source->Path(), _tmp.path() + "/docs/moved.zip");
    EXPECT_EQ(ReadFile(source->Path()), _newContent);
    EXPECT_FALSE(QFile::exists(SourcePath()));
}

INSTANTIATE_TEST_SUITE_P(SameAndCrossFileSystem, MoveAndReplaceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrossDevice" : "SameDevice"; });

TEST(MoveAndReplaceFailureTest, AFailureBeforeTheFinalRenameLeavesTargetAndSourceIntact)
{
    QTemporaryDir tmp;
    WriteFile(tmp.path() + "/new.zip", "new content");
    WriteFile(tmp.path() + "/target.zip", "old content");
    StorageFile::ForceCrossDeviceMoveForTesting(true);
    // The hook throws in the middle of the move, and the same error code has to reach the caller.
    StorageFile::SetMoveFaultForTesting([] { throw PlatformError(hresult::IoDevice, "device went away"); });
    auto source = Await(StorageFile::GetFileFromPathAsync(tmp.path() + "/new.zip"));
    auto target = Await(StorageFile::GetFileFromPathAsync(tmp.path() + "/target.zip"));
    try {
        Await(source->MoveAndReplaceAsync(target));
        ADD_FAILURE() << "the move reported success";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::IoDevice);
    }
    // A plain TEST has no TearDown, so both switches are put back by hand before the checks.
    StorageFile::ForceCrossDeviceMoveForTesting(false);
    StorageFile::SetMoveFaultForTesting({});

    EXPECT_EQ(ReadFile(tmp.path() + "/target.zip"), "old content");
    EXPECT_EQ(ReadFile(tmp.path() + "/new.zip"), "new content");
    EXPECT_EQ(source->Path(), tmp.path() + "/new.zip");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Entries(tmp.path()), (QStringList{"new.zip", "target.zip"}));
}

TEST(StorageFileCopyTest, CopiesWithCollisionOptionsAndLeavesTheSource)
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir("to");
    WriteFile(tmp.path() + "/a.txt", "content");
    WriteFile(tmp.path() + "/to/a.txt", "existing");
    auto file = Await(StorageFile::GetFileFromPathAsync(tmp.path() + "/a.txt"));
    auto to = Await(StorageFolder::GetFolderFromPathAsync(tmp.path() + "/to"));

    try {
        // No option is passed, so this covers the default: a taken name is an error and the
        // existing file keeps its content.
        Await(file->CopyAsync(to));
        ADD_FAILURE() << "copy over an existing file with FailIfExists";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::AlreadyExists);
    }
    EXPECT_EQ(ReadFile(tmp.path() + "/to/a.txt"), "existing");

    auto unique = Await(file->CopyAsync(to, "a.txt", NameCollisionOption::GenerateUniqueName));
    // a.txt is taken, so numbering starts at 2.
    EXPECT_EQ(unique->Name(), "a (2).txt");
    EXPECT_EQ(ReadFile(unique->Path()), "content");

    auto replaced = Await(file->CopyAsync(to, "a.txt", NameCollisionOption::ReplaceExisting));
    EXPECT_EQ(ReadFile(replaced->Path()), "content");
    EXPECT_EQ(ReadFile(tmp.path() + "/a.txt"), "content");
    // Two entries, not three: the replacing copy reused a.txt.
    EXPECT_EQ(Entries(tmp.path() + "/to"), (QStringList{"a (2).txt", "a.txt"}));
    EXPECT_EQ(file->Path(), tmp.path() + "/a.txt");
}
