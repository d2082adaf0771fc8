/*
 * Holds token-to-path records in memory and mirrors them to one JSON file. Each operation on the
 * records takes _mutex and calls LoadLocked, which reads the file only the first time. A change is
 * made in memory, written out whole by SaveLocked, and undone in memory if the write throws.
 * Opening a remembered item resolves its token through PathOf under the lock and touches the item
 * itself after the lock is released.
 */
#include "platform/appdata/AccessCache.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

namespace platform::storage {

namespace {
constexpr uint32_t MostRecentlyUsedCapacity = 25;
constexpr uint32_t FutureAccessCapacity = 1000;
} // namespace

StorageItemAccessList::StorageItemAccessList(Kind kind, QString filePath) : _kind(kind), _filePath(std::move(filePath)) {}

uint32_t StorageItemAccessList::MaximumItemsAllowed() const
{
    return _kind == Kind::MostRecentlyUsed ? MostRecentlyUsedCapacity : FutureAccessCapacity;
}

// The caller must hold _mutex, as the fields filled here are shared by all operations.
void StorageItemAccessList::LoadLocked() const
{
    if (_loaded)
        return;
    // Set before the read, so a missing or unreadable file is tried once and then counts as an
    // empty list.
    _loaded = true;
    QFile file(_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray()) {
        qWarning("access list: %s is unreadable; starting empty", qPrintable(_filePath));
        return;
    }
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        Record r{o.value("token").toString(), o.value("path").toString(), o.value("metadata").toString(),
                 o.value("kind").toString() == QLatin1String("folder")};
        // Missing or non-string fields read as empty strings, so elements that are not objects are
        // dropped here too. Empty metadata is accepted.
        if (!r.token.isEmpty() && !r.path.isEmpty())
            _records.append(r);
    }
}

// The caller must hold _mutex. On failure this throws and the previous file stays in place,
// because QSaveFile writes to a temporary file until commit.
void StorageItemAccessList::SaveLocked() const
{
    QJsonArray array;
    for (const Record& r : _records)
        array.append(QJsonObject{{"token", r.token},
                                 {"path", r.path},
                                 {"metadata", r.metadata},
                                 {"kind", r.folder ? QStringLiteral("folder") : QStringLiteral("file")}});
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot write %1: %2").arg(_filePath, file.errorString()));
    // Done before the content is written, so the file that commit renames into place is already
    // limited to its owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // A short write shows in the byte count; commit also reports errors met while flushing or
    // renaming.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(hresult::IoDevice, QStringLiteral("Cannot write %1: %2").arg(_filePath, file.errorString()));
}

QString StorageItemAccessList::Add(const IStorageItemPtr& item, const QString& metadata)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    AddOrReplace(token, item, metadata);
    return token;
}

void StorageItemAccessList::AddOrReplace(const QString& token, const IStorageItemPtr& item, const QString& metadata)
{
    // Arguments are checked before the lock and the load, so a bad call changes nothing.
    if (token.isEmpty())
        throw ArgumentException(QStringLiteral("An access list token cannot be empty."));
    if (!item)
        throw ArgumentNullException(QStringLiteral("item"));
    std::lock_guard lock(_mutex);
    LoadLocked();
    // QList is implicitly shared: this snapshot copies no records until _records is changed.
    const QList<Record> before = _records;
    Record r{token, item->Path(), metadata, item->IsOfType(StorageItemTypes::Folder)};
    qsizetype at = -1;
    for (qsizetype i = 0; i < _records.size(); ++i)
        if (_records[i].token == token)
            at = i;
    // Removing before prepending moves a known token to the front. With 25 entries, a replaced
    // token goes to 24 and back to 25, so nothing is dropped; a new one makes 26 and the last is
    // removed.
    if (_kind == Kind::MostRecentlyUsed) {
        if (at >= 0)
            _records.removeAt(at);
        _records.prepend(r);
        while (static_cast<uint32_t>(_records.size()) > MostRecentlyUsedCapacity)
            _records.removeLast();
    } else if (at >= 0) {
        // Replacing in place keeps the entry's position and also works on a full list, since the
        // count does not grow.
        _records[at] = r;
    } else {
        // The 1001st entry is refused before _records is touched, so this throw needs no rollback.
        if (static_cast<uint32_t>(_records.size()) >= FutureAccessCapacity)
            throw PlatformError(hresult::E_Bounds, QStringLiteral("The future-access list is full."));
        _records.append(r);
    }
    try {
        SaveLocked();
    } catch (...) {
        _records = before; // the list in memory stays what is on disk
        throw;
    }
}

