/*
 * Keeps each tile's notification queue in a JSON file and builds the template documents that
 * callers fill in. The manager picks the file and hands out an updater for it. The updater holds
 * only the path: each call loads the state from disk under a shared lock, and a change writes the
 * whole state back. Expired entries are filtered while loading, so both readers and writers see a
 * queue without them.
 */
#include "platform/notifications/TileUpdateManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace platform::notifications {

using data::xml::XmlDocument;

namespace {
// One lock for every updater object of the same file.
std::mutex& FileMutex()
{
    // A single mutex serves the updaters of all files, so two objects made for the same tile
    // cannot interleave a load with a save; different tiles wait for each other too.
    static std::mutex m;
    return m;
}

QString QueueFile(const QString& name)
{
    const QString dir = storage::ApplicationData::Current()->FolderPaths().settings;
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}
} // namespace

TileUpdater::TileUpdater(QString filePath) : _filePath(std::move(filePath)) {}

// The caller holds FileMutex. A missing file gives the default state: queue off and empty.
TileUpdater::State TileUpdater::LoadLocked() const
{
    State state;
    QFile file(_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    state.queueEnabled = root.value(QLatin1String("queueEnabled")).toBool();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QJsonValue& v : root.value(QLatin1String("notifications")).toArray()) {
        const QJsonObject o = v.toObject();
        QueuedTileNotification n;
        n.Tag = o.value(QLatin1String("tag")).toString();
        n.Content = o.value(QLatin1String("content")).toString();
        n.Received = QDateTime::fromString(o.value(QLatin1String("received")).toString(), Qt::ISODateWithMs);
        const QString expires = o.value(QLatin1String("expires")).toString();
        if (!expires.isEmpty())
            n.ExpirationTime = QDateTime::fromString(expires, Qt::ISODateWithMs);
        // An expiry equal to the current time already counts as expired. An expiry text that does
        // not parse gives an invalid date and the entry stays. Skipped entries leave the file only
        // with the next save.
        if (n.Content.isEmpty() || (n.ExpirationTime && n.ExpirationTime->isValid() && *n.ExpirationTime <= now))
            continue;
        state.queue.append(n);
    }
    return state;
}

void TileUpdater::SaveLocked(const State& state) const
{
    QJsonArray array;
    for (const auto& n : state.queue) {
        QJsonObject o{{"tag", n.Tag}, {"content", n.Content}, {"received", n.Received.toString(Qt::ISODateWithMs)}};
        // Written in UTC so that the text carries its zone and reads back as the same instant
        // after a change of time zone. An entry without expiry gets no key, which loading reads as
        // none.
        if (n.ExpirationTime)
            o.insert(QLatin1String("expires"), n.ExpirationTime->toUTC().toString(Qt::ISODateWithMs));
        array.append(o);
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{"queueEnabled", state.queueEnabled}, {"notifications", array}}).toJson(QJsonDocument::Indented);
    QSaveFile file(_filePath);
    // The old file is replaced only by a successful commit, so the queue survives a failed write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(hresult::IoDevice, QStringLiteral("Cannot write %1: %2").arg(_filePath, file.errorString()));
}

void TileUpdater::EnableNotificationQueue(bool enable)
{
    std::lock_guard lock(FileMutex());
    State state = LoadLocked();
    // Queued entries stay when the queue is turned off; the next Update then replaces them all.
    state.queueEnabled = enable;
    SaveLocked(state);
}

bool TileUpdater::IsNotificationQueueEnabled() const
{
    std::lock_guard lock(FileMutex());
    return LoadLocked().queueEnabled;
}

