/*
 * Turns local files and folders into objects the archive engine can add. BuildCollectionToAddAsync
 * runs on the thread pool, makes one addable per item and uses EnumFolderSync to descend into
 * folders, checking for a cancel at each item found. The constructors read names, sizes and dates
 * and work out the archive path at once, while content is opened later, through GetInputStream.
 * Items found in a walk keep the added folder and their relative path, from which the file is
 * looked up again.
 */
#include "archive_ops/StorageItemAddable.h"

#include "archive_ops/BaseOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"

#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <QLoggingCategory>

namespace archive_ops {

using namespace platform::storage;

namespace {
Q_LOGGING_CATEGORY(lcAdd, "calvane.archive_ops.add")

std::mutex walkObserverLock;
std::function<void(const IStorageItemPtr&)> walkObserver;

void ObserveWalk(const IStorageItemPtr& item)
{
    // The observer is copied under the lock and called outside it, so a callback may itself
    // replace the observer without a deadlock.
    std::function<void(const IStorageItemPtr&)> observer;
    {
        std::lock_guard g(walkObserverLock);
        observer = walkObserver;
    }
    if (observer)
        observer(item);
}

// The last part of a name: archive names use "\", so a name never brings a folder with it.
QString FileNamePart(const QString& name)
{
    // Takes the later of the two separators: for "a/b\c.txt" the cut is 3 and the result "c.txt".
    // With neither present both searches give -1 and the name is returned whole.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? name : name.mid(cut + 1);
}
} // namespace

QString JoinArchivePath(std::initializer_list<QString> parts)
{
    QString out;
    for (const QString& p : parts) {
        if (p.isEmpty())
            continue;
        // The separator goes in only between non-empty parts, so "", "a", "", "b" gives "a\b" with
        // no leading or doubled "\".
        if (!out.isEmpty())
            out += QLatin1Char('\\');
        out += p;
    }
    return out;
}

StorageItemAddable::StorageItemAddable(const IStorageItemPtr& item, const QString& destination,
                                       StorageFolderPtr sourceFolder, std::optional<QString> relativePath)
{
    if (!item)
        throw platform::ArgumentNullException(QStringLiteral("item"));
    _name = item->Name();
    const BasicProperties props = item->GetBasicProperties();
    _dateModified = props.DateModified();
    _itemSize = item->IsOfType(StorageItemTypes::File) ? props.Size() : 0;
    _dateCreated = item->DateCreated();
    RetrieveLastAccessTime(item);
    if (sourceFolder) {
        // Both parameters are moved from here on, so the path below must be built from the
        // members.
        _sourceFolder = std::move(sourceFolder);
        _relativePath = std::move(relativePath);
        // With destination "docs", added folder "Photos", relative path "2020" and name "a.jpg"
        // this gives "docs\Photos\2020\a.jpg". Direct items have an empty relative path, which the
        // join drops.
        _targetPath = JoinArchivePath({destination, _sourceFolder->Name(), _relativePath.value_or(QString()), _name});
    } else {
        _targetPath = CreatePath(destination);
    }
}

QString StorageItemAddable::CreatePath(const QString& destination) const
{
    const QString name = FileNamePart(_name);
    return destination.isEmpty() ? name : destination + QLatin1Char('\\') + name;
}

void StorageItemAddable::RetrieveLastAccessTime(const IStorageItemPtr& item)
{
    if (!item->IsOfType(StorageItemTypes::File))
        return;
    try {
        const QDateTime accessed = QFileInfo(item->Path()).fileTime(QFileDevice::FileAccessTime);
        if (accessed.isValid())
            _dateAccessed = accessed.toUTC();
    } catch (...) {
        // The access time is optional; leave it unset.
    }
}

StorageFileAddable::StorageFileAddable(const StorageFilePtr& file, const QString& destination,
                                       StorageFolderPtr sourceFolder, std::optional<QString> relativePath)
    : StorageItemAddable(file, destination, sourceFolder, std::move(relativePath))
{
    // The base class was given a copy of sourceFolder, so the test still sees the caller's value.
    // _file stays null for files found in a walk, which sends GetStorageFile to the lookup by
    // path.
    if (!sourceFolder)
        _file = file;
}

StorageFilePtr StorageFileAddable::GetStorageFile() const
{
    if (_file)
        return _file;
    // The path is relative to the added folder, such as "2020\a.jpg", and does not include the
    // destination.
    return SourceFolder()->GetFile(JoinArchivePath({RelativePath().value_or(QString()), FileNamePart(Name())}));
}

IRandomAccessStreamPtr StorageFileAddable::GetInputStream()
{
    try {
        StorageFilePtr file = GetStorageFile();
        return file->Open(FileAccessMode::Read);
    } catch (...) {
        // The failure is logged here because the caller gets only a null stream, without the
        // reason.
        qCWarning(lcAdd).noquote() << "cannot open" << Path() << ":" << platform::MessageOf(std::current_exception());
        return nullptr;
    }
}

void EnumFolderSync(const StorageFolderPtr& folder, const EnumFunctor& functor, const QString& relativePath,
                    QStringList* leftOut)
{
    QStringList hidden;
    const QList<IStorageItemPtr> items = folder->GetItems(hidden);
    if (leftOut) {
        QString prefix = relativePath;
        // Relative paths are joined with "\" but left-out paths are reported with "/": a hidden
        // "x" under "a\b" becomes "a/b/x".
        prefix.replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const QString& name : hidden)
            leftOut->append(prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name);
    }
    for (const IStorageItemPtr& item : items) {
        // Called before the descent, so a folder reaches the functor ahead of its contents. An
        // exception here leaves all levels of the recursion at once.
        functor(item, relativePath);
        if (item->IsOfType(StorageItemTypes::Folder)) {
            auto sub = std::static_pointer_cast<StorageFolder>(item);
            EnumFolderSync(sub, functor, JoinArchivePath({relativePath, sub->Name()}), leftOut);
        }
    }
}

