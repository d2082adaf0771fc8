// The quick listing of a folder by name over a real zip (Python's zipfile): files and subfolders
// in the order of Files() and Folders(), each name as stored (Latin-1 or UTF-16) reading back
// as Name(), the shared pointer of a listed file being the tree's own entry, and a folder that
// is not the engine's refused.
#include "engine/EntryNames.h"
#include "support/ReadTestTools.h"

#include <gtest/gtest.h>

using namespace readtest;

namespace {

QString Read(const vestrel::NameView& name)
{
    return name.IsWide() ? name.Utf16().toString() : QString(name.Latin1());
}

class StandInFolder : public vestrel::IArchiveFolder {
public:
    vestrel::ArchiveEntryPropertiesPtr Properties() const override { return nullptr; }
    QString Name() const override { return QStringLiteral("stand-in"); }
    QString Path() const override { return Name(); }
    vestrel::IArchiveFolderPtr ParentFolder() const override { return nullptr; }
    QString GetRelativePath(const vestrel::IArchiveFolderPtr&) const override { return Name(); }
    std::vector<vestrel::IArchiveFolderPtr> Folders() const override { return {}; }
    std::vector<vestrel::IArchiveFilePtr> Files() const override { return {}; }
    std::shared_ptr<vestrel::ItemList> Items() const override { return std::make_shared<vestrel::ItemList>(); }
};

TEST(EntryNames, ListChildrenFollowsTheTreeWithTheStoredNames)
{
    Folder f;
    // Files and folders interleaved in the archive; names of ASCII, of Latin-1 beyond it, of
    // other scripts, with a line break.
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('n.zip','w')\n"
                          "for n in ['b.txt','sub/x.txt','caf\\u00e9.txt','\\u03a9mega/y.txt','line\\nbreak','sub/deep/z.txt',"
                          "'\\u6587\\u4ef6.md','a.txt','zeta/q']:\n"
                          "    z.writestr(n, n)\n"
                          "z.close()\n"),
           f.dir.path());
    Opened o = OpenAndRead(f.Path("n.zip"));
    ASSERT_TRUE(o.root);

    std::vector<vestrel::FileNameView> files;
    std::vector<const vestrel::IArchiveFolder*> folders;
    ASSERT_TRUE(vestrel::ListChildren(*o.root, files, folders));
    const auto expectedFiles = o.root->Files();
    const auto expectedFolders = o.root->Folders();
    ASSERT_EQ(files.size(), expectedFiles.size());
    ASSERT_EQ(files.size(), 5u);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(expectedFiles[i]->Name().toStdString());
        EXPECT_EQ(files[i].file, expectedFiles[i].get());
        EXPECT_EQ(Read(files[i].name), expectedFiles[i]->Name());
        EXPECT_EQ(vestrel::ShareFile(files[i].file), expectedFiles[i]);
    }
    EXPECT_FALSE(files[1].name.IsWide()) << "a Latin-1 name is stored as bytes";
    EXPECT_TRUE(files[3].name.IsWide()) << "a name beyond Latin-1 is stored as UTF-16";
    ASSERT_EQ(folders.size(), expectedFolders.size());
    for (size_t i = 0; i < folders.size(); ++i)
        EXPECT_EQ(folders[i], expectedFolders[i].get()) << expectedFolders[i]->Name().toStdString();

    // Appending below: the lists grow, nothing before is touched.
    ASSERT_TRUE(vestrel::ListChildren(*folders[0], files, folders));
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(Read(files.back().name), QStringLiteral("x.txt"));
    EXPECT_EQ(folders.size(), expectedFolders.size() + 1);
    EXPECT_EQ(folders.back()->Name(), QStringLiteral("deep"));

    // A folder the engine did not make: refused, nothing added.
    StandInFolder standIn;
    EXPECT_FALSE(vestrel::ListChildren(standIn, files, folders));
    EXPECT_EQ(files.size(), 6u);
    EXPECT_FALSE(vestrel::ShareFile(nullptr));
}

} // namespace
