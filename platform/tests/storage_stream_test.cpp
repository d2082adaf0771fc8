/*
 * Checks the random access streams by writing, seeking and reading back bytes. One fixture runs a
 * shared contract against a file-backed and an in-memory stream, so both must agree on position,
 * size, zero filling, cloning and closing. The remaining tests cover what is particular to one
 * side: read-only access, error codes from the file system, refusal of pipes and devices, copying
 * between two streams, and the lifetime of a stream with work still pending. Reads start at the
 * current position, which is why the tests seek back before comparing content.
 */
#include "platform/foundation/Error.h"
#include "platform/storage/FileRandomAccessStream.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StorageFolder.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <vector>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The buffer starts
// uninitialized because the loop fills it completely.
QByteArray RandomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (auto& c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

// Reads from the current position, not from the start, and stops when Read returns 0. The stream
// is left at its end.
QByteArray ReadAll(IRandomAccessStream& s, size_t block = 64 * 1024)
{
    QByteArray out;
    std::vector<char> buf(block);
    while (size_t n = s.Read(buf.data(), buf.size()))
        out.append(buf.data(), static_cast<qsizetype>(n));
    return out;
}

// The same contract for both kinds of stream.
class StreamContractTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            // Creates an empty file first, so both kinds of stream start with size 0.
            QFile f(_tmp.filePath("s.bin"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            stream = FileRandomAccessStream::Open(_tmp.filePath("s.bin"), FileAccessMode::ReadWrite);
        } else {
            stream = InMemoryRandomAccessStream::Create();
        }
    }
    // Declared before the stream, so it is destroyed after it: the fixture lets go of the stream
    // before the directory is removed.
    QTemporaryDir _tmp;
    IRandomAccessStreamPtr stream;
};

} // namespace

TEST_P(StreamContractTest, ReadWriteSeekAndSize)
{
    stream->Write("hello world", 11);
    EXPECT_EQ(stream->Size(), 11u);
    EXPECT_EQ(stream->Position(), 11u);
    char buf[16] = {};
    // Reading at the end gives 0 bytes instead of an error; ReadAll relies on this to stop.
    EXPECT_EQ(stream->Read(buf, sizeof buf), 0u); // at the end

    stream->Seek(6);
    EXPECT_EQ(stream->Read(buf, 5), 5u);
    EXPECT_EQ(QByteArray(buf, 5), "world");

    // Writing past the end leaves zeros in the gap.
    stream->Seek(14);
    // The data ended at 11 and the position is 14, so bytes 11 to 13 become zeros, the mark lands
    // at 14 and the size is 15.
    stream->Write("!", 1);
    EXPECT_EQ(stream->Size(), 15u);
    stream->Seek(0);
    // The length is given because the literal holds NUL bytes, which would otherwise end the
    // string early.
    EXPECT_EQ(ReadAll(*stream), QByteArray("hello world\0\0\0!", 15));

    stream->SetSize(5);
    EXPECT_EQ(stream->Size(), 5u);
    stream->Seek(0);
    EXPECT_EQ(ReadAll(*stream), "hello");
    // Growing from 5 to 8 must give three zeros, not the "lo " bytes cut off by the earlier
    // shrink.
    stream->Size(8);
    stream->Seek(0);
    EXPECT_EQ(ReadAll(*stream), QByteArray("hello\0\0\0", 8));
}

TEST_P(StreamContractTest, ClonesSeeTheSameDataWithTheirOwnPosition)
{
    stream->Write("abcdef", 6);
    auto clone = stream->CloneStream();
    // The clone starts at 0 although the original stands at 6, and reading from it does not move
    // the original.
    EXPECT_EQ(clone->Position(), 0u);
    char c = 0;
    ASSERT_EQ(clone->Read(&c, 1), 1u);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(stream->Position(), 6u);
    stream->Write("g", 1);
    EXPECT_EQ(clone->Size(), 7u);
}

