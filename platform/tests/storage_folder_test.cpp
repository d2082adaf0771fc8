/*
 * Checks StorageFolder and StorageFile against a real directory tree: creation, lookup, listing,
 * renaming, copying and deletion, with their collision options and error codes. Each test works
 * through the box handle and then inspects the disk with plain Qt calls, so the library's own
 * answers are not the only evidence. Much of it is about containment: relative paths and symbolic
 * links must not reach outside the folder they start from. Failures are compared as HResult codes
 * taken from the thrown PlatformError, or as ArgumentException where the path or name itself is
 * malformed.
 */
#include "platform/foundation/Error.h"
#include "platform/storage/StorageFolder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using namespace platform::storage;
using testsupport::Await;

namespace {

// ASSERT_TRUE needs a void function and returns only from this helper: a failed open marks the
// test as failed, but the calling test runs on. Existing content is truncated, and the bytes reach
// the disk when f closes on return.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives the marker text, so it is never mistaken for an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Hidden and system entries are included so that stray temporaries and dangling links show up too.
// Sorting by name lets the result be compared with a literal list.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Turns the outcome of a call into a value: the code of a thrown PlatformError, or S_Ok when
// nothing was thrown. Exceptions of unrelated types pass through and fail the test.
template <typename F>
HResult CodeOf(F&& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.Code();
    }
    return hresult::S_Ok;
}

// The folder under test is "box" inside the temporary folder, so anything created outside it
// shows up beside it.
class StorageFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_tmp.isValid());
        ASSERT_TRUE(QDir(_tmp.path()).mkdir(QStringLiteral("box")));
        box = Await(StorageFolder::GetFolderFromPathAsync(BoxPath()));
    }
    QString Root() const { return _tmp.path(); }
    QString BoxPath() const { return _tmp.path() + QStringLiteral("/box"); }

    QTemporaryDir _tmp;
    StorageFolderPtr box;
};

} // namespace

TEST_F(StorageFolderTest, CreateFileCollisionOptions)
{
    // The content "old" is the probe for the whole test: it must survive every option except
    // ReplaceExisting.
    WriteFile(BoxPath() + "/a.txt", "old");

    EXPECT_EQ(CodeOf([&] { Await(box->CreateFileAsync("a.txt", CreationCollisionOption::FailIfExists)); }),
              hresult::AlreadyExists);
    EXPECT_EQ(ReadFile(BoxPath() + "/a.txt"), "old");

    auto opened = Await(box->CreateFileAsync("a.txt", CreationCollisionOption::OpenIfExists));
    EXPECT_EQ(opened->Path(), BoxPath() + "/a.txt");
    EXPECT_EQ(ReadFile(BoxPath() + "/a.txt"), "old");

    // Numbering starts at 2 and takes the first free number: a.txt is taken, so the first call
    // makes "a (2).txt", and with that present the second makes "a (3).txt".
    auto second = Await(box->CreateFileAsync("a.txt", CreationCollisionOption::GenerateUniqueName));
    auto third = Await(box->CreateFileAsync("a.txt", CreationCollisionOption::GenerateUniqueName));
    EXPECT_EQ(second->Name(), "a (2).txt");
    EXPECT_EQ(third->Name(), "a (3).txt");
    EXPECT_EQ(ReadFile(BoxPath() + "/a.txt"), "old");

    auto replaced = Await(box->CreateFileAsync("a.txt", CreationCollisionOption::ReplaceExisting));
    EXPECT_EQ(replaced->Name(), "a.txt");
    EXPECT_EQ(ReadFile(BoxPath() + "/a.txt"), "");

    // With no option given, a name that is free is simply created. The listing after it also
    // proves that the refused and the opening calls left no extra entries.
    auto fresh = Await(box->CreateFileAsync("new.bin"));
    EXPECT_TRUE(QFile::exists(fresh->Path()));
    EXPECT_EQ(Entries(BoxPath()), (QStringList{"a (2).txt", "a (3).txt", "a.txt", "new.bin"}));
}