void TileUpdater::Update(const TileNotification& notification)
{
    const QString content = notification.Content().GetXml();
    // Checked before the lock and the load, so a refused notification touches no file.
    if (!notification.Content().DocumentElement())
        throw ArgumentException(QStringLiteral("A tile notification needs content."));
    std::lock_guard lock(FileMutex());
    State state = LoadLocked();
    QueuedTileNotification n{notification.Tag(), content, QDateTime::currentDateTimeUtc(), notification.ExpirationTime()};
    if (!state.queueEnabled) {
        state.queue = {n};
    } else {
        // Untagged notifications never replace one another. A tagged one is removed and appended
        // again, so it becomes the newest.
        if (!n.Tag.isEmpty())
            state.queue.removeIf([&](const QueuedTileNotification& q) { return q.Tag == n.Tag; });
        state.queue.append(n);
        // With A to E queued, a new F makes six and A leaves; if F shares the tag of C, C is
        // already gone and nothing else leaves. A loop, because the loaded file may hold more than
        // five.
        while (state.queue.size() > MaximumQueueLength)
            state.queue.removeFirst();
    }
    SaveLocked(state);
}

void TileUpdater::Clear()
{
    std::lock_guard lock(FileMutex());
    State state = LoadLocked();
    // Only the entries go; the queue stays on or off as it was.
    state.queue.clear();
    SaveLocked(state);
}

QList<QueuedTileNotification> TileUpdater::Notifications() const
{
    std::lock_guard lock(FileMutex());
    return LoadLocked().queue;
}

TileUpdaterPtr TileUpdateManager::CreateTileUpdaterForApplication()
{
    // The path is fixed here, so an updater keeps its file for its whole life.
    return std::make_shared<TileUpdater>(QueueFile(QStringLiteral("tilequeue.json")));
}

TileUpdaterPtr TileUpdateManager::CreateTileUpdaterForSecondaryTile(const QString& tileId)
{
    // The id becomes part of a file name, and the pattern admits no path separator: "mail.1" gives
    // "tilequeue-mail.1.json".
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!valid.match(tileId).hasMatch())
        throw ArgumentException(QStringLiteral("\"%1\" is not a tile id.").arg(tileId));
    return std::make_shared<TileUpdater>(QueueFile(QStringLiteral("tilequeue-%1.json").arg(tileId)));
}

XmlDocument TileUpdateManager::GetTemplateContent(TileTemplateType type)
{
    struct Template {
        const char* name;
        const char* slot;
        int count;
    };
    // Each case sets the binding's name, the kind of its slots and their number; TileSquareText02
    // gives two text slots with the ids 1 and 2.
    Template t{};
    switch (type) {
    case TileTemplateType::TileSquareImage:
        t = {"TileSquareImage", "image", 1};
        break;
    case TileTemplateType::TileSquareText02:
        t = {"TileSquareText02", "text", 2};
        break;
    case TileTemplateType::TileSquareText04:
        t = {"TileSquareText04", "text", 1};
        break;
    case TileTemplateType::TileWideImage:
        t = {"TileWideImage", "image", 1};
        break;
    case TileTemplateType::TileWideText09:
        t = {"TileWideText09", "text", 2};
        break;
    default:
        throw ArgumentException(QStringLiteral("Tile template %1 is not available.").arg(int(type)));
    }
    XmlDocument doc;
    auto tile = doc.CreateElement(QStringLiteral("tile"));
    auto visual = doc.CreateElement(QStringLiteral("visual"));
    visual.SetAttribute(QStringLiteral("version"), QStringLiteral("2"));
    auto binding = doc.CreateElement(QStringLiteral("binding"));
    binding.SetAttribute(QStringLiteral("template"), QString::fromLatin1(t.name));
    for (int i = 1; i <= t.count; ++i) {
        auto slot = doc.CreateElement(QString::fromLatin1(t.slot));
        slot.SetAttribute(QStringLiteral("id"), QString::number(i));
        // Image slots get empty src and alt attributes for the caller to fill; text slots carry
        // only their id.
        if (QLatin1String(t.slot) == QLatin1String("image")) {
            slot.SetAttribute(QStringLiteral("src"), QString());
            slot.SetAttribute(QStringLiteral("alt"), QString());
        }
        binding.AppendChild(slot);
    }
    visual.AppendChild(binding);
    tile.AppendChild(visual);
    doc.AppendChild(tile);
    return doc;
}

} // namespace platform::notifications
