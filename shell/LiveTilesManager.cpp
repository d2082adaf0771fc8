/*
 * Builds the application's tile notifications from system templates and sends them, starting from
 * the constructor. EnableTiles turns on the queue, advances a start count kept in local settings
 * and uses its remainder to leave out one promotion. Each tile kind supplies its tag, templates
 * and texts, and all of them pass through SetTile, which joins the square and wide layouts into
 * one notification. Standard exceptions raised while building or sending a tile are logged there,
 * so one failed tile does not stop the next.
 */
#include "shell/LiveTilesManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/resources/ResourceLoader.h"

#include <QDebug>
#include <limits>

namespace shell {

using platform::data::xml::XmlDocument;
using platform::data::xml::XmlNode;
using platform::data::xml::XmlNodeList;
using platform::notifications::TileNotification;
using platform::notifications::TileTemplateType;
using platform::notifications::TileUpdateManager;

namespace {
// Numbers start at 1, as in the templates' text ids, so 1 reads Item(0); 0 would wrap around and
// must not be passed. An empty node is skipped.
void SetText(const XmlNodeList& nodes, uint32_t number, const QString& text)
{
    if (XmlNode node = nodes.Item(number - 1))
        node.InnerText(text);
}

void SetImage(const XmlNodeList& nodes, uint32_t number, const QString& src)
{
    if (XmlNode node = nodes.Item(number - 1))
        node.AsElement().SetAttribute(QStringLiteral("src"), src);
}

XmlNode FirstElement(const XmlDocument& doc, const QString& name)
{
    return doc.GetElementsByTagName(name).Item(0);
}

QString Text(const QString& key)
{
    return platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
}
} // namespace

LiveTilesManager::LiveTilesManager() { EnableTiles(); }

void LiveTilesManager::EnableTiles()
{
    // Caught separately so that the tiles are still sent when the queue cannot be turned on.
    try {
        TileUpdateManager::CreateTileUpdaterForApplication()->EnableNotificationQueue(true);
    } catch (const std::exception& e) {
        qWarning() << "tiles: the notification queue could not be turned on:" << e.what();
    }
    // The first start counts 1 and leaves out the readable formats; the second counts 2 and leaves
    // out what is new; the fifth, 5 % 4 = 1, repeats the first.
    const int n = GetLoadTimes();
    if (n % 4 != 0)
        SetEditFormatsTile();
    if (n % 4 != 1)
        SetReadFormatsTile();
    if (n % 4 != 2)
        SetWhatsNewTile();
    if (n % 4 != 3)
        SetProtectYourArchiveTile();
    SetLogoTile();
}

// Returns the count including this start. If the settings cannot be read it stays 0, which leaves
// out the editable formats; if only the write fails, the new count is still used for this start.
int LiveTilesManager::GetLoadTimes()
{
    int count = 0;
    try {
        auto container = platform::storage::ApplicationData::Current()->LocalSettings()->CreateContainer(SettingsContainerName);
        count = container->Values().TryLookup<int>(LoadTimesKey).value_or(0);
        // A count that reached the top starts again; the rotation only needs its remainder.
        count = count == std::numeric_limits<int>::max() ? 1 : count + 1;
        container->Values().Insert(LoadTimesKey, count);
    } catch (const std::exception& e) {
        qWarning() << "tiles: the start count could not be kept:" << e.what();
    }
    return count;
}

void LiveTilesManager::SetTile(const QString& tag, TileTemplateType squareTemplate, TileTemplateType wideTemplate,
                               const FillTemplateContent& fillTemplateContent, bool branding)
{
    try {
        XmlDocument square = TileUpdateManager::GetTemplateContent(squareTemplate);
        XmlDocument wide = TileUpdateManager::GetTemplateContent(wideTemplate);
        const XmlNode squareBinding = FirstElement(square, QStringLiteral("binding"));
        const XmlNode wideBinding = FirstElement(wide, QStringLiteral("binding"));
        // Filling has to come before the import below, which copies the wide binding: text set on
        // the original afterwards would not reach the notification.
        if (fillTemplateContent)
            fillTemplateContent(squareBinding.ChildNodes(), wideBinding.ChildNodes());
        XmlNode visual = FirstElement(square, QStringLiteral("visual"));
        // The wide binding belongs to another document, so it is imported with its children (true)
        // before it can be appended. The square document then carries both sizes under one visual
        // element.
        visual.AppendChild(square.ImportNode(wideBinding, true));
        // Set on the visual element, so it covers both bindings. Only the logo tile passes false;
        // the others keep what the template says.
        if (!branding)
            visual.AsElement().SetAttribute(QStringLiteral("branding"), QStringLiteral("name"));
        TileNotification notification(square);
        // The tag must be set before Update, since it decides which queued tile this one replaces.
        notification.Tag(tag);
        TileUpdateManager::CreateTileUpdaterForApplication()->Update(notification);
    } catch (const std::exception& e) {
        qWarning() << "tiles: the tile" << tag << "was skipped:" << e.what();
    }
}

void LiveTilesManager::SetPromotionTile(const QString& tag, TileTemplateType squareTemplate, const QString& squareText1,
                                        const QString& squareText2, const QString& wideHeader, const QString& wideText)
{
    SetTile(
        tag, squareTemplate, TileTemplateType::TileWideText09,
        [&](const XmlNodeList& square, const XmlNodeList& wide) {
            SetText(square, 1, squareText1);
            // A null string means the square template has a single text field. An empty but
            // non-null string is still written, which clears the field.
            if (!squareText2.isNull())
                SetText(square, 2, squareText2);
            SetText(wide, 1, wideHeader);
            SetText(wide, 2, wideText);
        },
        true);
}

void LiveTilesManager::SetWhatsNewTile()
{
    SetPromotionTile(WhatsNewTag, TileTemplateType::TileSquareText04, Text(QStringLiteral("WhatsNewTileText")), QString(),
                     Text(QStringLiteral("WhatsNewWideTileHeader")), Text(QStringLiteral("WhatsNewWideTileText")));
}

void LiveTilesManager::SetEditFormatsTile()
{
    const QString header = Text(QStringLiteral("EditFormatsTileHeader"));
    // The only promotion with a two-field square template, so the header is shown on both sizes.
    SetPromotionTile(EditFormatsTag, TileTemplateType::TileSquareText02, header, Text(QStringLiteral("EditFormatsTileText")),
                     header, Text(QStringLiteral("EditFormatsNewWideTileText")));
}

void LiveTilesManager::SetReadFormatsTile()
{
    SetPromotionTile(ReadFormatsTag, TileTemplateType::TileSquareText04, Text(QStringLiteral("ReadFormatsTileText")), QString(),
                     Text(QStringLiteral("ReadFormatsWideTileHeader")), Text(QStringLiteral("ReadFormatsWideTileText")));
}

void LiveTilesManager::SetProtectYourArchiveTile()
{
    SetPromotionTile(ProtectDataTag, TileTemplateType::TileSquareText04, Text(QStringLiteral("ProtectDataTileText")), QString(),
                     Text(QStringLiteral("ProtectDataWideTileHeader")), Text(QStringLiteral("ProtectDataWideTileText")));
}

// Takes finished texts instead of resource keys. Its fixed tag makes each new action replace the
// previous one in the queue.
void LiveTilesManager::SetLastActionTile(const QString& text, const QString& wideHeader, const QString& wideText)
{
    SetTile(
        LastActionTag, TileTemplateType::TileSquareText04, TileTemplateType::TileWideText09,
        [&](const XmlNodeList& square, const XmlNodeList& wide) {
            SetText(square, 1, text);
            SetText(wide, 1, wideHeader);
            SetText(wide, 2, wideText);
        },
        true);
}

void LiveTilesManager::SetLogoTile()
{
    SetTile(
        LogoTag, TileTemplateType::TileSquareImage, TileTemplateType::TileWideImage,
        [](const XmlNodeList& square, const XmlNodeList& wide) {
            SetImage(square, 1, QStringLiteral("ms-appx:///Assets/Logo.png"));
            SetImage(wide, 1, QStringLiteral("ms-appx:///Assets/WideLogo.png"));
        },
        false);
}

} // namespace shell