TEST_F(StorageFolderTest, UniqueNamesForFilesWithoutExtensionMultipleDotsAndFolders)
{
    // One name, asked for three times in a row, with the names that should result.
    struct Case {
        QString name;
        bool folder;
        QStringList expected;
    };
    // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
    // (2).gz". A leading dot starts no extension, and a folder name has none at all, which is why
    // "my.folder" gets its number at the end.
    const Case cases[] = {
        {"README", false, {"README", "README (2)", "README (3)"}},
        {"archive.tar.gz", false, {"archive.tar.gz", "archive.tar (2).gz", "archive.tar (3).gz"}},
        {".hidden", false, {".hidden", ".hidden (2)", ".hidden (3)"}},
        {"OpenOperation", true, {"OpenOperation", "OpenOperation (2)", "OpenOperation (3)"}},
        {"my.folder", true, {"my.folder", "my.folder (2)", "my.folder (3)"}},
    };
    // What each round creates stays on disk, and that is what pushes the number up in the next
    // one. The cases use different names, so they can share one box.
    for (const Case& c : cases) {
        QStringList got;
        for (int i = 0; i < 3; ++i) {
            if (c.folder)
                got << Await(box->CreateFolderAsync(c.name, CreationCollisionOption::GenerateUniqueName))->Name();
            else
                got << Await(box->CreateFileAsync(c.name, CreationCollisionOption::GenerateUniqueName))->Name();
        }
        EXPECT_EQ(got, c.expected) << c.name.toStdString();
    }
}

TEST_F(StorageFolderTest, CreateFolderCollisionOptions)
{
    auto first = Await(box->CreateFolderAsync("work"));
    // The file inside tells an opened folder from a replaced one: it must still be there after
    // OpenIfExists and be gone after ReplaceExisting.
    WriteFile(first->Path() + "/inside.txt", "x");

    EXPECT_EQ(CodeOf([&] { Await(box->CreateFolderAsync("work", CreationCollisionOption::FailIfExists)); }),
              hresult::AlreadyExists);
    auto opened = Await(box->CreateFolderAsync("work", CreationCollisionOption::OpenIfExists));
    EXPECT_TRUE(QFile::exists(opened->Path() + "/inside.txt"));

    auto replaced = Await(box->CreateFolderAsync("work", CreationCollisionOption::ReplaceExisting));
    EXPECT_TRUE(Entries(replaced->Path()).isEmpty());

    // A file of that name is neither opened as a folder nor replaced by one.
    WriteFile(BoxPath() + "/plain", "keep");
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFolderAsync("plain", CreationCollisionOption::OpenIfExists)); }),
              hresult::AlreadyExists);
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFolderAsync("plain", CreationCollisionOption::ReplaceExisting)); }),
              hresult::AlreadyExists);
    EXPECT_EQ(ReadFile(BoxPath() + "/plain"), "keep");
    // Nor is a folder replaced by a file.
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFileAsync("work", CreationCollisionOption::ReplaceExisting)); }),
              hresult::AlreadyExists);
}

TEST_F(StorageFolderTest, RelativePathsAreSplitOnBothSeparatorsAndMissingFoldersCreated)
{
    // A backslash is an ordinary character in a Linux file name, but here it separates folders
    // just as a slash does. Neither a nor b exists yet, so both are made on the way to c.txt.
    auto file = Await(box->CreateFileAsync("a\\b/c.txt"));
    EXPECT_EQ(file->Path(), BoxPath() + "/a/b/c.txt");
    EXPECT_TRUE(QFile::exists(BoxPath() + "/a/b/c.txt"));
    auto again = Await(box->GetFileAsync("a/b\\c.txt"));
    EXPECT_EQ(again->Path(), file->Path());
    auto folder = Await(box->GetFolderAsync("a\\b"));
    EXPECT_EQ(folder->Name(), "b");
}

