#pragma once
// The start-screen tile. The tile runs the notification queue, so several notifications take
// turns on it: at every start three of the four promotional tiles (what is new, the editable
// formats, the readable formats, data protection; which one is left out rotates with the start
// count) and then the logo tile; the archive workspace adds the last-action tile after every
// add, extract or delete. Each kind has its own tag, so the queue holds one tile of each kind.
// Tiles that cannot be built or sent are skipped: the tile is never worth an error.
#include "platform/data/XmlDocument.h"
#include "platform/notifications/TileUpdateManager.h"

#include <QString>
#include <functional>

namespace shell {

class LiveTilesManager {
public:
    static inline const QString WhatsNewTag = QStringLiteral("What's new");
    static inline const QString EditFormatsTag = QStringLiteral("EditFormats");
    static inline const QString ReadFormatsTag = QStringLiteral("ReadFormats");
    static inline const QString ProtectDataTag = QStringLiteral("ProtectData");
    static inline const QString LastActionTag = QStringLiteral("LastAction");
    static inline const QString LogoTag = QStringLiteral("Logo");
    static inline const QString SettingsContainerName = QStringLiteral("LiveTilesSettings");
    static inline const QString LoadTimesKey = QStringLiteral("LoadTimes");

    // Receives the child nodes of the square and of the wide template's `binding` element.
    using FillTemplateContent =
        std::function<void(const platform::data::xml::XmlNodeList& squareTileNodes, const platform::data::xml::XmlNodeList& wideTileNodes)>;

    // Counts this start and queues the start tiles (EnableTiles).
    LiveTilesManager();

    void EnableTiles();
    void SetWhatsNewTile();
    void SetEditFormatsTile();
    void SetReadFormatsTile();
    void SetProtectYourArchiveTile();
    void SetLogoTile();
    // The tile of the archive's last add, extract or delete: `text` on the square tile,
    // `wideHeader` (the archive's name in quotes) over `wideText` on the wide one.
    void SetLastActionTile(const QString& text, const QString& wideHeader, const QString& wideText);

private:
    void SetTile(const QString& tag, platform::notifications::TileTemplateType squareTemplate,
                 platform::notifications::TileTemplateType wideTemplate, const FillTemplateContent& fillTemplateContent,
                 bool branding);
    void SetPromotionTile(const QString& tag, platform::notifications::TileTemplateType squareTemplate,
                          const QString& squareText1, const QString& squareText2, const QString& wideHeader,
                          const QString& wideText);
    int GetLoadTimes();
};

} // namespace shell
