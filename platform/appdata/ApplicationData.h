#pragma once
// The application's own data: local, roaming and temporary folders and the local and roaming
// settings. Everything lives under one root: by default the XDG data folder of "calvane"
// (folders "LocalState", "RoamingState", "Settings") and its XDG cache folder ("TempState");
// CALVANE_DATA_ROOT, or SetRootForTesting, puts all four under another folder.
// The temporary folder is private to the user (mode 0700).
#include "platform/appdata/AccessCache.h"
#include "platform/appdata/ApplicationDataContainer.h"
#include "platform/storage/StorageFolder.h"

#include <QString>
#include <memory>
#include <mutex>

namespace platform::storage {

class ApplicationData {
public:
    struct Paths {
        QString local, roaming, temporary, settings;
    };
    explicit ApplicationData(Paths paths);
    ~ApplicationData();
    ApplicationData(const ApplicationData&) = delete;
    ApplicationData& operator=(const ApplicationData&) = delete;

    static std::shared_ptr<ApplicationData> Current();
    // Puts the application's data under `root` (empty: back to the default) and drops the
    // current object after writing its settings; the next Current() starts afresh there.
    static void SetRootForTesting(const QString& root);
    // Writes the settings and drops the current object, as at the end of a run.
    static void ResetForTesting();

    StorageFolderPtr LocalFolder();
    StorageFolderPtr RoamingFolder();
    StorageFolderPtr TemporaryFolder();
    ApplicationDataContainerPtr LocalSettings();
    ApplicationDataContainerPtr RoamingSettings();

    // Writes pending settings changes now (they are otherwise written shortly after a change,
    // and always when the object goes or the application quits).
    void FlushSettings();

    const Paths& FolderPaths() const { return _paths; }
    // The remembered-items lists kept with these settings (StorageApplicationPermissions).
    StorageItemAccessListPtr AccessList(StorageItemAccessList::Kind kind);

private:
    std::shared_ptr<detail::SettingsStore> Store(ApplicationDataLocality locality);

    Paths _paths;
    std::mutex _mutex;
    std::shared_ptr<detail::SettingsStore> _local;
    std::shared_ptr<detail::SettingsStore> _roaming;
    StorageItemAccessListPtr _futureAccess;
    StorageItemAccessListPtr _mostRecentlyUsed;
};

} // namespace platform::storage
