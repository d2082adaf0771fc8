#include "platform/system/JumpList.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "platform/threading/ThreadPool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

namespace platform::system {

namespace {

QMutex g_mutex;
QString g_backingFile;

// The platform type is provided by this layer (supported or not, the calls exist).
const bool g_registered = [] {
    platform::security::ApiInformation::RegisterType(QStringLiteral("Windows.UI.StartScreen.JumpList"));
    platform::security::ApiInformation::RegisterType(QStringLiteral("Windows.UI.StartScreen.JumpListItem"));
    return true;
}();

QString BackingFile()
{
    QMutexLocker lock(&g_mutex);
    return g_backingFile;
}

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
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw PlatformError(hresult::E_Fail, QStringLiteral("The jump list file is damaged: %1").arg(path));
    const QJsonObject root = doc.object();
    snapshot.kind = static_cast<JumpListSystemGroupKind>(std::clamp(root.value(QStringLiteral("systemGroupKind")).toInt(2), 0, 2));
    for (const QJsonValue& v : root.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        Snapshot::Item item;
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("Cannot write the jump list: %1").arg(path));
}

} // namespace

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
    return !BackingFile().isEmpty();
}

void JumpList::SetBackingFileForTesting(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_backingFile = path;
}

QCoro::Task<JumpListPtr> JumpList::LoadCurrentAsync()
{
    const QString path = BackingFile();
    if (path.isEmpty())
        throw NotImplementedException(QStringLiteral("Jump lists are not supported on this desktop."));
    auto read = threading::ThreadPool::RunAsync([path] { return ReadFile(path); });
    const Snapshot snapshot = co_await std::move(read);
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
    const QString path = BackingFile();
    if (path.isEmpty())
        throw NotImplementedException(QStringLiteral("Jump lists are not supported on this desktop."));
    Snapshot snapshot;
    snapshot.kind = _systemGroupKind;
    for (const auto& item : _items) {
        if (!item)
            continue;
        snapshot.items.push_back(
            {item->_kind, item->_arguments, item->_displayName, item->_description, item->_groupName, item->_logo});
    }
    auto write = threading::ThreadPool::RunAsync([path, snapshot] { WriteFile(path, snapshot); });
    co_await std::move(write);
}

} // namespace platform::system
