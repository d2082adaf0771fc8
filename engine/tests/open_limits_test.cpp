// Nothing in an archive makes the engine work without bound: nested compression is limited,
// looping disc images are refused before libarchive reads them, and a long reading is cancelled.
#include "engine/Archive.h"
#include "engine/Errors.h"
#include "support/ReadTestTools.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using testsupport::Await;

namespace {

// Opens `path` and answers the engine's error code; 0 when it opened, 1 when it said "no archive".
platform::HResult OpenError(const QString& path, QString* message = nullptr)
{
    auto archive = std::make_shared<vestrel::Archive>();
    auto handler = std::make_shared<TestOpenHandler>(path);
    try {
        if (!Await(archive->OpenAsync(OpenRead(path), handler)))
            return 1;
        Await(archive->ReadAsync());
        return 0;
    } catch (const platform::PlatformError& e) {
        if (message)
            *message = e.Message();
        EXPECT_EQ(handler->ended, QList<bool>{false});
        return e.Code();
    }
}

// Answers Cancel to a progress report when `cancel` says so, given how many came before.
struct CancellingRead : vestrel::IReadArchiveHandler {
    explicit CancellingRead(std::function<bool(int)> cancel) : cancel(std::move(cancel)) {}
    std::function<bool(int)> cancel;
    std::atomic<int> asked{0};
    void SetItemsCount(uint32_t) override {}
    DelegateResult SetTotal(uint64_t) override { return DelegateResult::DelegateResultSuccess; }
    DelegateResult SetDone(uint64_t) override
    {
        return cancel(asked++) ? DelegateResult::DelegateResultCancel : DelegateResult::DelegateResultSuccess;
    }
};

TEST(Limits, NestedCompressionIsReadTwoLayersDeepAndRefusedBeyond)
{
    QTemporaryDir dir;
    // A text gzipped n times over (libarchive itself stops stacking filters at 25).
    Python("import gzip\n"
           "for n in (1, 2, 3, 30):\n"
           "    d = b'some text\\n' * 100\n"
           "    for i in range(n): d = gzip.compress(d)\n"
           "    open('nested%d.txt.gz' % n, 'wb').write(d)\n",
           dir.path());
    EXPECT_EQ(OpenError(dir.path() + "/nested1.txt.gz"), 0);
    EXPECT_EQ(OpenError(dir.path() + "/nested2.txt.gz"), 0) << "a compressed file inside a compressed file opens";
    for (const char* name : {"nested3.txt.gz", "nested30.txt.gz"}) {
        QString message;
        EXPECT_EQ(OpenError(dir.path() + '/' + name, &message), vestrel::errors::UnsupportedContent) << name;
        EXPECT_TRUE(message.contains("compressed inside itself")) << message.toStdString();
    }
}

TEST(Limits, ADiscImageWhoseContinuationAreaPointsAtItselfIsRefused)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/src/" + QString(200, 'n') + ".txt", "a long name needs a continuation area\n");
    WriteFile(dir.path() + "/src/a.txt", "a\n");
    MustRun("bsdtar", {"--format", "iso9660", "-cf", "good.iso", "-C", "src", "."}, dir.path());
    // The long name's record continues its system use area elsewhere ("CE"); the continuation
    // area is made to continue at itself.
    Python("import struct\n"
           "d = bytearray(open('good.iso', 'rb').read())\n"
           "i = d.find(b'CE\\x1c\\x01', d.find(b'n' * 50))\n" // the CE entry after the long name's NM
           "block, offset = struct.unpack_from('<I', d, i + 4)[0], struct.unpack_from('<I', d, i + 12)[0]\n"
           "both = lambda v: struct.pack('<I', v) + struct.pack('>I', v)\n"
           "ce = b'CE\\x1c\\x01' + both(block) + both(offset) + both(28)\n"
           "d[i:i + 28] = ce\n"
           "d[block * 2048 + offset:block * 2048 + offset + 28] = ce\n"
           "open('loop.iso', 'wb').write(d)\n",
           dir.path());
    if (HasFatalFailure())
        return;
    EXPECT_EQ(OpenError(dir.path() + "/good.iso"), 0) << "the image as written opens";
    QElapsedTimer timer;
    timer.start();
    QString message;
    EXPECT_EQ(OpenError(dir.path() + "/loop.iso", &message), vestrel::errors::UnsupportedContent);
    EXPECT_TRUE(message.contains("point back at themselves")) << message.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
}

// Reads the tree of `path` and cancels 300 ms in, as a user would: the reading ends soon after.
void ExpectCancelledPartWay(const QString& path)
{
    auto archive = std::make_shared<vestrel::Archive>();
    ASSERT_TRUE(Await(archive->OpenAsync(OpenRead(path), std::make_shared<TestOpenHandler>(path))));
    QElapsedTimer since;
    since.start();
    auto handler = std::make_shared<CancellingRead>([&](int) { return since.elapsed() >= 300; });
    EXPECT_THROW(Await(archive->ReadAsync(handler)), platform::OperationCanceledException);
    EXPECT_LT(since.elapsed(), 300 + 700) << "the cancel is answered while the data is decoded";
}

TEST(Limits, CountingAHugelyExpandingFileIsCancelled)
{
    QTemporaryDir dir;
    // 5 KB that decode to 2 GiB: a gzip of 2048 gzip members of 1 MiB each (the most nesting
    // that is read).
    Python("import gzip\n"
           "m = gzip.compress(b'a' * (1 << 20), 9)\n"
           "open('huge.gz', 'wb').write(gzip.compress(m * 2048, 9))\n",
           dir.path());
    ExpectCancelledPartWay(dir.path() + "/huge.gz");
}

TEST(Limits, SkippingAHugeEntryInsideACompressedTarIsCancelled)
{
    // A small tar.xz or tar.gz whose first entry holds 2 GiB of zeros: xz streams (gzip members)
    // one after the other are read as one, so the 1 MiB block is compressed once.
    for (const char* module : {"lzma", "gzip"}) {
        SCOPED_TRACE(module);
        QTemporaryDir dir;
        const QString name = QStringLiteral("zeros.tar.") + (QLatin1String(module) == QLatin1String("lzma") ? "xz" : "gz");
        Python(QStringLiteral("import %1 as z, tarfile\n"
                              "h = tarfile.TarInfo('zeros.bin'); h.size = 2 << 30\n"
                              "t = tarfile.TarInfo('after.txt'); t.size = 5\n"
                              "end = t.tobuf(tarfile.GNU_FORMAT) + b'after' + bytes(512 - 5) + bytes(1024)\n"
                              "block = z.compress(bytes(1 << 20))\n"
                              "with open('%2', 'wb') as f:\n"
                              "    f.write(z.compress(h.tobuf(tarfile.GNU_FORMAT)))\n"
                              "    for i in range(2048): f.write(block)\n"
                              "    f.write(z.compress(end))\n")
                   .arg(QLatin1String(module), name),
               dir.path());
        ExpectCancelledPartWay(dir.path() + "/" + name);
    }
}

} // namespace