void SetAddWalkObserverForTesting(std::function<void(const IStorageItemPtr&)> observer)
{
    std::lock_guard g(walkObserverLock);
    walkObserver = std::move(observer);
}

QCoro::Task<std::vector<vestrel::IArchiveAddablePtr>> BuildCollectionToAddAsync(QList<IStorageItemPtr> items,
                                                                                 QString destinationPath,
                                                                                 std::shared_ptr<QStringList> leftOut)
{
    // Named task: g++ 12 mishandles temporaries with destructors inside co_await.
    auto walk = platform::threading::ThreadPool::RunAsync([items = std::move(items),
                                                          destinationPath = std::move(destinationPath), leftOut] {
        std::vector<vestrel::IArchiveAddablePtr> add;
        QStringList missed;
        for (const IStorageItemPtr& item : items) {
            if (!item)
                continue;
            if (item->IsOfType(StorageItemTypes::File)) {
                add.push_back(std::make_shared<StorageFileAddable>(std::static_pointer_cast<StorageFile>(item),
                                                                   destinationPath, nullptr, std::nullopt));
            } else if (item->IsOfType(StorageItemTypes::Folder)) {
                auto folder = std::static_pointer_cast<StorageFolder>(item);
                add.push_back(std::make_shared<StorageFolderAddable>(folder, destinationPath, nullptr, std::nullopt));
                // Registered for the cancel request while the walk runs; released at its end.
                BaseOperationDelegate cancelable(nullptr);
                // Marks where this folder's left-out entries begin. If earlier folders left 2, the
                // loop below starts at index 2, so their paths do not get this folder's name as
                // well.
                const qsizetype missedBefore = missed.size();
                EnumFolderSync(
                    folder,
                    [&](const IStorageItemPtr& found, const QString& relativePath) {
                        ObserveWalk(found);
                        // Asked for each item found, so a cancel takes effect at the next item;
                        // the exception also discards the addables gathered so far.
                        if (cancelable.GetOperationContinueResult() == vestrel::DelegateResult::DelegateResultCancel)
                            throw platform::OperationCanceledException();
                        if (found->IsOfType(StorageItemTypes::File))
                            add.push_back(std::make_shared<StorageFileAddable>(
                                std::static_pointer_cast<StorageFile>(found), destinationPath, folder, relativePath));
                        else if (found->IsOfType(StorageItemTypes::Folder))
                            add.push_back(std::make_shared<StorageFolderAddable>(found, destinationPath, folder,
                                                                                 relativePath));
                    },
                    QString(), leftOut ? &missed : nullptr);
                for (qsizetype i = missedBefore; i < missed.size(); ++i)
                    missed[i].prepend(folder->Name() + QLatin1Char('/'));
            }
        }
        // Assigned only after the whole walk has succeeded, so a cancelled or failed walk leaves
        // the caller's list as it was.
        if (leftOut)
            *leftOut = std::move(missed);
        return add;
    });
    co_return co_await std::move(walk);
}

} // namespace archive_ops
