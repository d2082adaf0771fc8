// The entry items (texts, kind by extension, temporary copies) and the orders of a folder's
// entries, on archives written by Python's zipfile.
#include "support/WorkspaceTestSupport.h"

#include "platform/threading/CancellationToken.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/media/Imaging.h"
#include "workspace/Comparers.h"
#include "workspace/DataItem.h"
#include "workspace/MediaFileItems.h"

#include <QFileInfo>

using namespace wstest;
using namespace workspace;

namespace {

// An entry with chosen sizes, for the compression arithmetic (zip writers do not let a test pick
// the compressed size).
class SizedFile : public vestrel::IArchiveFile {
public:
    // The lengths are taken as given and not checked against each other, so a compressed size
    // above the real one is possible.
    SizedFile(QString name, uint64_t length, uint64_t compressed) : _name(std::move(name))
    {
        auto p = std::make_shared<vestrel::ArchiveEntryProperties>();
        p->Length(length);
        p->CompressedLength(compressed);
        _properties = p;
    }
    vestrel::ArchiveEntryPropertiesPtr Properties() const override { return _properties; }
    QString Name() const override { return _name; }
    // Null and empty differ here: until SetPath is called the name stands in for the path, but a
    // path set to "" is returned empty. The test of kinds relies on this to reach the item's own
    // fallback.
    QString Path() const override { return _path.isNull() ? _name : _path; }
    vestrel::IArchiveFolderPtr ParentFolder() const override { return nullptr; }
    // There is no folder tree behind this entry, so the folder passed in is ignored and the full
    // path is returned.
    QString GetRelativePath(const vestrel::IArchiveFolderPtr&) const override { return Path(); }
    void SetPath(QString path) { _path = std::move(path); }

private:
    QString _name;
    QString _path;
    vestrel::ArchiveEntryPropertiesPtr _properties;
};

// Adds nothing to the base fixture; tests that need an archive write their own.
class EntryItemsTest : public WorkspaceTest {};

// Compression is the share of the size that remains, in percent and at most 100, while the short
// text is the share saved, cut to a whole number. For 250 of 1000 bytes that is 25 and "75%"; for
// 520 of 500 it is held at 100 and "0%".
TEST_F(EntryItemsTest, CompressionFiguresAndExtension)
{
    struct Case {
        const char* name;
        uint64_t length, compressed;
        double compression;
        const char* shortText;
        const char* extension;
    };
    // An empty file must not divide by zero and counts as 100. The extension is what follows the
    // last dot, in capitals, so a.tar.gz gives GZ.
    const Case cases[] = {
        {"empty.txt", 0, 0, 100, "0%", "TXT"},         // nothing to save
        {"stored.bin", 500, 500, 100, "0%", "BIN"},    // stored
        {"grown.bin", 500, 520, 100, "0%", "BIN"},     // compression made it larger
        {"quarter.dat", 1000, 250, 25, "75%", "DAT"},  // three quarters saved
        {"a.tar.gz", 1000, 999, 99.9, "0%", "GZ"},     // 0.1% saved truncates to 0
        {"README", 10, 5, 50, "50%", ""},              // no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = std::make_shared<FileItem>(std::make_shared<SizedFile>(QString::fromLatin1(c.name), c.length, c.compressed), nullptr);
        // Compared with a tolerance because a value such as 99.9 has no exact binary form.
        EXPECT_NEAR(item->Compression(), c.compression, 1e-9);
        EXPECT_EQ(item->ShortCompressionRatioText(), QString::fromLatin1(c.shortText));
        EXPECT_EQ(item->Extension(), QString::fromLatin1(c.extension));
        // Only the digits are looked for: "75%" loses its last character and "75" must appear,
        // however the longer text writes the percent sign.
        EXPECT_TRUE(item->CompressionRatioText().contains(QString::fromLatin1(c.shortText).chopped(1)));
        EXPECT_EQ(item->Subtitle(), item->Size());
        EXPECT_FALSE(item->Size().isEmpty());
    }
}

// A counting source stands in for the real icons, and each request stays open until the test
// answers it. The first is made to fail and the second to succeed, which covers the three states
// of an item: waiting, failed and loaded.
TEST_F(EntryItemsTest, AnItemAsksForItsIconOnceWhileTheRequestRunsAndAgainAfterAFailure)
{
    // Bindings read the icon again and again while it is on its way; each read starting another
    // request made the first entries' pictures queue behind everyone else's.
    int calls = 0;
    // Two requests are expected, and the third slot is spare. A request beyond that makes at()
    // throw instead of reading past the end.
    std::vector<platform::threading::TaskCompletionSource<platform::xaml::media::ImageSourcePtr>> answers(3);
    // The source is shared by all file items and this one refers to local variables, so the
    // previous one is kept and put back at the end.
    auto previous = FileItem::SetThumbnailSource([&](QString, int) -> QCoro::Task<platform::xaml::media::ImageSourcePtr> {
        // A QCoro task starts running when it is called, so the count rises during the read of the
        // icon itself, before anything is awaited.
        auto waiting = answers.at(size_t(calls++)).Task();
        co_return co_await std::move(waiting);
    });
    auto item = std::make_shared<FileItem>(std::make_shared<SizedFile>(QStringLiteral("notes.txt"), 10, 5), nullptr);
    // Each read returns at once with no image; only the first of the five starts a request.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(item->Image());
    EXPECT_EQ(calls, 1);

    // No icon came: the next read asks again.
    answers[0].TrySetException(std::make_exception_ptr(platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("none"))));
    // The failure may reach the item only once the event loop has run, so the icon is read on
    // every turn. The read is what starts the second request; waiting without reading would not.
    ASSERT_TRUE(SpinUntil([&] {
        item->Image();
        return calls == 2;
    }));
    auto icon = std::make_shared<platform::xaml::media::imaging::BitmapImage>();
    int notified = 0;
    // Subscribed after the failure, so exactly one notification is expected, the one for the icon
    // that arrives.
    item->PropertyChanged([&](auto*, const platform::xaml::data::PropertyChangedEventArgs& e) {
        if (e.PropertyName() == QLatin1String("Image"))
            ++notified;
    });
    answers[1].TrySetResult(icon);
    ASSERT_TRUE(SpinUntil([&] { return notified == 1; }));
    EXPECT_EQ(item->Image(), icon);
    // Reading the icon after it has arrived uses the one the item holds and starts no third
    // request.
    EXPECT_EQ(calls, 2);
    FileItem::SetThumbnailSource(std::move(previous));
}

