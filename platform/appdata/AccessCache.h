#pragma once
// The application's lists of remembered files and folders (future-access and most-recently-used
// lists): a token names an item by its path, and the lists survive restarts. They are kept in the
// settings folder of the application data ("futureaccess.json", "mostrecentlyused.json"),
// rewritten whole (write aside, then rename) at every change.
#include "platform/storage/StorageFolder.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace platform::storage {

struct AccessListEntry {
    QString Token;
    QString Metadata;
};

class StorageItemAccessList : public std::enable_shared_from_this<StorageItemAccessList> {
public:
    enum class Kind { FutureAccess, MostRecentlyUsed };
    StorageItemAccessList(Kind kind, QString filePath);

    // Adds the item under a new token and answers it.
    QString Add(const IStorageItemPtr& item, const QString& metadata = {});
    // Puts the item under `token`, replacing what was there. In the most-recently-used list the
    // entry becomes the first and the oldest entries beyond MaximumItemsAllowed are dropped; the
    // future-access list refuses a new entry once it is full (E_Bounds).
    void AddOrReplace(const QString& token, const IStorageItemPtr& item, const QString& metadata = {});
    bool ContainsItem(const QString& token) const;
    // A token that is not in the list is no error.
    void Remove(const QString& token);
    void Clear();
    // Most recent first for the most-recently-used list; in the order of adding otherwise.
    QList<AccessListEntry> Entries() const;
    uint32_t MaximumItemsAllowed() const;
    // Whether the item is in the list (by path).
    bool CheckAccess(const IStorageItemPtr& item) const;

    // The item of a token: E_InvalidArg for an unknown token, FileNotFound when the item is gone,
    // and an error when it is not of the asked kind.
    QCoro::Task<StorageFilePtr> GetFileAsync(QString token);
    QCoro::Task<StorageFolderPtr> GetFolderAsync(QString token);
    QCoro::Task<IStorageItemPtr> GetItemAsync(QString token);
    IStorageItemPtr GetItem(const QString& token) const;

private:
    struct Record {
        QString token, path, metadata;
        bool folder = false;
    };
    void LoadLocked() const;
    void SaveLocked() const;
    QString PathOf(const QString& token) const;

    Kind _kind;
    QString _filePath;
    mutable std::mutex _mutex;
    mutable bool _loaded = false;
    mutable QList<Record> _records;
};

using StorageItemAccessListPtr = std::shared_ptr<StorageItemAccessList>;

class StorageApplicationPermissions {
public:
    // The lists of the current ApplicationData (its settings folder).
    static StorageItemAccessListPtr FutureAccessList();
    static StorageItemAccessListPtr MostRecentlyUsedList();
};

} // namespace platform::storage