bool StorageItemAccessList::ContainsItem(const QString& token) const
{
    std::lock_guard lock(_mutex);
    LoadLocked();
    for (const Record& r : _records)
        if (r.token == token)
            return true;
    return false;
}

void StorageItemAccessList::Remove(const QString& token)
{
    std::lock_guard lock(_mutex);
    LoadLocked();
    const QList<Record> before = _records;
    // An unknown token leaves the file unwritten.
    if (_records.removeIf([&](const Record& r) { return r.token == token; }) == 0)
        return;
    try {
        SaveLocked();
    } catch (...) {
        _records = before;
        throw;
    }
}

void StorageItemAccessList::Clear()
{
    std::lock_guard lock(_mutex);
    LoadLocked();
    const QList<Record> before = _records;
    _records.clear();
    try {
        SaveLocked();
    } catch (...) {
        _records = before;
        throw;
    }
}

// The result is a copy, so callers can walk it without the lock while the list changes.
QList<AccessListEntry> StorageItemAccessList::Entries() const
{
    std::lock_guard lock(_mutex);
    LoadLocked();
    QList<AccessListEntry> out;
    for (const Record& r : _records)
        out.append({r.token, r.metadata});
    return out;
}

bool StorageItemAccessList::CheckAccess(const IStorageItemPtr& item) const
{
    if (!item)
        return false;
    const QString path = item->Path();
    std::lock_guard lock(_mutex);
    LoadLocked();
    // Paths are compared as exact strings, so a remembered folder does not cover the files inside
    // it.
    for (const Record& r : _records)
        if (r.path == path)
            return true;
    return false;
}

// Returns the path by value, so the lock ends here and slow file access by the callers does not
// block the list.
QString StorageItemAccessList::PathOf(const QString& token) const
{
    std::lock_guard lock(_mutex);
    LoadLocked();
    for (const Record& r : _records)
        if (r.token == token)
            return r.path;
    throw ArgumentException(QStringLiteral("No item is remembered under the token \"%1\".").arg(token));
}

IStorageItemPtr StorageItemAccessList::GetItem(const QString& token) const
{
    const QString path = PathOf(token);
    // What is on disk now decides the kind, not the stored folder flag. A path that no longer
    // exists is no directory and takes the file branch.
    if (QFileInfo(path).isDir())
        return StorageFolder::GetFolderFromPath(path);
    return StorageFile::GetFileFromPath(path);
}

QCoro::Task<IStorageItemPtr> StorageItemAccessList::GetItemAsync(QString token)
{
    // The captured pointer keeps the list alive until the work is done; this requires the list to
    // be owned by a shared_ptr.
    auto self = shared_from_this();
    return threading::ThreadPool::RunAsync([self, token] { return self->GetItem(token); });
}

QCoro::Task<StorageFilePtr> StorageItemAccessList::GetFileAsync(QString token)
{
    auto self = shared_from_this();
    // The token is looked up inside the task, so a first load of the list file does not run in the
    // caller either.
    return threading::ThreadPool::RunAsync([self, token] { return StorageFile::GetFileFromPath(self->PathOf(token)); });
}

QCoro::Task<StorageFolderPtr> StorageItemAccessList::GetFolderAsync(QString token)
{
    auto self = shared_from_this();
    return threading::ThreadPool::RunAsync(
        [self, token] { return StorageFolder::GetFolderFromPath(self->PathOf(token)); });
}

StorageItemAccessListPtr StorageApplicationPermissions::FutureAccessList()
{
    return ApplicationData::Current()->AccessList(StorageItemAccessList::Kind::FutureAccess);
}

StorageItemAccessListPtr StorageApplicationPermissions::MostRecentlyUsedList()
{
    return ApplicationData::Current()->AccessList(StorageItemAccessList::Kind::MostRecentlyUsed);
}

} // namespace platform::storage