// The class of the item is the result under test: MakeFileItem chooses it from the extension, and
// the names in the table stand for those classes.
TEST_F(EntryItemsTest, KindFollowsTheExtensionOfThePathInAnyCaseAndTheNameWhenThePathIsEmpty)
{
    // A null path leaves SizedFile's path unset, so Path() gives the name. An empty string sets an
    // empty path, and the item itself must then turn to the name.
    struct Case {
        const char* name;
        const char* path;
        const char* kind;
    };
    // For cover.png the path is "", so the extension png has to come from the name and gives
    // "image". An archive inside the archive, x.zip, has no class of its own and is a plain file.
    const Case cases[] = {
        {"Photo.JPG", "pics\\Photo.JPG", "image"}, {"song.flac", nullptr, "music"}, {"clip.mkv", nullptr, "video"},
        {"notes.txt", nullptr, "doc"},             {"data.bin", nullptr, "file"},  {"cover.png", "", "image"},
        {"x.zip", nullptr, "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = std::make_shared<SizedFile>(QString::fromLatin1(c.name), 1, 1);
        if (c.path)
            entry->SetPath(QString::fromLatin1(c.path));
        auto item = MakeFileItem(entry, nullptr);
        ASSERT_TRUE(item);
        // The special classes are tried in turn; an item that is none of them counts as "file".
        const QString kind = std::dynamic_pointer_cast<ImageFileItem>(item)   ? "image"
                             : std::dynamic_pointer_cast<MusicFileItem>(item) ? "music"
                             : std::dynamic_pointer_cast<VideoFileItem>(item) ? "video"
                             : std::dynamic_pointer_cast<DocFileItem>(item)   ? "doc"
                                                                              : "file";
        EXPECT_EQ(kind, QString::fromLatin1(c.kind));
    }
}

TEST_F(EntryItemsTest, ItemsOfARealArchive)
{
    // docs has an entry of its own with a date, whereas implicit is known only from the path of
    // c.txt. The 5000 equal letters in a.txt make it shrink to a small fraction.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)\n"
                          "z.writestr(zipfile.ZipInfo('docs/',(2020,5,6,7,8,10)),'')\n"
                          "z.writestr(zipfile.ZipInfo('docs/a.txt',(2021,1,2,3,4,6)),'a'*5000,zipfile.ZIP_DEFLATED)\n"
                          "z.writestr('docs/b.png','b')\n"
                          "z.writestr('implicit/c.txt','c')\n"
                          "z.close()\n"));
    auto vm = Open(QStringLiteral("a.zip"));
    ASSERT_EQ(Names(*vm), (QStringList{"docs", "implicit"}));
    auto docs = std::dynamic_pointer_cast<FolderItem>(vm->ItemList()[0]);
    auto implicit = std::dynamic_pointer_cast<FolderItem>(vm->ItemList()[1]);
    ASSERT_TRUE(docs && implicit);
    // The count is a text and covers the folder's direct children, a.txt and b.png.
    EXPECT_EQ(docs->ItemsCount(), QStringLiteral("2"));
    EXPECT_EQ(docs->UniqueId(), QStringLiteral("docs"));
    EXPECT_FALSE(docs->Subtitle().isEmpty());
    EXPECT_FALSE(docs->DateModifiedText().isEmpty());
    // A folder that exists only as a prefix of other paths has no properties and no date.
    EXPECT_FALSE(implicit->EntryProperties());
    EXPECT_TRUE(implicit->DateModifiedText().isEmpty());
    EXPECT_EQ(docs->Model(), vm->Model());

    // From here on the list shows the content of docs, so index 0 is a.txt and no longer the
    // folder itself.
    vm->ShowFolder(docs->Folder());
    ASSERT_EQ(Names(*vm), (QStringList{"a.txt", "b.png"}));
    auto text = std::dynamic_pointer_cast<DocFileItem>(vm->ItemList()[0]);
    ASSERT_TRUE(text);
    // The id is the path inside the archive, joined with a backslash although the zip stores a
    // forward slash.
    EXPECT_EQ(text->UniqueId(), QStringLiteral("docs\\a.txt"));
    // What remains of the 5000 bytes is more than nothing but below 10 percent, so the exact size
    // the compressor reaches does not matter.
    EXPECT_GT(text->Compression(), 0);
    EXPECT_LT(text->Compression(), 10);
    // The date's format is left open, so a year of two digits is accepted as well as one of four.
    EXPECT_TRUE(text->DateModifiedText().contains(QStringLiteral("2021")) || text->DateModifiedText().contains(QStringLiteral("21")));
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageFileItem>(vm->ItemList()[1]));
    // Setting the name of a file item changes nothing: it is the entry's.
    text->Name(QStringLiteral("other"));
    EXPECT_EQ(text->Name(), QStringLiteral("a.txt"));
}

