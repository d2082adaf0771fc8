/*
 * Keeps secondary tiles as a JSON array in the settings folder. Each operation reads the whole
 * file, works on the list in memory and, if something changed, writes the whole file back. One
 * process-wide mutex spans the read and the write, so two operations cannot lose each other's
 * change. Nothing is cached between calls.
 */
#include "platform/notifications/SecondaryTile.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <mutex>

namespace platform::notifications {

namespace {
// Held by callers of LoadLocked and SaveLocked; neither takes it, since it is not recursive.
std::mutex g_mutex;

QString RecordsFile()
{
    const QString dir = storage::ApplicationData::Current()->FolderPaths().settings;
    QDir().mkpath(dir);
    return dir + QStringLiteral("/secondarytiles.json");
}

std::vector<SecondaryTile> LoadLocked()
{
    std::vector<SecondaryTile> tiles;
    QFile file(RecordsFile());
    // No file yet reads as no tiles.
    if (!file.open(QIODevice::ReadOnly))
        return tiles;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        SecondaryTile t(o.value("id").toString(), o.value("displayName").toString(), o.value("arguments").toString(),
                        QUrl(o.value("logo").toString()), TileSize(o.value("size").toInt()));
        // An entry that is no object, or has no id, yields an empty id and is dropped; the next
        // save leaves it out of the file.
        if (!t.TileId().isEmpty())
            tiles.push_back(t);
    }
    return tiles;
}

void SaveLocked(const std::vector<SecondaryTile>& tiles)
{
    QJsonArray array;
    for (const auto& t : tiles)
        array.append(QJsonObject{{"id", t.TileId()},
                                 {"displayName", t.DisplayName()},
                                 {"arguments", t.Arguments()},
                                 {"logo", t.Square150x150Logo().toString()},
                                 {"size", int(t.DesiredSize())}});
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const QString path = RecordsFile();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the real one only at commit, so a failed
    // write leaves the earlier records in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(hresult::IoDevice, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Deleting needs only the id, so `needArguments` is false there; creating and updating need both.
void Validate(const SecondaryTile& tile, bool needArguments)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!valid.match(tile.TileId()).hasMatch())
        throw ArgumentException(QStringLiteral("\"%1\" is not a tile id.").arg(tile.TileId()));
    if (needArguments && tile.Arguments().isEmpty())
        throw ArgumentException(QStringLiteral("A secondary tile needs arguments."));
}
} // namespace

SecondaryTile::SecondaryTile(QString tileId) : _tileId(std::move(tileId)) {}

SecondaryTile::SecondaryTile(QString tileId, QString displayName, QString arguments, QUrl square150x150Logo, TileSize desiredSize)
    : _tileId(std::move(tileId)), _displayName(std::move(displayName)), _arguments(std::move(arguments)),
      _logo(std::move(square150x150Logo)), _size(desiredSize)
{
}

QCoro::Task<bool> SecondaryTile::RequestCreateAsync()
{
    Validate(*this, true);
    {
        // The lock lives in an inner block without any co_await, so it is never held across a
        // suspension.
        std::lock_guard lock(g_mutex);
        auto tiles = LoadLocked();
        // Erasing first keeps one record per id; a tile created again therefore moves to the end
        // of the list.
        std::erase_if(tiles, [&](const SecondaryTile& t) { return t.TileId() == _tileId; });
        tiles.push_back(*this);
        SaveLocked(tiles);
    }
    co_return true;
}

QCoro::Task<bool> SecondaryTile::RequestDeleteAsync()
{
    Validate(*this, false);
    {
        std::lock_guard lock(g_mutex);
        auto tiles = LoadLocked();
        // The file is rewritten only if a record was removed. An unknown id still answers true,
        // because the tile is absent either way.
        if (std::erase_if(tiles, [&](const SecondaryTile& t) { return t.TileId() == _tileId; }) > 0)
            SaveLocked(tiles);
    }
    co_return true;
}

QCoro::Task<bool> SecondaryTile::UpdateAsync()
{
    Validate(*this, true);
    bool pinned = false;
    {
        std::lock_guard lock(g_mutex);
        auto tiles = LoadLocked();
        for (auto& t : tiles)
            if (t.TileId() == _tileId) {
                // Replaces the whole record, size included, but keeps its place in the list.
                t = *this;
                pinned = true;
            }
        if (pinned)
            SaveLocked(tiles);
    }
    // False means no record had the id, and then nothing was written.
    co_return pinned;
}

bool SecondaryTile::Exists(const QString& tileId)
{
    std::lock_guard lock(g_mutex);
    for (const auto& t : LoadLocked())
        if (t.TileId() == tileId)
            return true;
    return false;
}

QCoro::Task<std::vector<SecondaryTile>> SecondaryTile::FindAllAsync()
{
    std::vector<SecondaryTile> tiles;
    {
        std::lock_guard lock(g_mutex);
        tiles = LoadLocked();
    }
    co_return tiles;
}

} // namespace platform::notifications
