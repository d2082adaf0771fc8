/*
 * Fills a tile notification, copying the content by writing its XML out and parsing it again.
 */
#include "platform/notifications/TileNotification.h"

#include "platform/foundation/Error.h"

namespace platform::notifications {

TileNotification::TileNotification(const data::xml::XmlDocument& content)
{
    // Without a root element the content stays empty, which TileUpdater::Update refuses.
    if (content.DocumentElement())
        _content = data::xml::XmlDocument::Parse(content.GetXml());
}

void TileNotification::Tag(const QString& tag)
{
    if (tag.size() > 16)
        throw ArgumentException(QStringLiteral("A tile notification's tag has at most 16 characters."));
    _tag = tag;
}

} // namespace platform::notifications
