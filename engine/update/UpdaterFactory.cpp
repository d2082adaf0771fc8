// The update side of the engine: turns Create/Add/Delete/Rename/Move on the entry tree into an
// UpdateJob (what each source entry becomes, what is added, with which options) and has it
// written by the format's writer. Delegate answers are gathered here, before anything is written.
#include "engine/Errors.h"
#include "engine/detail/Updater.h"
#include "engine/sevenzip/SevenZipArchive.h"
#include "engine/update/UpdateJob.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace vestrel::detail {

namespace {

using platform::OperationCanceledException;
using platform::PlatformError;
using update::Container;
using update::Filter;
using update::WriteFormat;

std::optional<WriteFormat> WriteFormatOf(FormatId id)
{
    // Tar formats differ only in the filter around the same container, while a single compressed
    // file is the Raw container with a filter. Formats that end up in the default case have no
    // writer, and `CreateUpdater` returns null for them.
    switch (id) {
    case FormatId::Zip:
        return WriteFormat{Container::Zip, Filter::None};
    case FormatId::SevenZip:
        return WriteFormat{Container::SevenZip, Filter::None};
    case FormatId::Tar:
        return WriteFormat{Container::Tar, Filter::None};
    case FormatId::TarGz:
        return WriteFormat{Container::Tar, Filter::Gzip};
    case FormatId::TarBz2:
        return WriteFormat{Container::Tar, Filter::Bzip2};
    case FormatId::TarXz:
        return WriteFormat{Container::Tar, Filter::Xz};
    case FormatId::Gzip:
        return WriteFormat{Container::Raw, Filter::Gzip};
    case FormatId::Bzip2:
        return WriteFormat{Container::Raw, Filter::Bzip2};
    case FormatId::Xz:
        return WriteFormat{Container::Raw, Filter::Xz};
    default:
        return std::nullopt;
    }
}

// A delegate's answer of Cancel, or a delegate that fails, stops the operation.
template <typename F>
auto Ask(F&& f) -> decltype(f())
{
    // Works for callbacks with and without a result, as returning a void expression is allowed
    // here. A cancellation passes through unchanged; any other exception becomes a cancellation,
    // so callers have one way of stopping to deal with.
    try {
        return f();
    } catch (const OperationCanceledException&) {
        throw;
    } catch (...) {
        throw OperationCanceledException(QStringLiteral("The update was stopped by a failing callback."));
    }
}

void Continue(DelegateResult r)
{
    // Only Cancel stops the operation. Other answers pass, and a caller that cares about them must
    // look at the result itself.
    if (r == DelegateResult::DelegateResultCancel)
        throw OperationCanceledException();
}

// An archive path ("\"-separated) as the name stored in the archive ('/'-separated).
QString StoredName(const QString& archivePath)
{
    QString s = archivePath;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

QString JoinPath(const QString& folder, const QString& name)
{
    // The root's path is empty, so joining to it must not put a separator in front: "" and "b"
    // give "b", while "a" and "b" give "a\b".
    return folder.isEmpty() ? name : folder + QLatin1Char('\\') + name;
}

// The item and everything below it.
void CollectSubtree(const IArchiveItemPtr& item, std::vector<IArchiveItemPtr>& out)
{
    // The parent goes in before its children. An item that is not a `FolderNode` ends the
    // recursion, so a file yields just itself.
    out.push_back(item);
    if (auto folder = std::dynamic_pointer_cast<FolderNode>(item))
        for (const IArchiveItemPtr& child : folder->Children())
            CollectSubtree(child, out);
}

bool IsFolderItem(const IArchiveItemPtr& item)
{
    return IsFolderNode(item);
}

// Carries out one operation at a time and keeps nothing between calls but the format. Delete,
// Rename and Move first work out which tree items are dropped or renamed, and Add also collects
// new entries. They then take a job from `JobFor`, attach the decisions through `Keep` and pass it
// to `Write`. Conflicts and invalid arguments are settled before `Write`, so the output has not
// been touched when they throw.
class TreeUpdater final : public IArchiveUpdater {
public:
    explicit TreeUpdater(WriteFormat format) : _format(format) {}

    void Create(const CreateContext& context) override
    {
        // Without a source, kept entries or additions, the writer produces an empty archive. No
        // progress functions are set either.
        update::UpdateJob job;
        job.format = _format;
        job.settings = Settings(context.options.get());
        job.settings.encrypt = false; // nothing to protect in an empty archive
        job.output = context.output;
        Write(job);
    }

    UpdateResult Add(const UpdateContext& context, const std::vector<IArchiveAddablePtr>& items) override;
    UpdateResult Delete(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items) override;
    UpdateResult Rename(const UpdateContext& context, const IArchiveItemPtr& item, const QString& newName) override;
    UpdateResult Move(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items,
                      const IArchiveFolderPtr& target) override;

private:
    static update::WriteSettings Settings(const CompressionOptions* options)
    {
        // Without options the defaults of `WriteSettings` stay in force. The password is not
        // copied here; `Add` or `KeepNamesEncrypted` fills it in when needed.
        update::WriteSettings s;
        if (!options)
            return s;
        s.method = options->Method();
        s.level = options->Level();
        s.encrypt = options->Encrypt();
        s.encryptMethod = options->EncryptMethod();
        s.solid = options->Solid();
        s.encryptHeader = options->EncryptHeader();
        return s;
    }

    // A job over the open archive with progress going to the delegate.
    update::UpdateJob JobFor(const UpdateContext& context) const
    {
        update::UpdateJob job;
        job.format = _format;
        if (!context.source || context.source->volumes.empty())
            throw PlatformError(errors::NotOpen, QStringLiteral("No archive is open."));
        // Only the first volume is handed to the writer, so a source whose volumes must be joined
        // has to be refused here.
        if (context.source->join != VolumeJoin::Single)
            throw platform::NotImplementedException(QStringLiteral("Archives in several volumes cannot be updated."));
        job.source = context.source->volumes.front();
        job.settings = Settings(context.options.get());
        job.output = context.output;
        // The password known from opening goes along, and the function below can ask for one while
        // the archive is being written.
        job.sourcePassword = context.source->password;
        IUpdateArchiveDelegatePtr delegate = context.delegate;
        if (auto provider = std::dynamic_pointer_cast<IProvidePasswordDelegate>(delegate)) {
            // Cancel throws out of the write. Any other answer without success, or an empty
            // password, returns nothing, which tells the writer that no password is available. The
            // lambda holds the provider itself, so it does not depend on this call's locals.
            job.askSourcePassword = [provider]() -> std::optional<QString> {
                QString password;
                const DelegateResult r = Ask([&] { return provider->ProvidePassword(password); });
                Continue(r);
                if (r != DelegateResult::DelegateResultSuccess || password.isEmpty())
                    return std::nullopt;
                return password;
            };
        }
        if (delegate) {
            // Progress is reported while the archive is being written. A Cancel answer or a
            // throwing delegate therefore leaves `WriteArchive` as an exception, and `Write` then
            // empties the output.
            job.setTotal = [delegate](uint64_t total) { Continue(Ask([&] { return delegate->SetTotal(total); })); };
            job.setDone = [delegate](uint64_t done) { Continue(Ask([&] { return delegate->SetDone(done); })); };
        }
        return job;
    }

    // An archive whose names are encrypted keeps them encrypted, with the password that opened it,
    // whatever the update; nothing is asked.
    static bool KeepNamesEncrypted(const UpdateContext& context, update::UpdateJob& job)
    {
        // Needs a 7z source, its password and the tree. If one is missing, the settings stay as
        // the caller made them.
        const auto& source = context.source;
        if (!source || !source->sevenZip || !source->password || !context.tree)
            return false;
        if (!source->sevenZip->headerEncrypted)
            return false;
        // Turns encryption on again even if the caller has just turned it off, so this must run
        // after the caller's own change to `encrypt`. Otherwise the names would be written in the
        // clear.
        job.settings.encrypt = true;
        job.settings.encryptHeader = true;
        job.settings.password = *source->password;
        return true;
    }

    // What becomes of each header: dropped, renamed, or kept as it is. Checks that the header
    // the writer meets is the entry the tree made from it.
    static update::KeepFunction Keep(std::shared_ptr<const EntryTree> tree,
                                     std::shared_ptr<std::unordered_set<const IArchiveItem*>> dropped,
                                     std::shared_ptr<std::unordered_map<const IArchiveItem*, QString>> renamed)
    {
        // The decision goes by the item's address, found through the entry's position, and not by
        // its name, so entries that share a name can still be told apart. The captured shared
        // pointers keep the tree and both sets of decisions alive for as long as the job holds
        // this function.
        return [tree, dropped, renamed](const update::SourceEntry& e) -> std::optional<QString> {
            // An entry beyond the positions known to the tree means the source is not what was
            // read. Throwing stops the update before a decision could be applied to the wrong
            // entry.
            if (e.index >= tree->byOrdinal.size())
                throw PlatformError(errors::DamagedArchive,
                                    QStringLiteral("The archive changed since it was read; it was not updated."));
            const IArchiveItem* item = tree->byOrdinal[e.index];
            if (!item)
                return e.name; // a header that names no place is carried along untouched
            const NodeData* node = NodeOf(item);
            // Only a regular file's length is its stored size: links, which some formats store
            // with their target as data, are listed without one.
            if (node && node->kind == EntryKind::File && !IsFolderNode(item) && !e.isFolder && node->length != e.size && e.size != 0)
                throw PlatformError(errors::DamagedArchive,
                                    QStringLiteral("The archive changed since it was read; it was not updated."));
            // Dropping is checked before renaming. Either set may be null: Delete and Add pass no
            // renames, while Rename and Move pass no drops.
            if (dropped && dropped->count(item))
                return std::nullopt;
            if (renamed) {
                auto it = renamed->find(item);
                if (it != renamed->end())
                    return it->second;
            }
            return e.name;
        };
    }

    static bool AnyHeaderIn(const EntryTree& tree, const std::unordered_set<const IArchiveItem*>& items)
    {
        // Folders can exist in the tree without a header of their own, merely because entries lie
        // below them. If none of the items has a header, rewriting the archive would change
        // nothing.
        for (const IArchiveItem* item : tree.byOrdinal)
            if (item && items.count(item))
                return true;
        return false;
    }

    // Renames every entry below `item` (and `item`) from its path to `newPath`.
    static void RenameSubtree(const IArchiveItemPtr& item, const QString& newPath,
                              std::unordered_map<const IArchiveItem*, QString>& renamed)
    {
        // Replaces the front of each path and keeps the rest. Renaming "a\b" to "a\d" turns
        // "a\b\c.txt" into "a\d" plus "\c.txt", stored as "a/d/c.txt". For the item itself the
        // rest is empty.
        const QString oldPath = item->Path();
        std::vector<IArchiveItemPtr> subtree;
        CollectSubtree(item, subtree);
        // Paths are read from the unchanged tree, so renaming a folder does not affect how the
        // paths of its contents are worked out.
        for (const IArchiveItemPtr& i : subtree)
            renamed[i.get()] = StoredName(newPath + i->Path().mid(oldPath.size()));
    }

    static void Write(const update::UpdateJob& job)
    {
        // The new archive is the whole of the output, whatever it held before.
        job.output->Size(0);
        job.output->Seek(0);
        try {
            update::WriteArchive(job);
        } catch (...) {
            // Whatever was written is not an archive; leave nothing that could pass for one.
            try {
                // Emptying may fail as well, for instance when the output itself is broken. That
                // second failure is swallowed so that the caller gets the original one.
                job.output->Size(0);
            } catch (...) {
            }
            throw;
        }
    }

    WriteFormat _format;
};

UpdateResult TreeUpdater::Delete(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items)
{
    IUpdateArchiveDelegatePtr delegate = context.delegate;
    if (delegate)
        Ask([&] { delegate->SetItemsCount(static_cast<uint32_t>(items.size())); });
    // A set, because the caller may pass a folder together with something inside it, and both then
    // contribute the same items.
    auto dropped = std::make_shared<std::unordered_set<const IArchiveItem*>>();
    for (const IArchiveItemPtr& item : items) {
        if (!item || !item->ParentFolder())
            continue; // the root is not an entry
        std::vector<IArchiveItemPtr> subtree;
        CollectSubtree(item, subtree);
        for (const IArchiveItemPtr& i : subtree)
            dropped->insert(i.get());
    }
    if (!AnyHeaderIn(*context.tree, *dropped))
        return UpdateResult::NothingToUpdate;
    update::UpdateJob job = JobFor(context);
    // Order matters: encryption is turned off first, and `KeepNamesEncrypted` may then turn it on
    // again for an archive with encrypted names.
    job.settings.encrypt = false; // nothing new is written
    KeepNamesEncrypted(context, job);
    job.keep = Keep(context.tree, dropped, nullptr);
    Write(job);
    return UpdateResult::Succeeded;
}

UpdateResult TreeUpdater::Rename(const UpdateContext& context, const IArchiveItemPtr& item, const QString& newName)
{
    IUpdateArchiveDelegatePtr delegate = context.delegate;
    if (delegate)
        Ask([&] { delegate->SetItemsCount(1); });
    IArchiveFolderPtr parent = item ? item->ParentFolder() : nullptr;
    if (!item || !parent)
        throw platform::ArgumentException(QStringLiteral("The archive's root cannot be renamed."));
    // The new name must be a single path part. A separator would move the entry to another folder,
    // and "." or ".." would not name an entry at all.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..") ||
        newName.contains(QLatin1Char('/')) || newName.contains(QLatin1Char('\\')))
        throw platform::ArgumentException(QStringLiteral("\"%1\" is not a valid name.").arg(newName));
    if (newName == item->Name())
        return UpdateResult::NothingToUpdate;
    // The comparison is exact, so names that differ only in case can stand side by side, and
    // changing just the case of a name is allowed.
    for (const IArchiveItemPtr& sibling : *parent->Items())
        if (sibling != item && sibling->Name() == newName)
            throw PlatformError(platform::hresult::AlreadyExists,
                                QStringLiteral("An entry named \"%1\" already exists in this folder.").arg(newName));
    auto renamed = std::make_shared<std::unordered_map<const IArchiveItem*, QString>>();
    // Renaming a folder rewrites the stored name of every entry below it too, since each entry
    // carries its full path.
    RenameSubtree(item, JoinPath(parent->Path(), newName), *renamed);
    update::UpdateJob job = JobFor(context);
    job.settings.encrypt = false;
    KeepNamesEncrypted(context, job);
    job.keep = Keep(context.tree, nullptr, renamed);
    Write(job);
    return UpdateResult::Succeeded;
}

UpdateResult TreeUpdater::Move(const UpdateContext& context, const std::vector<IArchiveItemPtr>& items,
                               const IArchiveFolderPtr& target)
{
    IUpdateArchiveDelegatePtr delegate = context.delegate;
    if (delegate)
        Ask([&] { delegate->SetItemsCount(static_cast<uint32_t>(items.size())); });
    const QString targetPath = target ? target->Path() : QString();
    // Names in use in the target folder, extended with each item moved. Moving "a\x.txt" and
    // "b\x.txt" to "c" in one call therefore fails on the second, even if "c" was empty.
    QSet<QString> taken;
    for (const IArchiveItemPtr& child : target ? *target->Items() : ItemList{})
        taken.insert(child->Name());
    auto renamed = std::make_shared<std::unordered_map<const IArchiveItem*, QString>>();
    for (const IArchiveItemPtr& item : items) {
        IArchiveFolderPtr parent = item ? item->ParentFolder() : nullptr;
        if (!item || !parent)
            continue;
        if (parent->Path() == targetPath)
            continue; // already there
        const QString itemPath = item->Path();
        // The added separator limits the test to real descendants: "a" cannot go to "a\b", but it
        // can go to "ab", which merely starts with the same letter.
        if (targetPath == itemPath || targetPath.startsWith(itemPath + QLatin1Char('\\')))
            throw platform::ArgumentException(
                QStringLiteral("\"%1\" cannot be moved into itself.").arg(item->Name()));
        if (taken.contains(item->Name()))
            throw PlatformError(platform::hresult::AlreadyExists,
                                QStringLiteral("An entry named \"%1\" already exists in the target folder.").arg(item->Name()));
        taken.insert(item->Name());
        RenameSubtree(item, JoinPath(targetPath, item->Name()), *renamed);
    }
    // Still empty when the items were null, were the root or already lay in the target. The output
    // is then left alone.
    if (renamed->empty())
        return UpdateResult::NothingToUpdate;
    update::UpdateJob job = JobFor(context);
    job.settings.encrypt = false;
    KeepNamesEncrypted(context, job);
    job.keep = Keep(context.tree, nullptr, renamed);
    Write(job);
    return UpdateResult::Succeeded;
}

// "a\b.txt" → "a\b (2).txt"; a folder's name has no extension.
QString NumberedPath(const QString& path, bool folder, int n)
{
    // Without a separator the index is -1, so the folder part is empty and the name is the whole
    // path.
    const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('\\')));
    const QString dir = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    // Only the last extension is split off: "a.tar.gz" with 2 becomes "a.tar (2).gz".
    const int dot = folder ? -1 : static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // Covers a name without a dot and one whose only dot comes first, so ".profile" becomes
    // ".profile (2)" and does not lose its whole name to the extension.
    if (dot <= 0)
        return dir + name + suffix;
    return dir + name.left(dot) + suffix + name.mid(dot);
}

