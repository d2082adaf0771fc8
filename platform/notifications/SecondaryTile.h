#pragma once
// Secondary tiles: further start-screen tiles that open the application with their own
// arguments. This desktop has no start screen, so a secondary tile is a record kept in the
// settings folder of the application data ("secondarytiles.json"); "pinning" records it and
// "unpinning" removes it, and tests read the records back through FindAllAsync and Exists.
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

namespace platform::notifications {

enum class TileSize { Default = 0, Square30x30 = 1, Square70x70 = 2, Square150x150 = 3, Wide310x150 = 4, Square310x310 = 5 };

class SecondaryTile {
public:
    SecondaryTile() = default;
    explicit SecondaryTile(QString tileId);
    SecondaryTile(QString tileId, QString displayName, QString arguments, QUrl square150x150Logo, TileSize desiredSize);

    const QString& TileId() const noexcept { return _tileId; }
    void TileId(QString id) { _tileId = std::move(id); }
    const QString& DisplayName() const noexcept { return _displayName; }
    void DisplayName(QString name) { _displayName = std::move(name); }
    const QString& Arguments() const noexcept { return _arguments; }
    void Arguments(QString arguments) { _arguments = std::move(arguments); }
    const QUrl& Square150x150Logo() const noexcept { return _logo; }
    void Square150x150Logo(QUrl logo) { _logo = std::move(logo); }
    TileSize DesiredSize() const noexcept { return _size; }
    void DesiredSize(TileSize size) { _size = size; }

    // Records the tile (replacing a record of the same id); true when it is pinned afterwards.
    // A tile without a valid id (letters, digits, ".", "_", "-"; at most 64) or without
    // arguments raises ArgumentException.
    QCoro::Task<bool> RequestCreateAsync();
    // Removes the record; true when the tile is gone afterwards.
    QCoro::Task<bool> RequestDeleteAsync();
    // Writes changed display name, arguments or logo of a pinned tile; false when not pinned.
    QCoro::Task<bool> UpdateAsync();

    static bool Exists(const QString& tileId);
    static QCoro::Task<std::vector<SecondaryTile>> FindAllAsync();

private:
    QString _tileId;
    QString _displayName;
    QString _arguments;
    QUrl _logo;
    TileSize _size = TileSize::Default;
};

} // namespace platform::notifications
