/*
 * Decides where the application's data lives and hands out its folders, settings and access lists
 * through one process-wide object. Current builds that object on first use; stores and lists are
 * created when first asked for and then shared by all callers. Folders are made private just
 * before they are used. Pending settings are flushed when the application ends and when a test
 * swaps the object out.
 */
#include "platform/appdata/ApplicationData.h"

#include "platform/appdata/SettingsStore.h"
#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

namespace {

const QString AppName = QStringLiteral("calvane");

// Guards the three globals below; it is released before any flush, so disk writes do not hold up
// Current.
std::mutex g_currentMutex;
std::shared_ptr<ApplicationData> g_current;
QString g_testRoot;
bool g_postRoutineAdded = false;

ApplicationData::Paths PathsFor(const QString& root)
{
    ApplicationData::Paths p;
    if (!root.isEmpty()) {
        // A relative root is resolved against the current directory and dot segments are removed:
        // "/tmp/a/../b" gives "/tmp/b/LocalState" and its siblings.
        const QString r = QDir::cleanPath(QDir(root).absolutePath());
        p.local = r + QStringLiteral("/LocalState");
        p.roaming = r + QStringLiteral("/RoamingState");
        p.settings = r + QStringLiteral("/Settings");
        p.temporary = r + QStringLiteral("/TempState");
        return p;
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + AppName;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' + AppName;
    p.local = data + QStringLiteral("/LocalState");
    p.roaming = data + QStringLiteral("/RoamingState");
    p.settings = data + QStringLiteral("/Settings");
    p.temporary = cache + QStringLiteral("/TempState");
    return p;
}

// Creates the folder (and its parents) and makes it private to the user: mode 0700, a real
// folder (not a link) owned by this user, so no one else can read or plant files in it.
void EnsurePrivateFolder(const QString& path)
{
    // mkpath also succeeds for an existing folder. It reports only true or false, so errno
    // supplies the cause, with EACCES standing in when errno is 0.
    if (!QDir().mkpath(path))
        ThrowErrno(errno ? errno : EACCES, path);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow a link at the path itself, so a link fails the S_ISDIR test below even
    // when it points to a folder.
    if (::lstat(native.constData(), &st) != 0)
        ThrowErrno(errno, path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw PlatformError(hresult::E_AccessDenied,
                            QStringLiteral("The application folder is not a private folder of this user: %1").arg(path));
    // Comes after the checks because chmod would follow a link. The mask includes the setuid,
    // setgid and sticky bits, so 02700 is reset to 0700 as well.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        ThrowErrno(errno, path);
}

void FlushCurrentAtExit()
{
    std::shared_ptr<ApplicationData> current;
    {
        std::lock_guard lock(g_currentMutex);
        // The copied pointer keeps the object alive during the flush even if g_current is swapped
        // meanwhile.
        current = g_current;
    }
    if (current)
        current->FlushSettings();
}

} // namespace

ApplicationData::ApplicationData(Paths paths) : _paths(std::move(paths)) {}

ApplicationData::~ApplicationData() = default; // the stores write what is pending as they go

std::shared_ptr<ApplicationData> ApplicationData::Current()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        // The test root wins over the environment variable; when both are empty, PathsFor uses the
        // standard locations.
        QString root = g_testRoot;
        if (root.isEmpty())
            root = qEnvironmentVariable("CALVANE_DATA_ROOT");
        g_current = std::make_shared<ApplicationData>(PathsFor(root));
        // The handler looks up g_current when it runs, so registering it once also serves objects
        // created after a reset.
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(FlushCurrentAtExit);
            // aboutToQuit comes as the event loop ends, the post routine when the application
            // object is destroyed, so settings changed in between are flushed too.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &FlushCurrentAtExit);
            g_postRoutineAdded = true;
        }
    }
    return g_current;
}

void ApplicationData::SetRootForTesting(const QString& root)
{
    std::shared_ptr<ApplicationData> old;
    {
        std::lock_guard lock(g_currentMutex);
        g_testRoot = root;
        // The old object keeps its own paths, so the flush below still writes to the old root. The
        // next Current builds an object for the new one.
        old.swap(g_current);
    }
    if (old)
        old->FlushSettings();
}

// Keeps the test root, so the next Current starts afresh on the same folders and reads back what
// was flushed here, much like a restart.
void ApplicationData::ResetForTesting()
{
    std::shared_ptr<ApplicationData> old;
    {
        std::lock_guard lock(g_currentMutex);
        old.swap(g_current);
    }
    if (old)
        old->FlushSettings();
}

StorageFolderPtr ApplicationData::LocalFolder()
{
    // Runs at each call, so a folder deleted or given another mode since the last call is put
    // right before it is handed out.
    EnsurePrivateFolder(_paths.local);
    return StorageFolder::FromKnownPath(_paths.local);
}

StorageFolderPtr ApplicationData::RoamingFolder()
{
    EnsurePrivateFolder(_paths.roaming);
    return StorageFolder::FromKnownPath(_paths.roaming);
}

StorageFolderPtr ApplicationData::TemporaryFolder()
{
    EnsurePrivateFolder(_paths.temporary);
    return StorageFolder::FromKnownPath(_paths.temporary);
}

std::shared_ptr<detail::SettingsStore> ApplicationData::Store(ApplicationDataLocality locality)
{
    std::lock_guard lock(_mutex);
    // A reference to the member, so the store created below stays cached. If preparing the folder
    // throws, the member stays null and the next call tries again.
    auto& store = locality == ApplicationDataLocality::Roaming ? _roaming : _local;
    if (!store) {
        EnsurePrivateFolder(_paths.settings);
        const QString file = _paths.settings +
                             (locality == ApplicationDataLocality::Roaming ? QStringLiteral("/roaming.json") : QStringLiteral("/local.json"));
        store = std::make_shared<detail::SettingsStore>(file, locality);
    }
    return store;
}

ApplicationDataContainerPtr ApplicationData::LocalSettings()
{
    auto store = Store(ApplicationDataLocality::Local);
    // Each call makes a new container, but over the same store, so callers see each other's
    // changes.
    return std::make_shared<ApplicationDataContainer>(store, store->Root());
}

ApplicationDataContainerPtr ApplicationData::RoamingSettings()
{
    auto store = Store(ApplicationDataLocality::Roaming);
    return std::make_shared<ApplicationDataContainer>(store, store->Root());
}

StorageItemAccessListPtr ApplicationData::AccessList(StorageItemAccessList::Kind kind)
{
    std::lock_guard lock(_mutex);
    const bool mru = kind == StorageItemAccessList::Kind::MostRecentlyUsed;
    auto& list = mru ? _mostRecentlyUsed : _futureAccess;
    // One object per kind is essential: the list's mutex and loaded records live in it, and two
    // objects on one file would overwrite each other's changes.
    if (!list) {
        EnsurePrivateFolder(_paths.settings);
        list = std::make_shared<StorageItemAccessList>(
            kind, _paths.settings + (mru ? QStringLiteral("/mostrecentlyused.json") : QStringLiteral("/futureaccess.json")));
    }
    return list;
}

// Flushes only stores that were already asked for. Access lists need no flush, as they write their
// file at each change.
void ApplicationData::FlushSettings()
{
    std::shared_ptr<detail::SettingsStore> local, roaming;
    {
        std::lock_guard lock(_mutex);
        local = _local;
        roaming = _roaming;
    }
    if (local)
        local->Flush();
    if (roaming)
        roaming->Flush();
}

} // namespace platform::storage