// An entry added earlier in the same call, as the delegate sees it when a later addable wants
// its path. It belongs to no tree: it has no parent and, as a folder, lists no children.
template <typename Interface>
class AddedEntry : public Interface {
public:
    AddedEntry(QString path, IArchiveAddablePtr addable, bool folder)
        : _path(std::move(path)), _addable(std::move(addable)), _folder(folder)
    {
    }

    ArchiveEntryPropertiesPtr Properties() const override
    {
        auto p = std::make_shared<ArchiveEntryProperties>();
        p->Path(_path);
        p->Kind(_folder ? EntryKind::Folder : EntryKind::File);
        // A folder made up for the contents of an added path has no addable behind it, so it can
        // report nothing beyond its path and kind.
        if (_addable) {
            if (!_folder)
                p->Length(_addable->Length());
            p->DateModified(_addable->DateModified());
            p->DateCreated(_addable->DateCreated());
            p->DateAccessed(_addable->DateAccessed());
        }
        return p;
    }
    QString Name() const override { return _path.section(QLatin1Char('\\'), -1); }
    QString Path() const override { return _path; }
    IArchiveFolderPtr ParentFolder() const override { return nullptr; }
    QString GetRelativePath(const IArchiveFolderPtr& folder) const override
    {
        // Gives the part below the folder: for "a\b\c.txt" and folder "a" that is "b\c.txt". With
        // no folder, the root or a folder the path does not lie in, the full path is returned.
        const QString base = folder ? folder->Path() : QString();
        if (!base.isEmpty() && _path.startsWith(base + QLatin1Char('\\')))
            return _path.mid(base.size() + 1);
        return _path;
    }

private:
    QString _path;
    IArchiveAddablePtr _addable;
    bool _folder;
};