// Follows one temporary copy through its life: extracted, handed to the item, opened, removed. An
// extraction whose token is already cancelled comes last.
TEST_F(EntryItemsTest, TemporaryCopyForTheViewerIsExtractedCancelledAndRemoved)
{
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('a.zip','w')\n"
                          "z.writestr('pic.png','png-bytes')\n"
                          "z.close()\n"));
    auto vm = Open(QStringLiteral("a.zip"));
    auto item = std::dynamic_pointer_cast<FileItem>(ItemNamed(*vm, QStringLiteral("pic.png")));
    ASSERT_TRUE(item);

    // Open with before the viewer extracted anything launches nothing.
    Await(item->OpenWithAsync());
    EXPECT_TRUE(fileOpener.Launched().isEmpty());
    EXPECT_FALSE(item->RetrievingContent());

    // The token None cannot be cancelled, so the extraction runs to its end and must give a file.
    auto file = Await(item->ExtractTempItemAsync(platform::threading::CancellationToken::None()));
    ASSERT_TRUE(file);
    QFile copy(file->Path());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("png-bytes"));
    // The slash is part of the comparison, so a neighbouring folder whose name merely begins the
    // same way would not pass.
    EXPECT_TRUE(file->Path().startsWith(ArchiveViewModel::TempFolderPath() + QLatin1Char('/')));
    // Temporary copies carry no execute bit.
    EXPECT_FALSE(QFileInfo(file->Path()).permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));

    // OpenWithAsync works on the file held by the item. The same call launched nothing above,
    // while none was held.
    item->TempFile(file);
    Await(item->OpenWithAsync());
    ASSERT_EQ(fileOpener.Launched().size(), 1);
    EXPECT_TRUE(fileOpener.Launched()[0].displayApplicationPicker);
    // Removing has two effects, checked separately: the item lets go of the file, and the file
    // disappears from disk.
    Await(item->RemoveTempFileAsync());
    EXPECT_FALSE(item->TempFile());
    EXPECT_FALSE(QFileInfo::exists(file->Path()));

    // Cancelled before the call, so the extraction meets a token that is already set.
    platform::threading::CancellationTokenSource source;
    source.Cancel();
    // Two outcomes are accepted: no file, or an exception that counts as a cancellation. Another
    // exception, or a file, fails the test.
    try {
        auto none = Await(item->ExtractTempItemAsync(source.Token()));
        // The operations layer answers none for a failed temporary extraction.
        EXPECT_FALSE(none);
    } catch (...) {
        EXPECT_TRUE(platform::IsCancellation(std::current_exception()));
    }
}

