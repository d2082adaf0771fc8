#pragma once
// The application's start-screen tile. This desktop has no tile surface, so the tile is a
// stand-in: a persisted notification queue that nothing shows, kept in the settings folder of
// the application data ("tilequeue.json", rewritten whole at every change) and readable by
// tests and diagnostics through Notifications().
//
// With the queue off (the start) an update replaces everything on the tile. With the queue on,
// the tile cycles through up to five notifications: an update with the tag of a queued one
// replaces it, and when a sixth arrives the oldest leaves. Expired notifications drop out when
// the queue is read.
#include "platform/data/XmlDocument.h"
#include "platform/notifications/TileNotification.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace platform::notifications {

// The tile templates the application uses, by their platform numbers.
enum class TileTemplateType {
    TileSquareImage = 0,
    TileSquareText02 = 3,
    TileSquareText04 = 5,
    TileWideImage = 10,
    TileWideText09 = 43,
};

// One notification as the queue keeps it.
struct QueuedTileNotification {
    QString Tag;
    QString Content; // the tile XML
    QDateTime Received;
    std::optional<QDateTime> ExpirationTime;
};

class TileUpdater {
public:
    static constexpr int MaximumQueueLength = 5;

    explicit TileUpdater(QString filePath);

    void EnableNotificationQueue(bool enable);
    bool IsNotificationQueueEnabled() const;
    // Queues the notification (see above). A notification without content raises
    // ArgumentException; a failure to keep the queue raises PlatformError and leaves it as it was.
    void Update(const TileNotification& notification);
    // Empties the tile.
    void Clear();

    // What the tile holds now, the oldest first.
    QList<QueuedTileNotification> Notifications() const;

private:
    struct State {
        bool queueEnabled = false;
        QList<QueuedTileNotification> queue;
    };
    State LoadLocked() const;
    void SaveLocked(const State& state) const;

    QString _filePath;
    mutable std::mutex _mutex;
};

using TileUpdaterPtr = std::shared_ptr<TileUpdater>;

class TileUpdateManager {
public:
    // The updater of the application's tile (of the current application data).
    static TileUpdaterPtr CreateTileUpdaterForApplication();
    // The updater of a pinned secondary tile; ArgumentException for an empty id.
    static TileUpdaterPtr CreateTileUpdaterForSecondaryTile(const QString& tileId);
    // A new document of the template with empty text and image slots, numbered from 1:
    //   <tile><visual><binding template="TileSquareText04"><text id="1"/></binding></visual></tile>
    // A template this stand-in does not know raises ArgumentException.
    static data::xml::XmlDocument GetTemplateContent(TileTemplateType type);
};

} // namespace platform::notifications
