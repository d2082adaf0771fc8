// The tree builder's remembered parents: a path whose folder part was met before lands in the
// same folder, under the same name, as cleaning the whole path would put it.
#include "engine/detail/EntryTree.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace detail = vestrel::detail;

namespace {

QString PathOf(const std::shared_ptr<detail::FolderNode>& folder, const QString& leaf)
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
        QString leaf;
        std::shared_ptr<detail::FolderNode> parent = withMemory.KnownParent(raw, leaf);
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
            a.append(PathOf(parent, leaf));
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

} // namespace