// --- ordering --------------------------------------------------------------------------------

class OrderingTest : public WorkspaceTest {
protected:
    // The four files come out differently under each key, so sorting by a wrong one shows. By
    // name: b, c, file2, file10. By type: c, b, file2, file10. By size: file2, b, file10, c. By
    // date: c, file10, b, file2.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // Folders z_dir (older) and a_dir; files with distinct sizes, dates and types.
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('o.zip','w')\n"
                              "def add(n,size,date):\n"
                              "    z.writestr(zipfile.ZipInfo(n,date),'x'*size)\n"
                              "add('z_dir/',0,(2001,1,1,0,0,0))\n"
                              "add('a_dir/',0,(2002,1,1,0,0,0))\n"
                              "add('file10.txt',30,(2010,1,1,0,0,0))\n"
                              "add('file2.md',10,(2012,1,1,0,0,0))\n"
                              "add('b.doc',20,(2011,1,1,0,0,0))\n"
                              "add('c.avi',40,(2009,1,1,0,0,0))\n"
                              "z.close()\n"));
    }
};

// One view model goes through all the rows, so each order is also reached from the one before it
// and not only from a fresh listing.
TEST_F(OrderingTest, EveryOrderInBothDirectionsKeepsFoldersFirst)
{
    auto vm = Open(QStringLiteral("o.zip"));
    // The modes are 0 for name, 1 for type, 2 for size and 3 for date.
    struct Case {
        int mode;
        bool ascending;
        QStringList expected;
        // Both folders are equal by type and by size: they keep the order they had.
        bool foldersTie;
    };
    // Descending turns the order round within the folders and within the files, but the folders
    // stay in front. Names compare their digits as numbers, so file2.md comes before file10.txt.
    // By date, z_dir of 2001 precedes a_dir of 2002.
    const Case cases[] = {
        {0, true, {"a_dir", "z_dir", "b.doc", "c.avi", "file2.md", "file10.txt"}, false},
        {0, false, {"z_dir", "a_dir", "file10.txt", "file2.md", "c.avi", "b.doc"}, false},
        {1, true, {"a_dir", "z_dir", "c.avi", "b.doc", "file2.md", "file10.txt"}, true},
        {1, false, {"a_dir", "z_dir", "file10.txt", "file2.md", "b.doc", "c.avi"}, true},
        {2, true, {"a_dir", "z_dir", "file2.md", "b.doc", "file10.txt", "c.avi"}, true},
        {2, false, {"a_dir", "z_dir", "c.avi", "file10.txt", "b.doc", "file2.md"}, true},
        {3, true, {"z_dir", "a_dir", "c.avi", "file10.txt", "b.doc", "file2.md"}, false},
        {3, false, {"a_dir", "z_dir", "file2.md", "b.doc", "file10.txt", "c.avi"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.ascending ? " ascending" : " descending"));
        vm->SelectedSortingType(c.mode);
        vm->Ascending(c.ascending);
        EXPECT_EQ(vm->SelectedSortingType(), c.mode);
        EXPECT_EQ(vm->Ascending(), c.ascending);
        QStringList names = Names(*vm);
        // Checked first, since the lines below split the list into two folders and four files.
        ASSERT_EQ(names.size(), 6);
        // Where the folders tie, their two names are put in alphabetical order before comparing,
        // so either order passes; these rows therefore list a_dir first. The files are still
        // compared exactly.
        if (c.foldersTie) {
            QStringList folders = names.mid(0, 2);
            folders.sort();
            names = folders + names.mid(2);
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST_F(OrderingTest, AnotherOrderMovesTheSameItemsWithinTheSameCollection)
{
    auto vm = Open(QStringLiteral("o.zip"));
    // Kept to compare by identity later: the view model must go on using this very collection
    // object.
    const auto collection = vm->Items();
    // A copy of the list, so it still holds the old order after the view model has sorted again.
    const std::vector<DataItemPtr> before = vm->ItemList();
    // The list starts sorted by name with two folders, so indexes 2 and 3 are b.doc and c.avi.
    vm->SelectedItems(std::vector<DataItemPtr>{before[2], before[3]});
    ASSERT_EQ(vm->SelectedItems().size(), 2u);
    std::vector<platform::xaml::interop::CollectionChange> changes;
    collection->VectorChanged([&](auto*, const platform::xaml::interop::VectorChangedEventArgs& e) {
        changes.push_back(e.CollectionChange());
    });

    vm->SelectedSortingType(2);
    EXPECT_EQ(vm->Items(), collection) << "a grid bound to the collection keeps it (and its containers)";
    // The whole reordering is announced as a single reset, not as a removal and an insertion for
    // each item.
    EXPECT_EQ(changes, (std::vector<platform::xaml::interop::CollectionChange>{platform::xaml::interop::CollectionChange::Reset}));
    // The two folders tie by size, so only the files after them are compared.
    QStringList files = Names(*vm).mid(2);
    EXPECT_EQ(files, (QStringList{"file2.md", "b.doc", "file10.txt", "c.avi"}));
    // The very objects that were shown, each once, in the collection's order.
    std::vector<DataItemPtr> after = vm->ItemList();
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(collection->Size(), after.size());
    // The plain list and the bound collection hold the same items side by side and must agree at
    // each index, or a click would act on another entry than the one shown.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(platform::Unbox<DataItem>(collection->GetAt(uint32_t(i))), after[i]) << i;
    std::vector<DataItemPtr> sortedBefore = before, sortedAfter = after;
    // Sorts the pointers by address, which takes the display order out of the comparison. Equal
    // lists then mean the same objects, with none lost, doubled or created anew.
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_EQ(sortedAfter, sortedBefore);
    EXPECT_TRUE(vm->SelectedItems().empty()) << "no command acts on the old selection";

    // Back to names, descending: still the same collection, and the order of the table.
    vm->SelectedSortingType(0);
    // The mode and the direction are set one after the other, so the list is in ascending name
    // order for a moment before this line.
    vm->Ascending(false);
    EXPECT_EQ(vm->Items(), collection);
    EXPECT_EQ(Names(*vm), (QStringList{"z_dir", "a_dir", "file10.txt", "file2.md", "c.avi", "b.doc"}));

    // Another folder gets its own listing; sorting there lists that folder.
    vm->ShowFolder(std::dynamic_pointer_cast<FolderItem>(ItemNamed(*vm, QStringLiteral("a_dir")))->Folder());
    // a_dir holds nothing, so its list must stay empty; a sort that still worked on the root's
    // items would bring them back here.
    vm->Ascending(true);
    EXPECT_TRUE(Names(*vm).isEmpty());
}

// Bad values are treated in two ways: one found in the settings is read as sorting by name, while
// one given to the property is dropped and leaves the stored setting as it was.
TEST_F(OrderingTest, AFreshInstallationSortsByNameAscendingAndOutOfRangeValuesFallBack)
{
    auto vm = Open(QStringLiteral("o.zip"));
    EXPECT_EQ(vm->SelectedSortingType(), 0);
    EXPECT_TRUE(vm->Ascending());
    EXPECT_EQ(Names(*vm), (QStringList{"a_dir", "z_dir", "b.doc", "c.avi", "file2.md", "file10.txt"}));
    // One menu entry for each of the modes 0 to 3.
    EXPECT_EQ(vm->SortingTypes().size(), 4u);

    // A value written by another device or a damaged setting sorts by name.
    app->SettingsManager()->SortingMode(7);
    // The setting was written behind the view model's back, so the list has to be made again to
    // follow it.
    vm->Refresh();
    EXPECT_EQ(vm->SelectedSortingType(), 0);
    EXPECT_EQ(Names(*vm), (QStringList{"a_dir", "z_dir", "b.doc", "c.avi", "file2.md", "file10.txt"}));
    app->SettingsManager()->SortingMode(-3);
    // MakeComparer answers null for a mode it does not know, but the view model must still give a
    // usable comparer, the one for names.
    ASSERT_TRUE(vm->GetComparer());
    EXPECT_TRUE(std::dynamic_pointer_cast<NameComparer>(vm->GetComparer()));

    // Values outside the menu given to the property are ignored.
    app->SettingsManager()->SortingMode(2);
    // The nearest values outside the menu on both sides: 4 is one past the last mode and -1 one
    // before the first.
    vm->SelectedSortingType(4);
    vm->SelectedSortingType(-1);
    EXPECT_EQ(app->SettingsManager()->SortingMode(), 2);
}

// A folder with ties in every order: equal sizes, times, types and names held equal, folders
// with and without properties (which the size and date orders hold equal to everything), listed
// in no order of its own.
class TiedOrderingTest : public WorkspaceTest {
protected:
    // The root gets eight files and three folders. The names n2.MD, n02.md and N2.md differ only
    // in case or a leading zero, and implicit exists only through the path of x.txt, so it has no
    // properties.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('t.zip','w')\n"
                              "def add(n,size,date):\n"
                              "    z.writestr(zipfile.ZipInfo(n,date),'x'*size)\n"
                              "d=(2010,1,1,0,0,0)\n"
                              "add('f_c.txt',30,d)\n"
                              "add('b_dir/',0,(2005,1,1,0,0,0))\n"
                              "add('f_a.txt',10,d)\n"
                              "add('implicit/x.txt',1,d)\n"
                              "add('n10.md',10,(2011,1,1,0,0,0))\n"
                              "add('f_b.txt',20,d)\n"
                              "add('A_dir/',0,(2003,1,1,0,0,0))\n"
                              "add('n2.MD',30,(2009,1,1,0,0,0))\n"
                              "add('n02.md',20,d)\n"
                              "add('noext',10,(2012,1,1,0,0,0))\n"
                              "add('N2.md',20,(2011,1,1,0,0,0))\n"
                              "z.close()\n"));
    }
};

