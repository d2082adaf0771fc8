// The tree builder's remembered parents: a path whose folder part was met before lands in the
// same folder, under the same name, as cleaning the whole path would put it. The tree's storage:
// names of every width, parents and archive order, and entries that outlive their folders.
#include "engine/detail/EntryTree.h"

#include "engine/Sorter.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace detail = vestrel::detail;

namespace {

QString PathOf(const detail::FolderNode* folder, const QString& leaf)
{
    const QString parent = folder->Path();
    return parent.isEmpty() ? leaf : parent + QLatin1Char('\\') + leaf;
}

// Where each raw path's file goes: through the remembered parents (as the readers do), and by
// cleaning every path in full.
std::pair<QStringList, QStringList> Place(const QStringList& raws)
{
    detail::EntryTree cached, plain;
    detail::TreeBuilder withMemory(cached), without(plain);
    QStringList a, b;
    for (const QString& raw : raws) {
        QStringView leaf;
        detail::FolderNode* parent = withMemory.KnownParent(raw, leaf);
        if (!parent) {
            const QStringList parts = detail::CleanPathParts(raw);
            if (parts.isEmpty()) {
                a.append(QStringLiteral("<none>"));
            } else {
                parent = withMemory.Folder(parts, parts.size() - 1);
                withMemory.RememberParent(raw, parts, parent);
                a.append(PathOf(parent, parts.back()));
            }
        } else {
            a.append(PathOf(parent, leaf.toString()));
        }
        const QStringList parts = detail::CleanPathParts(raw);
        b.append(parts.isEmpty() ? QStringLiteral("<none>") : PathOf(without.Folder(parts, parts.size() - 1), parts.back()));
    }
    return {a, b};
}

TEST(TreeBuilderTest, RememberedParentsPlaceEveryPathAsCleaningDoes)
{
    const QStringList raws{
        "d1/a.txt", "d2/b.txt", "d1/c.txt", "d2/d.txt",                      // alternating folders
        "x/y/z.txt", "x/y/..", "x/y/.", "x/y/", "x/y//w.txt", "x/y\\v.txt", // dots, empty parts, both separators
        "x\\y\\u.txt", "x/y/t.txt",
        "./x/y/s.txt", "/x/y/r.txt", "C:/x/y/q.txt", "C:x/p.txt", "C:x/o.txt", // prefixes that clean away
        "a/../b/n.txt", "a/../b/m.txt", "../../etc/l.txt",
        "top.txt", "C:k.txt", "..", "/", "",
        "deep/1/2/3/4/j.txt", "deep/1/2/3/4/i.txt", "deep/1/2/h.txt",
    };
    const auto [cached, plain] = Place(raws);
    EXPECT_EQ(cached, plain);
}

// A small tree: "docs" with two files, "€uro" (a name outside Latin-1) with one, a file at the top.
struct SmallTree {
    std::shared_ptr<detail::EntryTree> tree = std::make_shared<detail::EntryTree>();
    SmallTree()
    {
        detail::TreeBuilder b(*tree);
        const QStringList paths{"docs/b.txt", "docs/a.txt", QString::fromUtf8("\xe2\x82\xac" "uro/x.bin"), "top.txt"};
        int32_t ordinal = 0;
        for (const QString& path : paths) {
            const QStringList parts = detail::CleanPathParts(path);
            detail::FolderNode* folder = b.Folder(parts, parts.size() - 1);
            detail::FileNode* file = b.NewFile(folder);
            file->ordinal = ordinal++;
            file->hasProperties = true;
            file->length = 10;
            file->SetName(parts.back());
            b.AddFile(folder, file);
        }
    }
};

vestrel::IArchiveItemPtr Child(const vestrel::IArchiveFolderPtr& folder, const QString& name)
{
    const auto list = folder->Items();
    for (const auto& item : *list)
        if (item->Name() == name)
            return item;
    return nullptr;
}

TEST(TreeStorageTest, NamesOfEveryWidthReadBackExactly)
{
    QString longName(70000, QLatin1Char('n')); // longer than one chunk of the name storage
    const QStringList names{
        "a",
        QString::fromUtf8("caf\xc3\xa9"),                       // Latin-1, not ASCII
        QString::fromUtf8("\xe2\x82\xac"),                      // one UTF-16 unit outside Latin-1, after an odd length
        QString::fromUtf8("\xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x93\x81"), // CJK and a surrogate pair
        QString(QChar(0xD800)) + QStringLiteral("x"),            // a lone surrogate, as UTF-16 names may hold
        longName,
        "",
        "z",
    };
    detail::EntryTree tree;
    detail::TreeBuilder b(tree);
    std::vector<detail::FileNode*> nodes;
    for (const QString& name : names) {
        detail::FileNode* f = b.NewFile(tree.root.get());
        f->SetName(name);
        b.AddFile(tree.root.get(), f);
        nodes.push_back(f);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const detail::FileNode* node = nodes[static_cast<size_t>(i)];
        EXPECT_EQ(node->Name(), names[i]) << i;
        EXPECT_TRUE(node->NameIs(names[i])) << i;
        EXPECT_FALSE(node->NameIs(names[i] + QLatin1Char('?'))) << i;
    }
    EXPECT_FALSE(nodes[1]->NameIs(QStringLiteral("cafe")));
}

TEST(TreeStorageTest, PathsParentsAndArchiveOrder)
{
    SmallTree t;
    const auto root = t.tree->root;
    auto docs = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Child(root, "docs"));
    ASSERT_TRUE(docs);
    auto a = Child(docs, "a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Path(), "docs\\a.txt");
    EXPECT_EQ(a->GetRelativePath(docs), "a.txt");
    EXPECT_EQ(a->ParentFolder(), docs);
    EXPECT_EQ(docs->ParentFolder(), root);
    EXPECT_FALSE(root->ParentFolder());
    const QString euro = QString::fromUtf8("\xe2\x82\xac" "uro");
    auto wide = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Child(root, euro));
    ASSERT_TRUE(wide && Child(wide, "x.bin"));
    EXPECT_EQ(Child(wide, "x.bin")->Path(), euro + "\\x.bin");
    ASSERT_EQ(t.tree->byOrdinal.size(), 4u);
    EXPECT_EQ(t.tree->Share(t.tree->byOrdinal[1]), a);
    EXPECT_EQ(docs->Files().size(), 2u);
    EXPECT_EQ(root->Folders().size(), 2u);

