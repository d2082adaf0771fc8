#pragma once
// A tile notification: the tile's XML content ("<tile><visual><binding template=...>"), an
// optional tag (a later notification with the same tag replaces it in the queue) and an
// optional expiry.
#include "platform/data/XmlDocument.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace platform::notifications {

class TileNotification {
public:
    // Keeps the document as it is now; later changes to `content` do not reach the tile.
    explicit TileNotification(const data::xml::XmlDocument& content);

    const data::xml::XmlDocument& Content() const noexcept { return _content; }
    // At most 16 characters, as the queue keeps them; a longer tag raises ArgumentException.
    const QString& Tag() const noexcept { return _tag; }
    void Tag(const QString& tag);
    std::optional<QDateTime> ExpirationTime() const { return _expirationTime; }
    void ExpirationTime(std::optional<QDateTime> time) { _expirationTime = std::move(time); }

private:
    data::xml::XmlDocument _content;
    QString _tag;
    std::optional<QDateTime> _expirationTime;
};

using TileNotificationPtr = std::shared_ptr<TileNotification>;

} // namespace platform::notifications
