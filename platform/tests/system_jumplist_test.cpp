#include "platform/system/JumpList.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::system;

TEST(JumpList, UnsupportedByDefault)
{
    JumpList::SetBackingFileForTesting(QString());
    EXPECT_FALSE(JumpList::IsSupported());
    EXPECT_TRUE(platform::security::ApiInformation::IsTypePresent(QStringLiteral("Windows.UI.StartScreen.JumpList")));
    EXPECT_THROW(testsupport::Await(JumpList::LoadCurrentAsync()), platform::NotImplementedException);
}

TEST(JumpList, FileBackedListRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jumplist.json"));
    JumpList::SetBackingFileForTesting(path);
    ASSERT_TRUE(JumpList::IsSupported());

    auto list = testsupport::Await(JumpList::LoadCurrentAsync());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->Items().empty());
    EXPECT_EQ(list->SystemGroupKind(), JumpListSystemGroupKind::Recent);

    auto item = JumpListItem::CreateWithArguments(QStringLiteral("open:1"), QStringLiteral("a.zip"));
    item->Description(QStringLiteral("/home/u/a.zip"));
    item->GroupName(QStringLiteral("Recent"));
    item->Logo(QUrl(QStringLiteral("ms-appx:///Assets/zip.png")));
    list->Items().push_back(item);
    list->Items().push_back(JumpListItem::CreateSeparator());
    list->SystemGroupKind(JumpListSystemGroupKind::None);
    testsupport::Await(list->SaveAsync());

    auto again = testsupport::Await(JumpList::LoadCurrentAsync());
    ASSERT_EQ(again->Items().size(), 2u);
    const auto& first = again->Items()[0];
    EXPECT_EQ(first->Kind(), JumpListItemKind::Arguments);
    EXPECT_EQ(first->Arguments(), QStringLiteral("open:1"));
    EXPECT_EQ(first->DisplayName(), QStringLiteral("a.zip"));
    EXPECT_EQ(first->Description(), QStringLiteral("/home/u/a.zip"));
    EXPECT_EQ(first->GroupName(), QStringLiteral("Recent"));
    EXPECT_EQ(first->Logo(), QUrl(QStringLiteral("ms-appx:///Assets/zip.png")));
    EXPECT_EQ(again->Items()[1]->Kind(), JumpListItemKind::Separator);
    EXPECT_EQ(again->SystemGroupKind(), JumpListSystemGroupKind::None);

    // A damaged file fails the load instead of reading as an empty list.
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("{ not json");
    }
    EXPECT_THROW(testsupport::Await(JumpList::LoadCurrentAsync()), platform::PlatformError);
    JumpList::SetBackingFileForTesting(QString());
}