// There are two ways to an order: the sorter, which calls the comparer on the entries, and Order,
// which works from keys gathered once. They must agree to the last place, ties included.
TEST_F(TiedOrderingTest, OrdersFromKeptKeysAreTheOrdersOfTheSorterWithTheComparer)
{
    auto vm = Open(QStringLiteral("t.zip"));
    const auto entries = *vm->Model()->RootFolder()->Items();
    // Eight files and three folders; x.txt lies inside implicit and is not counted.
    ASSERT_EQ(entries.size(), 11u);
    // Runs parallel to the entries: the properties at an index belong to the entry at that index.
    // An entry without properties still takes its place, or all later ones would shift.
    std::vector<vestrel::ArchiveEntryPropertiesPtr> properties;
    for (const auto& entry : entries)
        properties.push_back(entry->Properties());
    // One set of keys for every order, as the page keeps them.
    ListingKeys keys(entries, properties);
    for (int mode = 0; mode < 4; ++mode) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (ascending ? " ascending" : " descending"));
            // A new copy for each order, so ties are settled from the folder's own order and not
            // from the result of the sort before.
            vestrel::ItemList sorted = entries;
            vestrel::Sorter().Sort(sorted, MakeComparer(mode, ascending));
            // The result holds indexes into the entries, not the entries themselves: {2, 0, 1}
            // would show the third entry first. The length is checked before the indexes are used.
            const std::vector<uint32_t> order = MakeComparer(mode, ascending)->Order(keys);
            ASSERT_EQ(order.size(), entries.size());
            QStringList expected, got;
            for (size_t i = 0; i < entries.size(); ++i) {
                // No two names in this folder are equal, so comparing names is enough to compare
                // the entries.
                expected << sorted[i]->Name();
                got << entries[order[i]]->Name();
            }
            EXPECT_EQ(got, expected);
        }
    }
}