TEST_P(StreamContractTest, AsyncFormsRoundTripAndAClosedStreamRefusesWork)
{
    const QByteArray data = RandomBytes(200 * 1024);
    EXPECT_EQ(Await(stream->WriteAsync(data)), static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(Await(stream->FlushAsync()));
    stream->Seek(0);
    // Asks for 10 bytes more than were written; the result is cut to what is there instead of
    // failing or being padded.
    EXPECT_EQ(Await(stream->ReadAsync(static_cast<uint32_t>(data.size() + 10))), data);
    stream->Close();
    char c;
    EXPECT_THROW(stream->Read(&c, 1), PlatformError);
    EXPECT_THROW(stream->Write("x", 1), PlatformError);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, StreamContractTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FileStreamTest, ReadsLargeFilesIn64KiBBlocksAndRefusesWritesWhenReadOnly)
{
    QTemporaryDir tmp;
    // Sixteen blocks of 64 KiB plus 17 bytes, so ReadAll also has to handle a short last block.
    const QByteArray data = RandomBytes(1024 * 1024 + 17);
    {
        QFile f(tmp.filePath("big.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    auto folder = StorageFolder::GetFolderFromPath(tmp.path());
    auto file = folder->GetFile("big.bin");
    auto stream = Await(file->OpenReadAsync());
    EXPECT_FALSE(stream->CanWrite());
    EXPECT_EQ(stream->Size(), static_cast<uint64_t>(data.size()));
    EXPECT_EQ(ReadAll(*stream), data);
    try {
        stream->Write("x", 1);
        ADD_FAILURE() << "a read-only stream took a write";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::E_AccessDenied);
    }
    // Opening a missing file fails with FileNotFound; a folder cannot be opened as a stream.
    try {
        FileRandomAccessStream::Open(tmp.filePath("none"), FileAccessMode::Read);
        ADD_FAILURE();
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::FileNotFound);
    }
    EXPECT_THROW(FileRandomAccessStream::Open(tmp.path(), FileAccessMode::Read), PlatformError);
}

TEST(FileStreamTest, AWriteOnAFullDeviceRaisesDiskFull)
{
    // On Linux this device can be opened normally but fails writes with ENOSPC, which gives a full
    // disk without filling one.
    const int fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full here";
    // Wraps a descriptor that is already open, since Open itself refuses devices, as the last test
    // in this file shows.
    auto stream = FileRandomAccessStream::FromDescriptor(fd, FileAccessMode::ReadWrite, "/dev/full");
    const QByteArray block(64 * 1024, 'x');
    try {
        stream->Write(block.constData(), static_cast<size_t>(block.size()));
        ADD_FAILURE() << "the write reported success";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.Code(), hresult::DiskFull);
    }
}

TEST(RandomAccessStreamTest, CopyAsyncCopiesFromThePositionToTheEnd)
{
    const QByteArray data = RandomBytes(150 * 1024);
    auto source = InMemoryRandomAccessStream::Create(data);
    source->Seek(10);
    QTemporaryDir tmp;
    auto file = StorageFolder::GetFolderFromPath(tmp.path())->CreateFile("copy.bin");
    auto target = Await(file->OpenAsync(FileAccessMode::ReadWrite));
    // Copying starts at position 10, so 153600 - 10 = 153590 bytes are expected.
    EXPECT_EQ(Await(RandomAccessStream::CopyAsync(source, target)), static_cast<uint64_t>(data.size() - 10));
    target->Flush();
    // The stream is released before the file is read back through a separate QFile.
    target.reset(); // closed on release
    QFile f(file->Path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data.mid(10));
}

TEST(StreamLifetimeTest, PendingAsyncWorkKeepsTheStreamAlive)
{
    auto stream = InMemoryRandomAccessStream::Create(QByteArray("kept alive"));
    std::weak_ptr<IRandomAccessStream> weak = stream;
    auto task = stream->ReadAsync(100);
    // Drops the test's only owning reference while the read may still be running; from here the
    // pending work has to hold the stream.
    stream.reset();
    EXPECT_EQ(Await(std::move(task)), "kept alive");
    // ...and released once the work is done (the pool lets go of it just after answering).
    EXPECT_TRUE(testsupport::SpinUntil([&] { return weak.expired(); }));
}

TEST(FileStreamTest, APipeOrDeviceIsRefusedWithoutWaitingOnIt)
{
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer forever; it is refused at once.
    EXPECT_THROW(FileRandomAccessStream::Open(fifo, FileAccessMode::Read), PlatformError);
    // Opening this device would not block, so the refusal here is about the kind of file and not
    // about waiting.
    EXPECT_THROW(FileRandomAccessStream::Open("/dev/null", FileAccessMode::Read), PlatformError);
    auto folder = StorageFolder::GetFolderFromPath(tmp.path());
    // The pipe is the only entry in the folder. It is left out of the listing, and looking it up
    // by name gives null instead of an error.
    EXPECT_TRUE(folder->GetItems().isEmpty());
    EXPECT_EQ(folder->TryGetItem("pipe"), nullptr);
}
