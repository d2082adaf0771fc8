/*
 * Exercises tiles from template to storage: a template document is filled, wrapped in a
 * TileNotification, handed to the application's updater and read back from its queue, and
 * secondary tiles are pinned, listed and unpinned. The fixture points ApplicationData at a new
 * temporary directory for each test, so a queue stored by one test is not found by the next. Two
 * small helpers form a pair: one writes a text into the first text slot, the other reads that slot
 * back from the queued entries, which lets the tests compare queues as lists of short strings.
 */
#include "platform/notifications/SecondaryTile.h"
#include "platform/notifications/TileUpdateManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::data::xml::XmlDocument;
using platform::notifications::SecondaryTile;
using platform::notifications::TileNotification;
using platform::notifications::TileSize;
using platform::notifications::TileTemplateType;
using platform::notifications::TileUpdateManager;
using platform::storage::ApplicationData;
using testsupport::Await;

namespace {

class TileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its own
        // root.
        ASSERT_TRUE(_dir.isValid());
        ApplicationData::SetRootForTesting(_dir.path());
    }
    // The root is reset while the directory still exists; _dir deletes it later, when the fixture
    // object is destroyed.
    void TearDown() override { ApplicationData::SetRootForTesting(QString()); }
    QTemporaryDir _dir;
};

// Uses a template with a single text slot, the one Texts reads back. A null tag leaves the setter
// uncalled, which is how the tests make an untagged notification; an empty tag that is not null
// would still be set.
TileNotification Notification(const QString& text, const QString& tag)
{
    XmlDocument doc = TileUpdateManager::GetTemplateContent(TileTemplateType::TileSquareText04);
    doc.GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText(text);
    // The text has to be in place before this line, because the notification keeps the document as
    // it is now and does not follow later changes.
    TileNotification n(doc);
    if (!tag.isNull())
        n.Tag(tag);
    return n;
}

// Queue entries hold their content as XML text, so it is parsed again here. The result keeps the
// queue's order, oldest first.
QStringList Texts(const QList<platform::notifications::QueuedTileNotification>& queue)
{
    QStringList texts;
    for (const auto& n : queue)
        texts << XmlDocument::Parse(n.Content).GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText();
    return texts;
}