// A sort that started from the list on screen would let ties keep the order of the sort before.
// Comparing with a refresh after each step shows whether any of that history remains.
TEST_F(TiedOrderingTest, AnotherOrderListsWhatARefreshListsWhateverTheOrderBefore)
{
    auto vm = Open(QStringLiteral("t.zip"));
    // Each order reached from several others: ties stand in the folder's order every time, as a
    // listing made afresh puts them.
    const std::pair<int, bool> steps[] = {{2, true}, {1, true}, {3, false}, {1, false}, {2, false}, {0, true},
                                          {3, true}, {2, true}, {0, false}, {1, true}, {3, true}};
    for (const auto& [mode, ascending] : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << (ascending ? " ascending" : " descending"));
        // Taken anew in each step, as the refresh that ended the step before may have brought in
        // another collection.
        const auto collection = vm->Items();
        // Only what differs is set, the mode before the direction. From (1, true) to (3, false)
        // the list passes through (3, true); from (2, true) to (1, true) it is sorted once.
        if (vm->SelectedSortingType() != mode)
            vm->SelectedSortingType(mode);
        if (vm->Ascending() != ascending)
            vm->Ascending(ascending);
        ASSERT_EQ(vm->Items(), collection) << "reordered in place";
        // Read before the refresh, which lists the folder afresh and would hide a wrong order.
        const QStringList resorted = Names(*vm);
        vm->Refresh();
        EXPECT_EQ(resorted, Names(*vm));
        EXPECT_EQ(resorted.size(), 11);
    }
    // Size ascending: the three files of 10 bytes in the folder's order, then those of 20.
    vm->SelectedSortingType(2);
    vm->Ascending(true);
    // Skips the three folders and takes six of the eight files; the two of 30 bytes, which come
    // last, are left out.
    EXPECT_EQ(Names(*vm).mid(3, 6), (QStringList{"f_a.txt", "n10.md", "noext", "f_b.txt", "n02.md", "N2.md"}));
}