class AddedFile final : public AddedEntry<IArchiveFile> {
public:
    using AddedEntry::AddedEntry;
};

class AddedFolder final : public AddedEntry<IArchiveFolder> {
public:
    AddedFolder(QString path, IArchiveAddablePtr addable)
        : AddedEntry(std::move(path), std::move(addable), true), _items(std::make_shared<ItemList>())
    {
    }
    std::vector<IArchiveFolderPtr> Folders() const override { return {}; }
    std::vector<IArchiveFilePtr> Files() const override { return {}; }
    std::shared_ptr<ItemList> Items() const override { return _items; }

private:
    // Empty but not null, so a delegate can go through the folder's items without a special case.
    std::shared_ptr<ItemList> _items;
};

UpdateResult TreeUpdater::Add(const UpdateContext& context, const std::vector<IArchiveAddablePtr>& items)
{
    IUpdateArchiveDelegatePtr delegate = context.delegate;
    if (delegate)
        Ask([&] { delegate->SetItemsCount(static_cast<uint32_t>(items.size())); });

    // Every entry of the tree by its path.
    QHash<QString, IArchiveItemPtr> existing;
    {
        // Built once, since the tree does not change during the call. What is overwritten later is
        // recorded in `dropped` and left in this table. The root is skipped because it has no path
        // that an addable could want.
        std::vector<IArchiveItemPtr> all;
        CollectSubtree(context.tree->root, all);
        existing.reserve(static_cast<qsizetype>(all.size()));
        for (const IArchiveItemPtr& i : all)
            if (i->ParentFolder())
                existing.insert(i->Path(), i);
    }

    // A path the new entries take: an added file or folder, or a folder that an added path runs
    // through (`addable` none). Two addables can want one path just as an addable and an entry of
    // the archive can, and they are settled the same way.
    struct Taken {
        bool folder = false;
        // Null for a made-up folder. It is filled in when a folder addable for the same path
        // arrives.
        IArchiveAddablePtr addable;
    };

    auto dropped = std::make_shared<std::unordered_set<const IArchiveItem*>>();
    std::vector<update::NewEntry> added;
    QHash<QString, Taken> addedPaths;
    std::vector<std::pair<QString, QString>> renamedFolders; // autorenamed added folders: old → new
    QStringList skippedFolders;
    // The archive's entry at a path, unless this call has already dropped it. An overwritten path
    // thus counts as free for the addables that follow.
    auto live = [&](const QString& path) -> IArchiveItemPtr {
        auto it = existing.find(path);
        if (it == existing.end() || dropped->count(it->get()))
            return nullptr;
        return *it;
    };
    auto under = [](const QString& path, const QString& folder) {
        return path == folder || path.startsWith(folder + QLatin1Char('\\'));
    };
    auto below = [](const QString& path, const QString& folder) { return path.startsWith(folder + QLatin1Char('\\')); };
    // Gives the delegate an item to look at when the path was taken earlier in this call, because
    // such an entry is not in the tree.
    auto addedItem = [](const QString& path, const Taken& t) -> IArchiveItemPtr {
        if (t.folder)
            return std::make_shared<AddedFolder>(path, t.addable);
        return std::make_shared<AddedFile>(path, t.addable, false);
    };
    // Takes `path`'s folders for the entry at `path`.
    auto takeFolders = [&](const QString& path) {
        // For "a\b\c.txt" this takes "a" and then "a\b". A path already present stays as it is, so
        // an added folder does not lose its addable to a made-up one.
        for (qsizetype i = path.indexOf(QLatin1Char('\\')); i >= 0; i = path.indexOf(QLatin1Char('\\'), i + 1))
            if (const QString prefix = path.left(i); !addedPaths.contains(prefix))
                addedPaths.insert(prefix, Taken{true, nullptr});
    };
    // Leaves out what was added at `path` and below it.
    auto dropAdded = [&](const QString& path) {
        // Both collections must be cleaned together: `addedPaths` decides later conflicts, while
        // `added` is what gets written. Erasing returns the next iterator, so the loop advances
        // only when it keeps an entry.
        for (auto it = addedPaths.begin(); it != addedPaths.end();)
            it = under(it.key(), path) ? addedPaths.erase(it) : std::next(it);
        // New entries carry '/'-separated names, so the path is converted before comparing. The
        // separator in the test below keeps "a" from matching "ab/c".
        const QString stored = StoredName(path);
        std::erase_if(added, [&](const update::NewEntry& e) {
            return e.name == stored || e.name.startsWith(stored + QLatin1Char('/'));
        });
    };

    for (const IArchiveAddablePtr& addable : items) {
        if (!addable)
            continue;
        const QStringList parts = CleanPathParts(addable->Path());
        // A path with no usable parts would stand for the root, which cannot be added.
        if (parts.isEmpty())
            continue;
        QString path = JoinArchivePath(parts);
        // The contents of an autorenamed folder follow it: once "docs" has become "docs (2)",
        // "docs\x.txt" goes to "docs (2)\x.txt". This relies on the folder coming before its
        // contents in `items`. A later addable for "docs" itself is redirected too.
        for (const auto& [from, to] : renamedFolders)
            if (under(path, from))
                path = to + path.mid(from.size());
        // Below a folder that was skipped or could not be added: that answer covers its contents.
        if (std::any_of(skippedFolders.begin(), skippedFolders.end(), [&](const QString& f) { return below(path, f); }))
            continue;
        const bool isFolder = addable->IsFolder();

        // Every folder above the new entry must be a folder (or not exist yet).
        bool blocked = false;
        // Goes from the outermost folder inwards and stops at the first blocker, so the delegate
        // hears of one conflict per addable. Adding "a\b.txt" is blocked if "a" is a file, whether
        // it is in the archive or was added earlier in this call.
        for (qsizetype i = path.indexOf(QLatin1Char('\\')); i >= 0 && !blocked; i = path.indexOf(QLatin1Char('\\'), i + 1)) {
            const QString prefix = path.left(i);
            IArchiveItemPtr blocker;
            if (IArchiveItemPtr ex = live(prefix); ex && !IsFolderItem(ex))
                blocker = ex;
            else if (auto a = addedPaths.constFind(prefix); a != addedPaths.constEnd() && !a->folder)
                blocker = addedItem(prefix, *a); // a file added before takes that name
            if (blocker) {
                Ask([&] {
                    if (delegate)
                        delegate->OnIntermediateFolderConflict(blocker);
                    return 0;
                });
                blocked = true;
            }
        }
        // A blocked folder is remembered so that its contents are passed over quietly instead of
        // raising the same conflict again for each of them.
        if (blocked) {
            if (isFolder)
                skippedFolders << path;
            continue;
        }

        // Looked up after the renaming above, so this is the entry at the path the addable will
        // really get.
        IArchiveItemPtr ex = live(path);
        IArchiveItemPtr occupant;
        if (auto a = addedPaths.find(path); a != addedPaths.end()) {
            if (a->folder && isFolder && (!ex || IsFolderItem(ex))) {
                // Two folders merge. A folder so far only made up for its contents gets an
                // entry of its own unless the archive has it already.
                const bool madeUp = !a->addable;
                // From here on the path belongs to a real addable, so a further folder for the
                // same path merges without adding a second entry.
                a->addable = addable;
                // Only a made-up folder that the archive lacks goes on to get an entry. Otherwise
                // an entry is already there or already in `added`, and another would duplicate it.
                if (!madeUp || ex)
                    continue;
            } else {
                // If the archive and this call both hold the path, the delegate is shown the
                // archive's entry.
                occupant = ex ? ex : addedItem(path, *a);
            }
        } else if (ex) {
            if (IsFolderItem(ex) && isFolder) {
                // The archive's own folder entry is kept, and the addable's dates are not written.
                // The path is still recorded, so later addables see it as a folder.
                addedPaths.insert(path, Taken{true, addable}); // merges into the folder that is there
                takeFolders(path);
                continue;
            }
            occupant = ex;
        }

        if (occupant) {
            bool skip = false;
            for (bool asking = true; asking;) {
                PathConflictResolution r = Ask([&] {
                    // Without a delegate there is nobody to ask, so the entry already there stays
                    // and the new one is left out.
                    return delegate ? delegate->ResolvePathConflict(addable, occupant)
                                    : PathConflictResolution::PathConflictResolutionSkip;
                });
                asking = false;
                switch (r) {
                case PathConflictResolution::PathConflictResolutionOverwrite:
                    // The entry there goes with everything below it, whether in the archive or
                    // added before.
                    if (ex) {
                        // Dropping just the folder's own entry would leave its contents in the new
                        // archive, below a path that may now be a file.
                        std::vector<IArchiveItemPtr> subtree;
                        CollectSubtree(ex, subtree);
                        for (const IArchiveItemPtr& i : subtree)
                            dropped->insert(i.get());
                    }
                    // (Anything added below the path took the path as a folder.)
                    if (addedPaths.contains(path))
                        dropAdded(path);
                    break;
                case PathConflictResolution::PathConflictResolutionCancel:
                    throw OperationCanceledException();
                case PathConflictResolution::PathConflictResolutionRetry:
                    // Asks again about the same two entries, for a delegate that could not decide
                    // the first time. There is no limit on repeats.
                    asking = true;
                    break;
                case PathConflictResolution::PathConflictResolutionAutorename: {
                    QString candidate;
                    // Numbering starts at 2 and goes on until the name is free both in the archive
                    // and among the new entries. If "b.txt" and "b (2).txt" are taken, the result
                    // is "b (3).txt".
                    for (int n = 2;; ++n) {
                        candidate = NumberedPath(path, isFolder, n);
                        if (!live(candidate) && !addedPaths.contains(candidate))
                            break;
                    }
                    // Must be recorded before `path` is overwritten, because the old path is what
                    // later addables inside this folder will still carry.
                    if (isFolder)
                        renamedFolders.emplace_back(path, candidate);
                    path = candidate;
                    break;
                }
                case PathConflictResolution::PathConflictResolutionSkip:
                default:
                    skip = true;
                    break;
                }
            }
            if (skip) {
                // Skipping a folder also skips what comes after it from inside that folder. The
                // path itself is not covered, so another addable for the same path is asked about
                // anew.
                if (isFolder)
                    skippedFolders << path;
                continue;
            }
        }

        update::NewEntry e;
        e.name = StoredName(path);
        e.isFolder = isFolder;
        e.size = isFolder ? 0 : addable->Length();
        e.modified = addable->DateModified();
        e.accessed = addable->DateAccessed();
        e.created = addable->DateCreated();
        // The content is opened only when the writer reaches this entry, so adding many files does
        // not hold them all open. The lambda keeps its own pointer to the addable until then.
        if (!isFolder)
            e.open = [addable] { return addable->GetInputStream(); };
        added.push_back(std::move(e));
        // Replaces a made-up folder's record if there was one, so the path now carries its
        // addable. Later addables in this call then meet this entry as a conflict or a folder to
        // merge with.
        addedPaths.insert(path, Taken{isFolder, addable});
        takeFolders(path);
    }

    // Addables that were all skipped, blocked or merged into folders the archive already has leave
    // both collections empty, and the output is not touched.
    if (added.empty() && dropped->empty())
        return UpdateResult::NothingToUpdate;

    update::UpdateJob job = JobFor(context);
    // Folders have no content to encrypt, so a call that adds only folders must not ask for a
    // password.
    const bool anyFile = std::any_of(added.begin(), added.end(), [](const update::NewEntry& e) { return !e.isFolder; });
    if (job.settings.encrypt && !anyFile)
        job.settings.encrypt = false;
    // Comes before the password question: when the archive's names are encrypted, its own password
    // is reused and the delegate is not asked.
    if (KeepNamesEncrypted(context, job)) {
        // The new files are encrypted with the archive's own password.
    } else if (job.settings.encrypt) {
        // Of the containers here, only Zip and 7z are written with encryption. Refusing is better
        // than silently writing files in the clear that the caller wanted protected.
        if (_format.container != Container::Zip && _format.container != Container::SevenZip)
            throw PlatformError(errors::UnsupportedContent,
                                QStringLiteral("This archive format is written without encryption; turn encryption off to add to it."));
        auto provider = std::dynamic_pointer_cast<IProvidePasswordDelegate>(delegate);
        QString password;
        DelegateResult r = provider ? Ask([&] { return provider->ProvidePassword(password); })
                                    : DelegateResult::DelegateResultSkip;
        Continue(r);
        if (r == DelegateResult::DelegateResultSkip) {
            job.settings.encrypt = false;
        } else if (password.isEmpty()) {
            throw PlatformError(platform::hresult::E_InvalidArg,
                                QStringLiteral("An empty password cannot protect an archive; nothing was written."));
        } else {
            job.settings.password = password;
        }
    }
    // Overwritten entries are left out here, and their replacements are written after the kept
    // entries, so the new archive does not hold both.
    job.keep = Keep(context.tree, dropped, nullptr);
    job.added = std::move(added);
    Write(job);
    return UpdateResult::Succeeded;
}

} // namespace

std::unique_ptr<IArchiveUpdater> CreateUpdater(FormatId format)
{
    // A null result means that the format cannot be written, so callers must check for it before
    // using the updater.
    std::optional<WriteFormat> w = WriteFormatOf(format);
    if (!w)
        return nullptr;
    return std::make_unique<TreeUpdater>(*w);
}

} // namespace vestrel::detail
