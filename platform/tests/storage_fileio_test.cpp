/*
 * Exercises the text, line and buffer calls of FileIO on real files in a temporary folder. Several
 * results are read back with plain QFile, so an error that FileIO makes both when writing and when
 * reading would still show. Beyond round trips, the tests pin what a write does on disk: it
 * replaces the file as a whole, and when it fails it leaves the old content and no leftovers.
 */
#include "platform/foundation/Error.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/StorageFolder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

// The marker text lets a comparison tell a file that cannot be opened from an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Gives each test a fresh folder holding an empty names.data. _tmp is declared first, so it is
// destroyed last and removes the directory after both handles are gone.
class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = StorageFolder::GetFolderFromPath(_tmp.path());
        file = folder->CreateFile("names.data");
    }
    QTemporaryDir _tmp;
    StorageFolderPtr folder;
    StorageFilePtr file;
};

} // namespace

TEST_F(FileIOTest, TextRoundTripsAsUtf8)
{
    const QString text = QStringLiteral("Grüße, 世界 \U0001F600\nline two");
    Await(FileIO::WriteTextAsync(file, text));
    EXPECT_EQ(ReadFile(file->Path()), text.toUtf8());
    EXPECT_EQ(Await(FileIO::ReadTextAsync(file)), text);

    Await(FileIO::AppendTextAsync(file, QStringLiteral(" and more")));
    EXPECT_EQ(Await(FileIO::ReadTextAsync(file)), text + QStringLiteral(" and more"));
}

TEST_F(FileIOTest, ReadingSkipsAByteOrderMarkAndRefusesBytesThatAreNotUtf8)
{
    QFile f(file->Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBFhi");
    f.close();
    EXPECT_EQ(Await(FileIO::ReadTextAsync(file)), "hi");

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 sequence, so the read must throw rather than
    // return replacement characters.
    f.write("ok \xFF\xFE broken");
    f.close();
    EXPECT_THROW(Await(FileIO::ReadTextAsync(file)), PlatformError);
}

TEST_F(FileIOTest, LinesSplitOnEveryLineBreak)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    // A break ends a line rather than opening another: "one\n" is one line, "\r\n" counts as one
    // break, and only a blank line between two breaks yields an empty string.
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
        {"a\n\nb\n", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        Await(FileIO::WriteBufferAsync(file, c.bytes));
        EXPECT_EQ(Await(FileIO::ReadLinesAsync(file)), c.lines) << c.bytes.toStdString();
    }
    Await(FileIO::WriteLinesAsync(file, {"x", "y"}));
    Await(FileIO::AppendLinesAsync(file, {"z"}));
    // The break after "y" comes from WriteLinesAsync itself, which is why the appended "z" starts
    // on its own line.
    EXPECT_EQ(ReadFile(file->Path()), "x\ny\nz\n");
}

TEST_F(FileIOTest, WritesGoAsideAndReplaceTheFileWhole)
{
    Await(FileIO::WriteBufferAsync(file, "first version"));
    ::chmod(QFile::encodeName(file->Path()).constData(), 0640);
    // A second name for the old file keeps the old content: the file was replaced, not
    // truncated and rewritten in place.
    ASSERT_EQ(::link(QFile::encodeName(file->Path()).constData(), QFile::encodeName(_tmp.filePath("old-link")).constData()), 0);

    const QByteArray bytes(100 * 1024, 'b');
    Await(FileIO::WriteBufferAsync(file, bytes));
    EXPECT_EQ(Await(FileIO::ReadBufferAsync(file)), bytes);
    EXPECT_EQ(ReadFile(_tmp.filePath("old-link")), "first version");
    EXPECT_EQ(QFileInfo(file->Path()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadGroup);
    // The two entries are names.data and old-link.
    EXPECT_EQ(QDir(_tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
}

TEST_F(FileIOTest, MissingFilesFailWithFileNotFound)
{
    auto gone = folder->CreateFile("gone.txt");
    gone->Delete(StorageDeleteOption::PermanentDelete);
    try {
        Await(FileIO::ReadTextAsync(gone));
        // Without this, a read that throws nothing would let the test pass.
        ADD_FAILURE();
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::FileNotFound);
    }
}

TEST_F(FileIOTest, AWriteThatFailsMidwayLeavesTheOldContentAndNoTemporary)
{
    auto to = folder->CreateFolder("to");
    Await(FileIO::WriteBufferAsync(file, "old content"));
    auto big = folder->CreateFile("big.bin");
    Await(FileIO::WriteBufferAsync(big, QByteArray(200 * 1024, 'b')));

    // Files may grow to 64 KiB only: every larger write fails part way, as on a full disk.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error
    // that the code under test can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again afterwards.
    struct rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(Await(FileIO::WriteBufferAsync(file, QByteArray(100 * 1024, 'n'))), PlatformError);
    EXPECT_THROW(Await(big->CopyAsync(to)), PlatformError);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(file->Path()), "old content");
    EXPECT_EQ(QDir(_tmp.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"big.bin", "names.data"}));
    EXPECT_TRUE(QDir(to->Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
