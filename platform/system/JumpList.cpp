/*
 * Loads and saves the application's jump list as JSON and mirrors its file entries into the
 * desktop's shared recently-used XML list. Loading reads the JSON on a pool thread into a plain
 * snapshot and builds fresh items from it. Saving goes the other way: it copies the items into a
 * snapshot, then a pool thread merges the file entries into the shared list and after that
 * replaces the JSON. The shared list is edited as a document tree, so entries of other
 * applications survive. The backing path and the supported flag are process-wide and read under
 * one mutex.
 */
#include "platform/system/JumpList.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "platform/threading/ThreadPool.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <map>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <set>

namespace platform::system {

namespace {

// Guards the two settings below, which tests may change while other threads read them.
QMutex g_mutex;
QString g_backingFile;
bool g_supported = true;

// The platform type is provided by this layer (supported or not, the calls exist).
const bool g_registered = [] {
    // Runs while the globals of this source are initialised, so the types are registered without
    // anyone calling into the jump list first.
    platform::security::ApiInformation::RegisterType(QStringLiteral("Windows.UI.StartScreen.JumpList"));
    platform::security::ApiInformation::RegisterType(QStringLiteral("Windows.UI.StartScreen.JumpListItem"));
    return true;
}();

QString DataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

QString BackingFile()
{
    QMutexLocker lock(&g_mutex);
    if (!g_backingFile.isEmpty())
        return g_backingFile;
    return DataHome() + QStringLiteral("/calvane/jumplist.json");
}

bool Supported()
{
    QMutexLocker lock(&g_mutex);
    return g_supported;
}

// Both LoadCurrentAsync and SaveAsync call this inside the coroutine, so the exception reaches
// whoever awaits the task rather than the plain call.
void ThrowIfUnsupported()
{
    if (!Supported())
        throw NotImplementedException(QStringLiteral("Jump lists are not supported on this desktop."));
}

// Plain values only: the pool thread works on this copy and touches no JumpListItem that the
// caller may be changing meanwhile.
struct Snapshot {
    JumpListSystemGroupKind kind = JumpListSystemGroupKind::Recent;
    struct Item {
        JumpListItemKind kind;
        QString arguments, displayName, description, groupName;
        QUrl logo;
    };
    std::vector<Item> items;
};

Snapshot ReadFile(const QString& path)
{
    Snapshot snapshot;
    QFile file(path);
    if (!file.exists())
        return snapshot; // nothing saved yet: the empty list
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot read the jump list: %1").arg(path));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Damage is an error and not an empty list, so the caller can tell it from a list that was
    // never saved.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw PlatformError(hresult::E_Fail, QStringLiteral("The jump list file is damaged: %1").arg(path));
    const QJsonObject root = doc.object();
    // A missing or non-numeric value counts as 2 (Recent). The clamp turns 7 into 2 and -1 into 0,
    // so the cast yields a declared enumerator.
    snapshot.kind = static_cast<JumpListSystemGroupKind>(std::clamp(root.value(QStringLiteral("systemGroupKind")).toInt(2), 0, 2));
    for (const QJsonValue& v : root.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        Snapshot::Item item;
        // Anything but 1, a missing kind included, is read as an ordinary entry.
        item.kind = o.value(QStringLiteral("kind")).toInt() == 1 ? JumpListItemKind::Separator : JumpListItemKind::Arguments;
        item.arguments = o.value(QStringLiteral("arguments")).toString();
        item.displayName = o.value(QStringLiteral("displayName")).toString();
        item.description = o.value(QStringLiteral("description")).toString();
        item.groupName = o.value(QStringLiteral("groupName")).toString();
        item.logo = QUrl(o.value(QStringLiteral("logo")).toString());
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

// The keys and the numeric enum values written here are the ones ReadFile looks up; change both
// together or saved lists lose data.
void WriteFile(const QString& path, const Snapshot& snapshot)
{
    QJsonArray items;
    for (const auto& item : snapshot.items) {
        QJsonObject o;
        o.insert(QStringLiteral("kind"), static_cast<int>(item.kind));
        o.insert(QStringLiteral("arguments"), item.arguments);
        o.insert(QStringLiteral("displayName"), item.displayName);
        o.insert(QStringLiteral("description"), item.description);
        o.insert(QStringLiteral("groupName"), item.groupName);
        o.insert(QStringLiteral("logo"), item.logo.toString());
        items.push_back(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("systemGroupKind"), static_cast<int>(snapshot.kind));
    root.insert(QStringLiteral("items"), items);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The commit is reached only after a successful write. On any earlier failure the file from
    // the last save stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot write the jump list: %1").arg(path));
}

// ---- the desktop's recently-used list (XBEL with the freedesktop.org bookmark metadata) ----

const QString kBookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString kMetadataOwner = QStringLiteral("http://freedesktop.org");

// A recent file of the list: its address and the times it is stamped with.
struct RecentFile {
    // The encoded file URL. It identifies the file, both for dropping duplicates and for finding
    // its bookmark in the shared list.
    QString href;
    QString path;
    QString title;
    // UTC time as text, ready to be used as an attribute value.
    QString stamp;
};

// The entries of the list that name a file, most recent first, each file once.
std::vector<RecentFile> RecentFilesOf(const Snapshot& snapshot)
{
    std::vector<RecentFile> files;
    std::set<QString> seen;
    // The newest gets the current time and each later one a millisecond less, so desktops that
    // order by time show them in the list's order.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto& item : snapshot.items) {
        // Separators and tasks drop out here: only a Description starting with "/" names a file.
        if (item.kind != JumpListItemKind::Arguments || !item.description.startsWith(QLatin1Char('/')))
            continue;
        // Cleaned before the duplicate check, so "/a//b/../c.zip" and "/a/c.zip" count as one
        // file. Symbolic links are not resolved.
        const QString path = QDir::cleanPath(item.description);
        const QString href = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
        // The first occurrence wins and keeps its title and its newer time.
        if (!seen.insert(href).second)
            continue;
        // The size is taken before the push: the first file gets `now`, the third `now` less 2 ms.
        // Skipped items use up no step.
        const QDateTime when = now.addMSecs(-static_cast<qint64>(files.size()));
        // The milliseconds are padded to microseconds with a literal "000": .123 becomes .123000Z.
        files.push_back({href, path, item.displayName, when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'000Z'"))});
    }
    return files;
}

// Looks at direct children only and compares the whole tag name, prefix included. Gives a null
// element when there is none.
QDomElement ChildNamed(const QDomElement& parent, const QString& name)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName() == name)
            return e;
    return {};
}

// QDomElement is a handle to a shared node, so changes made through the by-value `parent` land in
// the document.
QDomElement EnsureChild(QDomDocument& doc, QDomElement parent, const QString& name)
{
    QDomElement e = ChildNamed(parent, name);
    if (e.isNull())
        e = parent.appendChild(doc.createElement(name)).toElement();
    return e;
}

// The bookmark's freedesktop.org metadata block, made when `create` is set.
QDomElement MetadataOf(QDomDocument& doc, QDomElement bookmark, bool create)
{
    QDomElement info = ChildNamed(bookmark, QStringLiteral("info"));
    if (info.isNull()) {
        // Without `create` nothing is added at any level, so a mere lookup leaves other
        // applications' bookmarks unchanged.
        if (!create)
            return {};
        info = bookmark.appendChild(doc.createElement(QStringLiteral("info"))).toElement();
    }
    // A bookmark may carry metadata blocks of several owners; the others are passed over, not
    // reused.
    for (QDomElement m = info.firstChildElement(QStringLiteral("metadata")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("metadata")))
        if (m.attribute(QStringLiteral("owner")) == kMetadataOwner)
            return m;
    if (!create)
        return {};
    QDomElement m = info.appendChild(doc.createElement(QStringLiteral("metadata"))).toElement();
    m.setAttribute(QStringLiteral("owner"), kMetadataOwner);
    return m;
}

// This application's registration in a bookmark, or null.
QDomElement OurApplication(QDomDocument& doc, QDomElement bookmark)
{
    // Each missing level turns into a null element and ends in a null result, so bookmarks without
    // metadata need no special case in the callers.
    const QDomElement metadata = MetadataOf(doc, bookmark, false);
    const QDomElement apps = metadata.isNull() ? QDomElement() : ChildNamed(metadata, QStringLiteral("bookmark:applications"));
    for (QDomElement a = apps.isNull() ? QDomElement() : apps.firstChildElement(QStringLiteral("bookmark:application"));
         !a.isNull(); a = a.nextSiblingElement(QStringLiteral("bookmark:application")))
        if (a.attribute(QStringLiteral("name")) == JumpList::ApplicationName())
            return a;
    return {};
}

QDomDocument ReadRecentlyUsed(const QString& path)
{
    QDomDocument doc;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot read the recently-used list: %1").arg(path));
        const auto parsed = doc.setContent(file.readAll());
        if (!parsed || doc.documentElement().tagName() != QStringLiteral("xbel"))
            // Other applications' entries are in it: it is left alone rather than overwritten.
            throw PlatformError(hresult::E_Fail, QStringLiteral("The recently-used list is damaged: %1").arg(path));
        return doc;
    }
    // No list exists yet: start an empty document with the same root element that is demanded of
    // an existing file.
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("xbel"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    return doc;
}

// Registers exactly `files` as this application's recent files in the desktop's list: other
// applications' entries stay as they are; a bookmark that only this application held and that
// left the list goes.
void WriteRecentlyUsed(const std::vector<RecentFile>& files)
{
    // The whole list is read, changed in memory and written back at the end, so a failure on the
    // way leaves the file as it was.
    const QString path = JumpList::RecentlyUsedFile();
    QDomDocument doc = ReadRecentlyUsed(path);
    QDomElement root = doc.documentElement();
    // The elements below are created with the "bookmark:" and "mime:" prefixes as part of their
    // plain names. These declarations make the prefixes valid for readers that process namespaces.
    root.setAttribute(QStringLiteral("xmlns:bookmark"), kBookmarkNs);
    root.setAttribute(QStringLiteral("xmlns:mime"), kMimeNs);

    // Files still to be placed, by address. The pointers lead into `files`, which must not change
    // while the map is in use.
    std::map<QString, const RecentFile*> wanted;
    for (const auto& f : files)
        wanted.emplace(f.href, &f);

    // Bookmarks already there: refresh ours, drop ours that left the list.
    std::vector<QDomElement> emptied;
    // Bookmarks to be removed are only collected here: taking one out during the walk would cut it
    // off from its next sibling and end the loop early.
    for (QDomElement b = root.firstChildElement(QStringLiteral("bookmark")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("bookmark"))) {
        const QString href = b.attribute(QStringLiteral("href"));
        const auto it = wanted.find(href);
        QDomElement app = OurApplication(doc, b);
        if (it == wanted.end()) {
            if (app.isNull())
                continue;
            // The parent has to be fetched first, since a removed element no longer has one.
            QDomNode apps = app.parentNode();
            apps.removeChild(app);
            // If another application is still registered, the bookmark stays and only our
            // registration is gone.
            if (apps.firstChildElement().isNull())
                emptied.push_back(b);
            continue;
        }
        const RecentFile& f = *it->second;
        // Marks the file as placed; what remains in the map afterwards is new. A second bookmark
        // with the same address then counts as one that left the list. `f` stays valid because it
        // refers to `files`, not to the map entry.
        wanted.erase(it);
        // "added" is left alone, so the bookmark keeps the time it first entered the list.
        b.setAttribute(QStringLiteral("modified"), f.stamp);
        b.setAttribute(QStringLiteral("visited"), f.stamp);
        // Another application already listed this file: our registration joins the existing ones.
        // When we are registered already, the stored count stays as it is.
        if (app.isNull()) {
            QDomElement metadata = MetadataOf(doc, b, true);
            QDomElement apps = EnsureChild(doc, metadata, QStringLiteral("bookmark:applications"));
            app = apps.appendChild(doc.createElement(QStringLiteral("bookmark:application"))).toElement();
            app.setAttribute(QStringLiteral("name"), JumpList::ApplicationName());
            app.setAttribute(QStringLiteral("count"), QStringLiteral("1"));
        }
        app.setAttribute(QStringLiteral("exec"), JumpList::ApplicationExec());
        app.setAttribute(QStringLiteral("modified"), f.stamp);
    }
    // A bookmark no application holds any more is no recent file of anyone.
    for (QDomElement& b : emptied)
        root.removeChild(b);

    // New files, in the list's order.
    const QMimeDatabase mimes;
    // Walks `files` and not `wanted`, because the map is sorted by address and would lose the
    // list's order.
    for (const auto& f : files) {
        if (!wanted.count(f.href))
            continue;
        QDomElement b = root.appendChild(doc.createElement(QStringLiteral("bookmark"))).toElement();
        b.setAttribute(QStringLiteral("href"), f.href);
        b.setAttribute(QStringLiteral("added"), f.stamp);
        b.setAttribute(QStringLiteral("modified"), f.stamp);
        b.setAttribute(QStringLiteral("visited"), f.stamp);
        if (!f.title.isEmpty())
            b.appendChild(doc.createElement(QStringLiteral("title"))).appendChild(doc.createTextNode(f.title));
        QDomElement metadata = MetadataOf(doc, b, true);
        QDomElement mime = metadata.appendChild(doc.createElement(QStringLiteral("mime:mime-type"))).toElement();
        // Judged by the name alone, so the file is not opened and may be missing by now.
        mime.setAttribute(QStringLiteral("type"), mimes.mimeTypeForFile(f.path, QMimeDatabase::MatchExtension).name());
        QDomElement apps = metadata.appendChild(doc.createElement(QStringLiteral("bookmark:applications"))).toElement();
        QDomElement app = apps.appendChild(doc.createElement(QStringLiteral("bookmark:application"))).toElement();
        app.setAttribute(QStringLiteral("name"), JumpList::ApplicationName());
        app.setAttribute(QStringLiteral("exec"), JumpList::ApplicationExec());
        app.setAttribute(QStringLiteral("modified"), f.stamp);
        app.setAttribute(QStringLiteral("count"), QStringLiteral("1"));
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    // Asked before the commit, which creates the file; afterwards the answer would be true in
    // either case.
    const bool existed = QFile::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(doc.toByteArray(2)) < 0)
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot write the recently-used list: %1").arg(path));
    // Which files a user opened is nobody else's business.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot write the recently-used list: %1").arg(path));
}

} // namespace

// The Description stays empty, so the entry counts as a task until the caller sets an absolute
// path there.
JumpListItemPtr JumpListItem::CreateWithArguments(const QString& arguments, const QString& displayName)
{
    auto item = std::make_shared<JumpListItem>();
    item->_arguments = arguments;
    item->_displayName = displayName;
    return item;
}

JumpListItemPtr JumpListItem::CreateSeparator()
{
    auto item = std::make_shared<JumpListItem>();
    item->_kind = JumpListItemKind::Separator;
    return item;
}

bool JumpList::IsSupported()
{
    return Supported();
}

// Affects calls made from now on; a load or save already under way has its own copy of the path.
void JumpList::SetBackingFileForTesting(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_backingFile = path;
}

void JumpList::SetSupportedForTesting(bool supported)
{
    QMutexLocker lock(&g_mutex);
    g_supported = supported;
}

QString JumpList::RecentlyUsedFile() { return DataHome() + QStringLiteral("/recently-used.xbel"); }
// OurApplication finds our registrations by this name. With another name, those written earlier
// would be taken for a different application's and stay behind.
QString JumpList::ApplicationName() { return QStringLiteral("Calvane"); }
// The single quotes are part of the value stored in the "exec" attribute.
QString JumpList::ApplicationExec() { return QStringLiteral("'calvane %u'"); }

QCoro::Task<JumpListPtr> JumpList::LoadCurrentAsync()
{
    ThrowIfUnsupported();
    const QString path = BackingFile();
    auto read = threading::ThreadPool::RunAsync([path] { return ReadFile(path); });
    const Snapshot snapshot = co_await std::move(read);
    // Each load builds a separate list; changes to it reach the disk only through its own
    // SaveAsync.
    auto list = std::make_shared<JumpList>();
    list->_systemGroupKind = snapshot.kind;
    for (const auto& s : snapshot.items) {
        auto item = std::make_shared<JumpListItem>();
        item->_kind = s.kind;
        item->_arguments = s.arguments;
        item->_displayName = s.displayName;
        item->_description = s.description;
        item->_groupName = s.groupName;
        item->_logo = s.logo;
        list->_items.push_back(std::move(item));
    }
    co_return list;
}

QCoro::Task<void> JumpList::SaveAsync()
{
    ThrowIfUnsupported();
    const QString path = BackingFile();
    // Filled before the first suspension, so items changed while the save is running do not affect
    // it.
    Snapshot snapshot;
    snapshot.kind = _systemGroupKind;
    for (const auto& item : _items) {
        if (!item)
            continue;
        // The order must follow the fields of Snapshot::Item. Four of them in a row are strings,
        // so a swap would still compile and mix up the saved texts.
        snapshot.items.push_back(
            {item->_kind, item->_arguments, item->_displayName, item->_description, item->_groupName, item->_logo});
    }
    // The desktop's list first: when it cannot be written the saved list stays as it was.
    auto write = threading::ThreadPool::RunAsync([path, snapshot] {
        WriteRecentlyUsed(RecentFilesOf(snapshot));
        WriteFile(path, snapshot);
    });
    co_await std::move(write);
}

} // namespace platform::system