TEST_F(StorageFolderTest, RefusedRelativePathsCreateNothingAnywhere)
{
    // A path is refused for its form, even where it would end up inside the box: "a\\..\\b"
    // amounts to b. Parent steps, single dots, a leading separator, and empty parts as in "a//b"
    // or "a/" are all malformed.
    const QString refused[] = {"../x", "a/../../x", "/etc/passwd", "a\\..\\b", "", ".", "a//b", "./a", "a/", "\\x"};
    // Taken before the first call, so that anything created beside the box, as "../x" would be,
    // shows up as a difference.
    const QStringList before = Entries(Root());
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(Await(box->CreateFileAsync(path)), ArgumentException);
        EXPECT_THROW(Await(box->CreateFileAsync(path, CreationCollisionOption::ReplaceExisting)), ArgumentException);
        EXPECT_THROW(Await(box->CreateFolderAsync(path, CreationCollisionOption::OpenIfExists)), ArgumentException);
        EXPECT_THROW(Await(box->GetFileAsync(path)), ArgumentException);
        EXPECT_THROW(Await(box->TryGetItemAsync(path)), ArgumentException);
    }
    EXPECT_EQ(Entries(Root()), before);
    // The listing of the root does not descend, so the box needs its own check. It would catch an
    // "a" folder made before the rest of "a/../../x" was examined.
    EXPECT_TRUE(Entries(BoxPath()).isEmpty());
}

TEST_F(StorageFolderTest, LinksLeadingOutAreNotFollowed)
{
    ASSERT_TRUE(QDir(Root()).mkdir("outside"));
    WriteFile(Root() + "/outside/secret.txt", "secret");
    WriteFile(BoxPath() + "/inner.txt", "inner");
    ASSERT_EQ(::symlink((Root() + "/outside").toLocal8Bit().constData(), (BoxPath() + "/out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((Root() + "/outside/secret.txt").toLocal8Bit().constData(),
                        (BoxPath() + "/secret-link").toLocal8Bit().constData()),
              0);
    // A relative target is resolved from the directory holding the link, so this one stays inside
    // the box and is the permitted counterpart of the two links above.
    ASSERT_EQ(::symlink("inner.txt", (BoxPath() + "/inner-link").toLocal8Bit().constData()), 0);

    // Creating through the link would land outside: refused.
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFileAsync("out/planted.txt")); }), hresult::E_AccessDenied);
    // Two levels are missing here, so the refusal has to come before any parent folder is created;
    // otherwise "sub" would appear in outside.
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFolderAsync("out/sub/deeper")); }), hresult::E_AccessDenied);
    EXPECT_EQ(CodeOf([&] { Await(box->CreateFileAsync("secret-link", CreationCollisionOption::OpenIfExists)); }),
              hresult::E_AccessDenied);
    EXPECT_EQ(Entries(Root() + "/outside"), QStringList{"secret.txt"});
    // A lookup treats a link that leads out as absent and returns null, while creating through it
    // is an error.
    EXPECT_EQ(Await(box->TryGetItemAsync("secret-link")), nullptr);
    EXPECT_EQ(Await(box->TryGetItemAsync("out/secret.txt")), nullptr);

    // Listing shows real items and links to files inside; never links that lead out or to folders.
    QStringList names;
    for (const auto& item : Await(box->GetItemsAsync()))
        names << item->Name();
    EXPECT_EQ(names, (QStringList{"inner-link", "inner.txt"}));

    // Replacing the link replaces the link itself, never the file it names.
    auto replaced = Await(box->CreateFileAsync("secret-link", CreationCollisionOption::ReplaceExisting));
    EXPECT_EQ(ReadFile(replaced->Path()), "");
    // Had the file been opened through the link and truncated, this content would be gone.
    EXPECT_EQ(ReadFile(Root() + "/outside/secret.txt"), "secret");
}

