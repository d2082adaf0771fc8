// RAR archives of both generations, written byte by byte (support/RarTestWriter.h): folder
// entries of every kind and entries that continue into the next volume.
#include "engine/Archive.h"
#include "support/RarTestWriter.h"
#include "support/ReadTestTools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace readtest;
using rartest::Entry;
using rartest::Volume;
using testsupport::Await;

namespace {

enum class Generation { Rar4, Rar5 };

QByteArray Write(Generation g, const std::vector<Entry>& entries, const Volume& volume = {})
{
    return g == Generation::Rar4 ? rartest::Rar4(entries, volume) : rartest::Rar5(entries, volume);
}

// A path in the generation's own separator.
QByteArray Name(Generation g, QByteArray path)
{
    if (g == Generation::Rar4)
        path.replace('/', '\\');
    return path;
}

Entry File(Generation g, const char* path, QByteArray data)
{
    Entry e;
    e.name = Name(g, path);
    e.data = std::move(data);
    return e;
}

Entry Dir(Generation g, const char* path, uint32_t attributes = 0x10, bool unixHost = false)
{
    Entry e;
    e.name = Name(g, path);
    e.folder = true;
    e.attributes = attributes;
    e.unixHost = unixHost;
    return e;
}

class RarTest : public ::testing::TestWithParam<Generation> {};

std::string GenerationName(const ::testing::TestParamInfo<Generation>& info)
{
    return info.param == Generation::Rar4 ? "rar4" : "rar5";
}

TEST_P(RarTest, EveryKindOfFolderEntryIsAFolderAndTheRestIsExtracted)
{
    const Generation g = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/folders.rar";
    // A plain folder; one whose header says folder while its attributes say file; one of a Unix
    // host whose mode has no file type at all; files before, between and after them.
    WriteFile(path, Write(g, {
                             File(g, "first.txt", "one\n"),
                             Dir(g, "plain"),
                             File(g, "plain/in.txt", "in plain\n"),
                             Dir(g, "odd", 0x20),
                             File(g, "odd/in.txt", "in odd\n"),
                             Dir(g, "bare", 0755, true),
                             File(g, "last.txt", "the end\n"),
                         }));
    Opened o = OpenAndRead(path);
    ASSERT_TRUE(o.root) << "not opened";
    QStringList paths = AllPaths(o.root);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"bare\\", "first.txt", "last.txt", "odd\\", "odd\\in.txt", "plain\\", "plain\\in.txt"}));
    EXPECT_EQ(o.archive->TotalFilesCount(), 4u);

    auto x = std::make_shared<RecordingExtract>();
    EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
    EXPECT_TRUE(x->errors.isEmpty()) << x->log.join('\n').toStdString();
    EXPECT_EQ(x->Content("first.txt"), "one\n");
    EXPECT_EQ(x->Content("plain/in.txt"), "in plain\n");
    EXPECT_EQ(x->Content("odd/in.txt"), "in odd\n");
    EXPECT_EQ(x->Content("last.txt"), "the end\n");
    for (const char* folder : {"plain", "odd", "bare"})
        EXPECT_TRUE(x->folders.contains(folder)) << folder;
}

TEST_P(RarTest, AnEntryThatContinuesIntoTheNextVolumeIsOneEntry)
{
    const Generation g = GetParam();
    QTemporaryDir dir;
    const QByteArray big = Noise(150000, 21);
    const QByteArray head = big.left(60000), middle = big.mid(60000, 50000), tail = big.mid(110000);
    auto part = [&](QByteArray data, bool before, bool after) {
        Entry e = File(g, "dir/big.bin", std::move(data));
        e.splitBefore = before;
        e.splitAfter = after;
        // Every part names the whole entry's size; the last one its CRC.
        e.fullSize = static_cast<uint64_t>(big.size());
        e.fullCrc = rartest::Crc32(big);
        return e;
    };
    // Three volumes; the big file runs through all of them. The older generation may also name
    // its volumes name.rar, name.r00, name.r01.
    std::vector<bool> namings{false};
    if (g == Generation::Rar4)
        namings.push_back(true);
    for (const bool oldNaming : namings) {
        SCOPED_TRACE(oldNaming ? "name.rNN" : "name.partN.rar");
        const QStringList names = oldNaming ? QStringList{"set.rar", "set.r00", "set.r01"} : QStringList{"set.part1.rar", "set.part2.rar", "set.part3.rar"};
        // The older naming comes from older writers, which end volumes without an end header.
        const bool endHeader = !oldNaming;
        WriteFile(dir.path() + '/' + names[0], Write(g, {File(g, "a.txt", "alpha\n"), part(head, false, true)}, {true, true, 0, false, oldNaming, endHeader}));
        WriteFile(dir.path() + '/' + names[1], Write(g, {part(middle, true, true)}, {true, false, 1, false, oldNaming, endHeader}));
        WriteFile(dir.path() + '/' + names[2], Write(g, {part(tail, true, false), File(g, "z.txt", "zed\n")}, {true, false, 2, true, oldNaming, endHeader}));

        Opened o = OpenAndRead(dir.path() + '/' + names[0]);
        ASSERT_TRUE(o.root) << "not opened";
        EXPECT_EQ(o.handler->subStreamRequests.mid(0, 2), names.mid(1));
        QStringList paths = AllPaths(o.root);
        paths.sort();
        EXPECT_EQ(paths, (QStringList{"a.txt", "dir\\", "dir\\big.bin", "z.txt"})) << "every entry once";
        auto entry = Find(o.root, "dir\\big.bin");
        ASSERT_TRUE(entry && entry->Properties());
        EXPECT_EQ(entry->Properties()->Length(), static_cast<uint64_t>(big.size()));
        EXPECT_FALSE(o.archive->UpdateEnabled());

        auto x = std::make_shared<RecordingExtract>();
        EXPECT_TRUE(Await(o.archive->ExtractAsync({o.root}, x))) << x->log.join('\n').toStdString();
        EXPECT_EQ(x->Content("dir/big.bin"), big);
        EXPECT_EQ(x->Content("a.txt"), "alpha\n");
        EXPECT_EQ(x->Content("z.txt"), "zed\n");
        EXPECT_EQ(x->streams.size(), 3u) << x->log.join('\n').toStdString();
        for (const auto& [rel, results] : x->finished)
            EXPECT_EQ(results, QList<bool>{true}) << rel.toStdString();
        EXPECT_TRUE(x->errors.isEmpty());
        EXPECT_EQ(x->done, x->total);

        // The file alone, as the layer asks for it when it is opened from the list.
        auto one = std::make_shared<RecordingExtract>();
        EXPECT_TRUE(Await(o.archive->ExtractAsync({entry}, one)));
        EXPECT_EQ(one->Content("big.bin"), big);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, RarTest, ::testing::Values(Generation::Rar4, Generation::Rar5), GenerationName);

} // namespace
