// Zip entries compressed with Deflate64 (as the system's 7z writes them), decoded by our own
// decoder: long matches and distances beyond 32 KiB, stored and damaged data.
#include "engine/Archive.h"
#include "engine/zip/Deflate64.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using testsupport::Await;

namespace {

// Text, a block of noise repeated at a distance beyond 32 KiB, and a long run (long lengths).
QByteArray Tricky()
{
    QByteArray b;
    for (int i = 0; i < 20000; ++i)
        b += "word" + QByteArray::number(i % 97) + (i % 13 ? " " : "\n");
    const QByteArray block = Noise(40000, 21);
    for (int i = 0; i < 4; ++i)
        b += block;
    b += QByteArray(200000, 'z');
    b += Noise(3000, 5);
    return b;
}

TEST(Deflate64, EntriesWrittenByThePeerExtractByteForByte)
{
    Folder f;
    const QByteArray tricky = Tricky();
    WriteFile(f.Path("src/tricky.bin"), tricky);
    WriteFile(f.Path("src/noise.bin"), Noise(100000, 8));
    WriteFile(f.Path("src/small.txt"), "small");
    MustRun("7z", {"a", "-bd", "-tzip", "-mm=Deflate64", "-mx=9", f.Path("d.zip"), "tricky.bin", "noise.bin", "small.txt"}, f.Path("src"));

    Opened o = OpenAndRead(f.Path("d.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x)));
    EXPECT_TRUE(x->errors.isEmpty());
    EXPECT_EQ(x->Content("tricky.bin"), tricky);
    EXPECT_EQ(x->Content("noise.bin"), Noise(100000, 8));
    EXPECT_EQ(x->Content("small.txt"), QByteArray("small"));
    EXPECT_EQ(x->finished["tricky.bin"], QList<bool>{true});
    EXPECT_FALSE(x->doneBeyondTotal);
}

TEST(Deflate64, DamagedDataFailTheEntryOnly)
{
    Folder f;
    const QByteArray tricky = Tricky();
    WriteFile(f.Path("src/tricky.bin"), tricky);
    WriteFile(f.Path("src/after.txt"), "after");
    MustRun("7z", {"a", "-bd", "-tzip", "-mm=Deflate64", f.Path("d.zip"), "tricky.bin", "after.txt"}, f.Path("src"));
    QByteArray z = ReadFile(f.Path("d.zip"));
    // Flip bytes in the middle of the first entry's data.
    for (int i = 0; i < 8; ++i)
        z[2000 + i * 97] = static_cast<char>(z[2000 + i * 97] ^ 0x5A);
    WriteFile(f.Path("d.zip"), z);
    Opened o = OpenAndRead(f.Path("d.zip"));
    ASSERT_TRUE(o.root);
    auto x = std::make_shared<RecordingExtract>();
    EXPECT_FALSE(Await(o.archive->ExtractAsync({o.root}, x)));
    ASSERT_EQ(x->errors.size(), 1);
    EXPECT_EQ(x->errors.front().first, QString("tricky.bin"));
    EXPECT_EQ(x->finished["tricky.bin"], QList<bool>{false});
    EXPECT_EQ(x->Content("after.txt"), QByteArray("after"));
}

TEST(Deflate64, CutAndOverlongStreamsAreErrors)
{
    // A stored block, then the same stream cut short, and a limit smaller than the data.
    QByteArray stored("\x01\x05\x00\xFA\xFFhello", 10);
    auto run = [](const QByteArray& data, uint64_t limit) {
        size_t pos = 0;
        QByteArray out;
        vestrel::zip::InflateDeflate64(
            [&](uint8_t* b, size_t n) {
                const size_t k = std::min<size_t>(n, static_cast<size_t>(data.size()) - pos);
                memcpy(b, data.constData() + pos, k);
                pos += k;
                return k;
            },
            [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)); }, limit);
        return out;
    };
    EXPECT_EQ(run(stored, 100), QByteArray("hello"));
    EXPECT_THROW(run(stored.left(7), 100), vestrel::zip::Deflate64Error);
    EXPECT_THROW(run(stored, 3), vestrel::zip::Deflate64Error);
    EXPECT_THROW(run(QByteArray("\x07", 1), 100), vestrel::zip::Deflate64Error); // block type 3
}

} // namespace