TEST_F(StorageFolderTest, DeletingAFolderRemovesLinksButNotWhatTheyName)
{
    ASSERT_TRUE(QDir(Root()).mkdir("outside"));
    WriteFile(Root() + "/outside/keep.txt", "keep");
    // The returned handle is the innermost folder, deep. The file and the link therefore sit one
    // level below victim, and deleting victim has to recurse to reach them.
    auto victim = Await(box->CreateFolderAsync("victim/deep"));
    WriteFile(victim->Path() + "/f.txt", "f");
    ASSERT_EQ(::symlink((Root() + "/outside").toLocal8Bit().constData(), (victim->Path() + "/link").toLocal8Bit().constData()),
              0);
    auto top = Await(box->GetFolderAsync("victim"));
    Await(top->DeleteAsync(StorageDeleteOption::PermanentDelete));
    EXPECT_FALSE(QFileInfo::exists(BoxPath() + "/victim"));
    // A recursive delete that treated the link as a directory would have emptied outside.
    EXPECT_EQ(ReadFile(Root() + "/outside/keep.txt"), "keep");

    // A folder that is gone cannot be deleted again.
    EXPECT_EQ(CodeOf([&] { Await(top->DeleteAsync(StorageDeleteOption::PermanentDelete)); }), hresult::FileNotFound);
}

TEST_F(StorageFolderTest, RenameKeepsTheObjectCurrent)
{
    auto file = Await(box->CreateFileAsync("a.txt"));
    WriteFile(BoxPath() + "/taken.txt", "taken");

    // The same object must follow the file to its new name, since the later steps keep using it
    // without looking it up again.
    Await(file->RenameAsync("b.txt"));
    EXPECT_EQ(file->Name(), "b.txt");
    EXPECT_EQ(file->Path(), BoxPath() + "/b.txt");
    EXPECT_TRUE(QFile::exists(BoxPath() + "/b.txt"));
    EXPECT_FALSE(QFile::exists(BoxPath() + "/a.txt"));

    // Without an option, a rename onto an existing name fails. The object must then keep its old
    // name, and the other file its content.
    EXPECT_EQ(CodeOf([&] { Await(file->RenameAsync("taken.txt")); }), hresult::AlreadyExists);
    EXPECT_EQ(file->Name(), "b.txt");
    EXPECT_EQ(ReadFile(BoxPath() + "/taken.txt"), "taken");

    // taken.txt still exists, so the first free number gives "taken (2).txt".
    Await(file->RenameAsync("taken.txt", NameCollisionOption::GenerateUniqueName));
    EXPECT_EQ(file->Name(), "taken (2).txt");

    // The two files need different contents, or the check after the replacement could not tell
    // which of them survived.
    WriteFile(file->Path(), "mine");
    Await(file->RenameAsync("taken.txt", NameCollisionOption::ReplaceExisting));
    EXPECT_EQ(file->Path(), BoxPath() + "/taken.txt");
    EXPECT_EQ(ReadFile(BoxPath() + "/taken.txt"), "mine");

    // A new name must be a single component. Both separators are refused, so a rename cannot move
    // an item into another folder.
    for (const QString bad : {"x/y", "..", "", "a\\b"})
        EXPECT_THROW(Await(file->RenameAsync(bad)), ArgumentException) << bad.toStdString();

    auto folder = Await(box->CreateFolderAsync("dir"));
    Await(folder->RenameAsync("dir2"));
    EXPECT_EQ(folder->Path(), BoxPath() + "/dir2");
    EXPECT_TRUE(QFileInfo(BoxPath() + "/dir2").isDir());
}