// Preparing may make comparing faster but must not change an answer, so both kinds are asked about
// the same pairs in every mode and direction.
TEST_F(OrderingTest, ComparersAnswerTheSameWithAndWithoutPreparing)
{
    auto vm = Open(QStringLiteral("o.zip"));
    auto root = vm->Model()->RootFolder();
    auto items = *root->Items();
    // Unprepared comparers compare the texts themselves; prepared ones use ranks: same answers.
    for (int mode = 0; mode < 4; ++mode) {
        for (bool ascending : {true, false}) {
            auto fresh = MakeComparer(mode, ascending);
            auto prepared = MakeComparer(mode, ascending);
            // Only this comparer is prepared, with the very items it is then asked about. The six
            // items give 36 ordered pairs, including each item with itself and each pair both ways
            // round.
            prepared->Prepare(items);
            for (const auto& x : items)
                for (const auto& y : items)
                    EXPECT_EQ(fresh->Compare(x, y), prepared->Compare(x, y)) << mode << " " << x->Name().toStdString() << " "
                                                                            << y->Name().toStdString();
        }
    }
    // A mode outside 0 to 3 gives no comparer at all, so a caller has to check the mode or the
    // result.
    EXPECT_EQ(MakeComparer(9, true), nullptr);
}

} // namespace
