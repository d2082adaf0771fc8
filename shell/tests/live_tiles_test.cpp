/*
 * Checks which live tiles LiveTilesManager puts into the application's notification queue and what
 * XML they carry. Constructing the manager already acts: it queues four tiles, picked by a start
 * count kept in the local LiveTilesSettings container, and its setters add further ones. The
 * fixture reads the queue back through TileUpdateManager, so order, tags and content are checked
 * as queued. Because the count outlives the manager, the rotation test simulates successive starts
 * with Restart.
 */
#include "shell/LiveTilesManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/data/XmlDocument.h"
#include "platform/notifications/TileUpdateManager.h"
#include "support/ShellTestSupport.h"

#include <gtest/gtest.h>

using namespace shelltest;
using platform::data::xml::XmlDocument;
using platform::notifications::QueuedTileNotification;
using platform::notifications::TileUpdateManager;
using platform::storage::ApplicationData;
using shell::LiveTilesManager;

namespace {

class LiveTilesTest : public ShellFixture {
protected:
    // Fetches the queue anew on each call, so tags taken before and after an action can be
    // compared.
    QList<QueuedTileNotification> Queue() { return TileUpdateManager::CreateTileUpdaterForApplication()->Notifications(); }
    QStringList Tags()
    {
        QStringList tags;
        for (const auto& n : Queue())
            tags << n.Tag;
        return tags;
    }
    // Parses the first queued tile with this tag. If there is none, it records a non-fatal
    // failure, since a fatal assertion cannot be used in a function that returns a value, and
    // hands back an empty document.
    XmlDocument Tile(const QString& tag)
    {
        for (const auto& n : Queue())
            if (n.Tag == tag)
                return XmlDocument::Parse(n.Content);
        ADD_FAILURE() << "no tile " << tag.toStdString();
        return XmlDocument();
    }
};

// One of four promotional tiles is left out per start, the other three keep their order and the
// logo comes last. The cycle has length four, so start 5 expects the same tiles as start 1.
TEST_F(LiveTilesTest, StartsRotateThePromotionalTiles)
{
    const QStringList starts[] = {
        // start 1 leaves out the readable formats, then what's new, data protection, editable formats
        {"EditFormats", "What's new", "ProtectData", "Logo"},
        {"EditFormats", "ReadFormats", "ProtectData", "Logo"},
        {"EditFormats", "ReadFormats", "What's new", "Logo"},
        {"ReadFormats", "What's new", "ProtectData", "Logo"},
        {"EditFormats", "What's new", "ProtectData", "Logo"},
    };
    int start = 0;
    for (const auto& expected : starts) {
        // The increment happens here, so the trace and the LoadTimes check both see 1 in the first
        // round.
        SCOPED_TRACE(++start);
        // Tiles of the previous start would otherwise mix into the exact comparison.
        TileUpdateManager::CreateTileUpdaterForApplication()->Clear();
        LiveTilesManager tiles;
        EXPECT_EQ(Tags(), expected);
        EXPECT_EQ(ApplicationData::Current()->LocalSettings()->CreateContainer(QStringLiteral("LiveTilesSettings"))->Values().TryLookup<int>(QStringLiteral("LoadTimes")),
                  start);
        Restart();
    }
}

TEST_F(LiveTilesTest, SameTagKeepsOneTileAndTheNewestContent)
{
    LiveTilesManager tiles;
    // Four tiles are queued at this point. The last action becomes the fifth, behind them, and the
    // second call replaces it instead of adding a sixth.
    const auto before = Tags();
    tiles.SetLastActionTile(QStringLiteral("first"), QStringLiteral("\"a.zip\""), QStringLiteral("at 10:00"));
    tiles.SetLastActionTile(QStringLiteral("second"), QStringLiteral("\"b.zip\""), QStringLiteral("at 10:05"));
    EXPECT_EQ(Tags().count(QStringLiteral("LastAction")), 1);
    EXPECT_EQ(Tags().size(), 5);
    // The queue holds five: the oldest start tile made room.
    EXPECT_EQ(Tags().mid(0, 4), before);
    EXPECT_EQ(Tags().last(), QStringLiteral("LastAction"));

    // The three arguments are spread over the sizes: "second" fills the square binding, while
    // "b.zip" and "at 10:05" fill the wide one in that order.
    const XmlDocument tile = Tile(QStringLiteral("LastAction"));
    const auto bindings = tile.GetElementsByTagName(QStringLiteral("binding"));
    ASSERT_EQ(bindings.Length(), 2u);
    // Square: the text only. Wide: the archive's name over the text.
    EXPECT_EQ(bindings.Item(0).AsElement().GetAttribute(QStringLiteral("template")), QStringLiteral("TileSquareText04"));
    EXPECT_EQ(bindings.Item(0).ChildNodes().Length(), 1u);
    EXPECT_EQ(bindings.Item(0).InnerText(), QStringLiteral("second"));
    EXPECT_EQ(bindings.Item(1).AsElement().GetAttribute(QStringLiteral("template")), QStringLiteral("TileWideText09"));
    EXPECT_EQ(bindings.Item(1).ChildNodes().Item(0).InnerText(), QStringLiteral("\"b.zip\""));
    EXPECT_EQ(bindings.Item(1).ChildNodes().Item(1).InnerText(), QStringLiteral("at 10:05"));
    // Both bindings are in the one visual element, which carries no branding override.
    EXPECT_EQ(bindings.Item(1).ParentNode(), bindings.Item(0).ParentNode());
    EXPECT_FALSE(bindings.Item(0).ParentNode().AsElement().HasAttribute(QStringLiteral("branding")));
}

TEST_F(LiveTilesTest, PromotionalAndLogoTilesCarryTheirContent)
{
    LiveTilesManager tiles;
    // A first start leaves this tile out, and the loop at the end looks it up by tag.
    tiles.SetReadFormatsTile();
    const XmlDocument logo = Tile(QStringLiteral("Logo"));
    const auto images = logo.GetElementsByTagName(QStringLiteral("image"));
    ASSERT_EQ(images.Length(), 2u);
    EXPECT_EQ(images.Item(0).AsElement().GetAttribute(QStringLiteral("src")), QStringLiteral("ms-appx:///Assets/Logo.png"));
    EXPECT_EQ(images.Item(1).AsElement().GetAttribute(QStringLiteral("src")), QStringLiteral("ms-appx:///Assets/WideLogo.png"));
    EXPECT_EQ(logo.GetElementsByTagName(QStringLiteral("visual")).Item(0).AsElement().GetAttribute(QStringLiteral("branding")),
              QStringLiteral("name"));

    const XmlDocument edit = Tile(QStringLiteral("EditFormats"));
    const auto texts = edit.GetElementsByTagName(QStringLiteral("text"));
    // The texts come in document order, two per size, which puts the square header at 0 and the
    // wide one at 2.
    ASSERT_EQ(texts.Length(), 4u);
    for (const auto& t : texts)
        EXPECT_FALSE(t.InnerText().isEmpty());
    // The square header and the wide header are the same text.
    EXPECT_EQ(texts.Item(0).InnerText(), texts.Item(2).InnerText());
    for (const char* tag : {"What's new", "ReadFormats", "ProtectData"})
        EXPECT_FALSE(Tile(QString::fromLatin1(tag)).GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText().isEmpty()) << tag;
}

TEST_F(LiveTilesTest, MistypedStartCountStartsOver)
{
    // Stored before the manager exists, because its constructor reads the count. Text in place of
    // an int counts as no count, which gives the tiles of start 1.
    ApplicationData::Current()->LocalSettings()->CreateContainer(QStringLiteral("LiveTilesSettings"))->Values().Insert(
        QStringLiteral("LoadTimes"), QStringLiteral("seven"));
    LiveTilesManager tiles;
    EXPECT_EQ(Tags(), (QStringList{"EditFormats", "What's new", "ProtectData", "Logo"}));
}

} // namespace