TEST_F(StorageFolderTest, LookupsListingAndProperties)
{
    WriteFile(BoxPath() + "/b.zip", "12345");
    WriteFile(BoxPath() + "/A.txt", "");
    ASSERT_TRUE(QDir(BoxPath()).mkdir("c"));

    EXPECT_EQ(Await(box->TryGetItemAsync("missing")), nullptr);
    // A missing parent also counts as not found for TryGetItemAsync, so the answer is null rather
    // than an exception.
    EXPECT_EQ(Await(box->TryGetItemAsync("missing/deeper")), nullptr);
    EXPECT_EQ(CodeOf([&] { Await(box->GetFileAsync("missing")); }), hresult::FileNotFound);
    // Asking for an item of the wrong kind must fail, but which code it carries is left open,
    // hence the comparison with S_Ok.
    EXPECT_NE(CodeOf([&] { Await(box->GetFileAsync("c")); }), hresult::S_Ok);
    EXPECT_NE(CodeOf([&] { Await(box->GetFolderAsync("b.zip")); }), hresult::S_Ok);

    auto item = Await(box->TryGetItemAsync("c"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsOfType(StorageItemTypes::Folder));
    EXPECT_FALSE(item->IsOfType(StorageItemTypes::File));

    QStringList all, files, folders;
    for (const auto& i : Await(box->GetItemsAsync()))
        all << i->Name();
    for (const auto& f : Await(box->GetFilesAsync()))
        files << f->Name();
    for (const auto& f : Await(box->GetFoldersAsync()))
        folders << f->Name();
    // The order matters as well as the content. The items were made as b.zip, A.txt, c, and are
    // expected by name, with files and folders in one sequence.
    EXPECT_EQ(all, (QStringList{"A.txt", "b.zip", "c"}));
    EXPECT_EQ(files, (QStringList{"A.txt", "b.zip"}));
    EXPECT_EQ(folders, QStringList{"c"});

    auto zip = Await(box->GetFileAsync("b.zip"));
    EXPECT_EQ(zip->DisplayName(), "b");
    EXPECT_EQ(zip->FileType(), ".zip");
    EXPECT_TRUE(zip->DateCreated().isValid());
    const BasicProperties props = Await(zip->GetBasicPropertiesAsync());
    // The content "12345" is five bytes long.
    EXPECT_EQ(props.Size(), 5u);
    // The minute of tolerance, in either direction, absorbs slow runs and coarse file timestamps.
    EXPECT_LE(qAbs(props.DateModified().secsTo(QDateTime::currentDateTimeUtc())), 60);

    auto parent = Await(zip->GetParentAsync());
    EXPECT_EQ(parent->Path(), BoxPath());
}

TEST_F(StorageFolderTest, GettingItemsFromPaths)
{
    WriteFile(BoxPath() + "/f.txt", "f");
    // These entry points have no folder to start from, so a relative or empty path is an argument
    // error and not a missing file.
    EXPECT_THROW(Await(StorageFile::GetFileFromPathAsync("relative/f.txt")), ArgumentException);
    EXPECT_THROW(Await(StorageFolder::GetFolderFromPathAsync("")), ArgumentException);
    EXPECT_EQ(CodeOf([&] { Await(StorageFile::GetFileFromPathAsync(BoxPath() + "/none.txt")); }), hresult::FileNotFound);
    EXPECT_NE(CodeOf([&] { Await(StorageFile::GetFileFromPathAsync(BoxPath())); }), hresult::S_Ok);
    EXPECT_NE(CodeOf([&] { Await(StorageFolder::GetFolderFromPathAsync(BoxPath() + "/f.txt")); }), hresult::S_Ok);
    // A "." step is tolerated in an absolute path and removed from the result, whereas the
    // relative paths given to a folder are refused for it.
    auto f = Await(StorageFile::GetFileFromPathAsync(BoxPath() + "/./f.txt"));
    EXPECT_EQ(f->Path(), BoxPath() + "/f.txt");
}

TEST_F(StorageFolderTest, DefaultDeleteMovesToTheTrashAndPermanentDeleteDoesNot)
{
    // The desktop trash of this test lives in the temporary folder.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // Must be set before the delete, which finds the trash through it: with this value the trash
    // is xdg/Trash beside the box.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Root() + "/xdg"));
    WriteFile(BoxPath() + "/trashed.txt", "t");
    WriteFile(BoxPath() + "/gone.txt", "g");
    auto trashed = Await(box->GetFileAsync("trashed.txt"));
    auto gone = Await(box->GetFileAsync("gone.txt"));
    Await(trashed->DeleteAsync());
    Await(gone->DeleteAsync(StorageDeleteOption::PermanentDelete));
    // A null array means the variable was not set at all. It is then removed again, because
    // putting back an empty value would leave it defined for later tests in the same process.
    if (oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome);

    EXPECT_TRUE(Entries(BoxPath()).isEmpty());
    EXPECT_EQ(ReadFile(Root() + "/xdg/Trash/files/trashed.txt"), "t");
    // The info file records where the item came from, so that it can be restored. Only its start
    // is compared, because the lines after the path vary from run to run.
    EXPECT_TRUE(ReadFile(Root() + "/xdg/Trash/info/trashed.txt.trashinfo")
                    .startsWith("[Trash Info]\nPath=" + QFile::encodeName(BoxPath()) + "/trashed.txt\n"));
    EXPECT_FALSE(QFile::exists(Root() + "/xdg/Trash/files/gone.txt"));
}

TEST_F(StorageFolderTest, FileSystemFailuresCarryTheirHResults)
{
    WriteFile(BoxPath() + "/f.txt", "f");
    // A name may take 255 bytes on common Linux file systems; 300 ASCII characters exceed that
    // even before an extension or number is added.
    const QString tooLong(300, u'n');
    struct Case {
        const char* what;
        std::function<void()> call;
        HResult expected;
    };
    // The calls are the synchronous ones, wrapped in lambdas so that one loop can run them. Note
    // the two kinds of broken path: a file standing where a folder is needed gives PathNotFound, a
    // folder that is absent gives FileNotFound.
    const Case cases[] = {
        {"name too long", [&] { box->CreateFile(tooLong + ".txt"); }, hresult::FileNameTooLong},
        {"unique name too long", [&] { box->CreateFile(tooLong, CreationCollisionOption::GenerateUniqueName); },
         hresult::FileNameTooLong},
        {"folder name too long", [&] { box->CreateFolder(tooLong); }, hresult::FileNameTooLong},
        {"a file on the way", [&] { box->CreateFile("f.txt/inner.txt"); }, hresult::PathNotFound},
        {"missing on the way", [&] { box->GetFile("none/inner.txt"); }, hresult::FileNotFound},
        {"exists", [&] { box->CreateFile("f.txt"); }, hresult::AlreadyExists},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(CodeOf(c.call)), static_cast<uint32_t>(c.expected)) << c.what;
    // No failed call may leave anything behind, neither a partly created item nor a folder made on
    // the way.
    EXPECT_EQ(Entries(BoxPath()), QStringList{"f.txt"});
}

TEST_F(StorageFolderTest, NamesNearTheByteLimitSurviveWritesAsideAndTheTrash)
{
    // 84 characters of three bytes each: 252 of the 255 bytes a name may have.
    const QString name = QString(84, QChar(0x6587));
    auto file = Await(box->CreateFileAsync(name));
    // Only three bytes are left for the name to grow. A temporary name built by appending four or
    // more, such as ".tmp", would pass the limit and make the replacement fail.
    auto replaced = Await(box->CreateFileAsync(name, CreationCollisionOption::ReplaceExisting));
    EXPECT_EQ(replaced->Name(), name);
    ASSERT_TRUE(QDir(Root()).mkdir("to"));
    auto to = Await(StorageFolder::GetFolderFromPathAsync(Root() + "/to"));
    auto copy = Await(file->CopyAsync(to));
    EXPECT_EQ(copy->Name(), name);

    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Root() + "/xdg"));
    Await(copy->DeleteAsync());
    if (oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome);
    EXPECT_TRUE(Entries(Root() + "/to").isEmpty());
    // Only the count is checked, not the name: adding ".trashinfo" to 252 bytes gives 262, over
    // the limit, so the trash may have to store the item under a shorter name.
    EXPECT_EQ(Entries(Root() + "/xdg/Trash/files").size(), 1);
}