    // The user interface sorts the folder's own list; the engine still walks archive order.
    vestrel::Sorter().Sort(docs->Items(), nullptr);
    QStringList sorted, archive;
    for (const auto& item : *docs->Items())
        sorted.append(item->Name());
    for (const auto& item : std::static_pointer_cast<detail::FolderNode>(docs)->Children())
        archive.append(item->Name());
    EXPECT_EQ(sorted, (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(archive, (QStringList{"b.txt", "a.txt"}));
}

TEST(TreeStorageTest, AnEntryOutlivesItsTreeAndItsFolders)
{
    vestrel::IArchiveItemPtr a;
    std::weak_ptr<vestrel::IArchiveFolder> docs;
    std::weak_ptr<detail::TreeStorage> storage;
    {
        SmallTree t;
        storage = t.tree->storage;
        auto folder = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(Child(t.tree->root, "docs"));
        docs = folder;
        a = Child(folder, "a.txt");
    }
    // The file alone is held: its folders are gone, its own data and name stay readable.
    EXPECT_TRUE(docs.expired());
    EXPECT_FALSE(storage.expired());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), "a.txt");
    EXPECT_FALSE(a->ParentFolder());
    EXPECT_EQ(a->Path(), "a.txt");
    ASSERT_TRUE(a->Properties());
    EXPECT_EQ(a->Properties()->Length(), 10u);
    a.reset();
    EXPECT_TRUE(storage.expired()) << "nothing keeps the storage once its last entry is let go";
}

TEST(TreeStorageTest, TheTreeIsFreedWhenTheLastHolderLetsGo)
{
    std::weak_ptr<detail::TreeStorage> storage;
    std::weak_ptr<vestrel::IArchiveFolder> root;
    {
        SmallTree t;
        storage = t.tree->storage;
        root = t.tree->root;
        // Lists and folders handed out and dropped again.
        for (const auto& item : *t.tree->root->Items())
            (void)item->Path();
    }
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(storage.expired());
}

} // namespace