TEST_F(TileTest, TemplatesHaveTheirNumberedSlots)
{
    // name is the expected template attribute, slot the tag name of the binding's children and
    // count their number. The ids run from 1 to count, so TileWideText09 must hold two text
    // elements with the ids 1 and 2.
    struct Case {
        TileTemplateType type;
        const char* name;
        const char* slot;
        uint32_t count;
    };
    const Case cases[] = {
        {TileTemplateType::TileSquareImage, "TileSquareImage", "image", 1},
        {TileTemplateType::TileSquareText02, "TileSquareText02", "text", 2},
        {TileTemplateType::TileSquareText04, "TileSquareText04", "text", 1},
        {TileTemplateType::TileWideImage, "TileWideImage", "image", 1},
        {TileTemplateType::TileWideText09, "TileWideText09", "text", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XmlDocument doc = TileUpdateManager::GetTemplateContent(c.type);
        EXPECT_EQ(doc.DocumentElement().TagName(), QStringLiteral("tile"));
        const auto binding = doc.GetElementsByTagName(QStringLiteral("binding")).Item(0).AsElement();
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding.ParentNode().NodeName(), QStringLiteral("visual"));
        EXPECT_EQ(binding.GetAttribute(QStringLiteral("template")), QString::fromLatin1(c.name));
        const auto children = binding.ChildNodes();
        // Counts the children of whatever name, so a stray extra element fails too. It is fatal
        // because the loop below indexes up to count.
        ASSERT_EQ(children.Length(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(children.Item(i).NodeName(), QString::fromLatin1(c.slot));
            EXPECT_EQ(children.Item(i).AsElement().GetAttribute(QStringLiteral("id")), QString::number(i + 1));
        }
        // Each call gives a new document.
        EXPECT_FALSE(TileUpdateManager::GetTemplateContent(c.type) == doc);
    }
    // A number that names no template must throw and not fall back to some other layout.
    EXPECT_THROW(TileUpdateManager::GetTemplateContent(TileTemplateType(7)), platform::ArgumentException);
}

TEST_F(TileTest, QueueReplacesByTagKeepsFiveAndDropsTheOldest)
{
    auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
    updater->EnableNotificationQueue(true);
    for (const char* tag : {"a", "b", "c"})
        updater->Update(Notification(QString::fromLatin1(tag) + QStringLiteral("1"), QString::fromLatin1(tag)));
    // The repeated tag removes b1 and puts b2 at the end, not in the old place: a1, b1, c1 becomes
    // a1, c1, b2.
    updater->Update(Notification(QStringLiteral("b2"), QStringLiteral("b")));
    EXPECT_EQ(Texts(updater->Notifications()), (QStringList{"a1", "c1", "b2"}));

    // Untagged notifications do not replace each other, so u1 and u2 both stay and bring the queue
    // to five.
    updater->Update(Notification(QStringLiteral("u1"), QString()));
    updater->Update(Notification(QStringLiteral("u2"), QString()));
    EXPECT_EQ(Texts(updater->Notifications()), (QStringList{"a1", "c1", "b2", "u1", "u2"}));
    // The tag d is new, so nothing is replaced; the sixth entry pushes out a1, the oldest.
    updater->Update(Notification(QStringLiteral("d1"), QStringLiteral("d")));
    EXPECT_EQ(Texts(updater->Notifications()), (QStringList{"c1", "b2", "u1", "u2", "d1"}));

    // The queue is the application's, kept across objects and restarts.
    ApplicationData::ResetForTesting();
    // The same root after a reset plays the part of a restart: the new updater has to find the
    // enabled flag and the five entries in what was stored.
    ApplicationData::SetRootForTesting(_dir.path());
    auto again = TileUpdateManager::CreateTileUpdaterForApplication();
    EXPECT_TRUE(again->IsNotificationQueueEnabled());
    EXPECT_EQ(Texts(again->Notifications()), (QStringList{"c1", "b2", "u1", "u2", "d1"}));
    // Entry 1 is b2. Its tag has to be stored as well, or a later update tagged b could not
    // replace it.
    EXPECT_EQ(again->Notifications().at(1).Tag, QStringLiteral("b"));

    again->Clear();
    EXPECT_TRUE(again->Notifications().isEmpty());
}

TEST_F(TileTest, WithoutTheQueueAnUpdateReplacesTheTile)
{
    auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
    // The queue is off until it is enabled, and tags do not matter then: "two" has another tag
    // than "one" and still takes its place.
    EXPECT_FALSE(updater->IsNotificationQueueEnabled());
    updater->Update(Notification(QStringLiteral("one"), QStringLiteral("a")));
    updater->Update(Notification(QStringLiteral("two"), QStringLiteral("b")));
    EXPECT_EQ(Texts(updater->Notifications()), QStringList{"two"});
}

TEST_F(TileTest, ExpiredNotificationsLeaveTheQueue)
{
    auto updater = TileUpdateManager::CreateTileUpdaterForApplication();
    updater->EnableNotificationQueue(true);
    auto old = Notification(QStringLiteral("old"), QStringLiteral("a"));
    // One second in the past, so the entry is already out of date when Update gets it. The test
    // looks at the resulting queue and does not depend on which step drops it.
    old.ExpirationTime(QDateTime::currentDateTimeUtc().addSecs(-1));
    updater->Update(old);
    auto fresh = Notification(QStringLiteral("fresh"), QStringLiteral("b"));
    fresh.ExpirationTime(QDateTime::currentDateTimeUtc().addDays(1));
    updater->Update(fresh);
    EXPECT_EQ(Texts(updater->Notifications()), QStringList{"fresh"});
}

TEST_F(TileTest, NotificationKeepsItsContentAsGiven)
{
    XmlDocument doc = TileUpdateManager::GetTemplateContent(TileTemplateType::TileSquareText04);
    doc.GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText(QStringLiteral("before"));
    TileNotification n(doc);
    doc.GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText(QStringLiteral("after"));
    EXPECT_EQ(n.Content().GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText(), QStringLiteral("before"));
    // The tag is 17 characters long and is refused by the setter. For the empty document below,
    // the constructor and Update both run inside the EXPECT_THROW, so either may be the one that
    // throws.
    EXPECT_THROW(n.Tag(QString(17, QLatin1Char('x'))), platform::ArgumentException);
    EXPECT_THROW(TileUpdateManager::CreateTileUpdaterForApplication()->Update(TileNotification(XmlDocument())),
                 platform::ArgumentException);
}

TEST_F(TileTest, SecondaryTilePinsAndUnpins)
{
    EXPECT_FALSE(SecondaryTile::Exists(QStringLiteral("transparent.tile")));
    SecondaryTile tile(QStringLiteral("transparent.tile"), QStringLiteral("Quillet"), QStringLiteral("transparenttilearg"),
                       QUrl(QStringLiteral("ms-appx:///Assets/Transparent.png")), TileSize::Square150x150);
    EXPECT_TRUE(Await(tile.RequestCreateAsync()));
    EXPECT_TRUE(SecondaryTile::Exists(QStringLiteral("transparent.tile")));
    const auto all = Await(SecondaryTile::FindAllAsync());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Arguments(), QStringLiteral("transparenttilearg"));
    EXPECT_EQ(all[0].DesiredSize(), TileSize::Square150x150);
    EXPECT_EQ(all[0].Square150x150Logo(), QUrl(QStringLiteral("ms-appx:///Assets/Transparent.png")));
    // Pinning again replaces the record.
    EXPECT_TRUE(Await(tile.RequestCreateAsync()));
    EXPECT_EQ(Await(SecondaryTile::FindAllAsync()).size(), 1u);

    // A tile object made from the id alone is enough to unpin, since the id identifies the record.
    EXPECT_TRUE(Await(SecondaryTile(QStringLiteral("transparent.tile")).RequestDeleteAsync()));
    EXPECT_FALSE(SecondaryTile::Exists(QStringLiteral("transparent.tile")));
    // The tile object outlives its record; updating it after the unpin answers false and does not
    // throw.
    EXPECT_FALSE(Await(tile.UpdateAsync()));

    // This call has arguments but an id that reads like a path; the next has a plain id but null
    // arguments. The name and logo are left empty in both.
    EXPECT_THROW(Await(SecondaryTile(QStringLiteral("../x"), {}, QStringLiteral("a"), {}, TileSize::Default).RequestCreateAsync()),
                 platform::ArgumentException);
    EXPECT_THROW(Await(SecondaryTile(QStringLiteral("ok"), {}, QString(), {}, TileSize::Default).RequestCreateAsync()),
                 platform::ArgumentException);
}

} // namespace
