// The banner list's download, cache and save time against a real HTTP server on 127.0.0.1, and
// the reading of lists into entries.
#include "ads/BannerManager.h"
#include "ads/XmlDocumentDownloader.h"
#include "platform/net/HttpClient.h"
#include "platform/storage/FileIO.h"
#include "support/AdsTestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ads;
using platform::data::xml::XmlDocument;
using testsupport::Await;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// The tests that parse this list expect two entries, so adding or removing a Banner element means
// changing those counts as well. The first entry carries AdditionalInfo and the second has none,
// which covers both shapes in one download.
const QByteArray kList = R"(<?xml version="1.0" encoding="utf-8"?>
<Banners>
  <Banner type="StaticPicture" share="5" max_refresh_count="2">
    <AdditionalInfo><Resource src="http://127.0.0.1/b.png" pfn="p" affiliatelink="" width="728" height="90"/></AdditionalInfo>
  </Banner>
  <Banner type="AdDuplex" share="3" max_refresh_count="1"/>
</Banners>)";

// Replaces the downloader's clock for the length of a scope. The hook is static, so it is shared
// by the downloaders in the process, and the destructor clears it so that a later test does not
// read a QDateTime that no longer exists. The QDateTime must be declared before the guard, so that
// it is destroyed after it.
class ClockGuard {
public:
    explicit ClockGuard(QDateTime* now)
    {
        // The lambda captures the pointer and not the time, so a test moves the clock by assigning
        // to its own variable.
        XMLDocumentDownloader::SetClockForTesting([now] { return *now; });
    }
    ~ClockGuard() { XMLDocumentDownloader::SetClockForTesting({}); }
};

class BannerListTest : public adstest::DataRootTest {};

// Runs the task to its end and turns a PlatformError into its message, storing the code when a
// pointer is given. Exceptions outside that type pass through and fail the test. If nothing is
// thrown, *code keeps its old value, which is why callers start it at 0: a missing failure then
// shows up as a wrong code.
QString FailureOf(QCoro::Task<XmlDocument>&& task, int32_t* code = nullptr)
{
    try {
        Await(std::move(task));
    } catch (const platform::PlatformError& e) {
        if (code)
            *code = e.Code();
        return e.Message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST_F(BannerListTest, DownloadsTheListAndParsesIt)
{
    // The handler ignores its argument and gives the same answer to any request, so the requested
    // path has to be checked separately through Targets().
    LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply(kList); });
    XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
    const XmlDocument doc = Await(downloader.GetXMLDocumentAsync(server.BaseUrl().toString() + QStringLiteral("/Quillet/banner/BannersW10.xml")));
    EXPECT_EQ(BannerManager::ParseBannerList(doc).size(), 2u);
    // An ASSERT, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(server.Targets().size(), 1);
    EXPECT_EQ(server.Targets().front(), QByteArray("/Quillet/banner/BannersW10.xml"));
}

TEST_F(BannerListTest, StatusCodesFailInTheListsOwnWords)
{
    struct Case {
        int status;
        const char* text;
    };
    // The first three codes are reported by name, while 418 shows the fallback to the bare number.
    for (const Case c : {Case{404, "GetXMLDocumentAsync response status code: NotFound"},
                         Case{500, "GetXMLDocumentAsync response status code: InternalServerError"},
                         Case{503, "GetXMLDocumentAsync response status code: ServiceUnavailable"},
                         Case{418, "GetXMLDocumentAsync response status code: 418"}}) {
        // The body is a valid list, so the status code is the one thing left that can make the
        // load fail.
        LocalHttpServer server([&](const QByteArray&) { return adstest::XmlReply(kList, c.status); });
        XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
        // Without this flag a download that returned normally would pass, because the expectations
        // inside the handler would not run.
        bool statusError = false;
        try {
            Await(downloader.GetXMLDocumentAsync(server.BaseUrl().toString() + QStringLiteral("/l.xml")));
        } catch (const ResponseStatusException& e) {
            statusError = true;
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.text));
            EXPECT_EQ(e.Status(), c.status);
        }
        EXPECT_TRUE(statusError) << c.status;
    }
}

TEST_F(BannerListTest, DamagedTruncatedOversizedAndDtdRepliesFail)
{
    XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
    {
        // The text stops inside a start tag, so the document is not well-formed.
        LocalHttpServer server([](const QByteArray&) { return adstest::XmlReply("<Banners><Banner type=\"AdDuplex\""); });
        int32_t code = 0;
        FailureOf(downloader.GetXMLDocumentAsync(server.BaseUrl().toString() + QStringLiteral("/l.xml")), &code);
        EXPECT_EQ(code, platform::data::xml::XmlParseError);
    }
    {
        // An entity bomb behind a document type declaration is refused before anything expands.
        LocalHttpServer server([](const QByteArray&) {
            // Entity b would stand for six copies of the ten letters in a, 60 characters in all.
            // The sample can be this small because the test looks for the code of a prohibited
            // declaration, not for a limit on expansion.
            return adstest::XmlReply("<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                       "<Banners><Banner type=\"&b;\" share=\"1\" max_refresh_count=\"1\"/></Banners>");
        });
        int32_t code = 0;
        FailureOf(downloader.GetXMLDocumentAsync(server.BaseUrl().toString() + QStringLiteral("/l.xml")), &code);
        EXPECT_EQ(code, platform::data::xml::XmlDtdProhibited);
    }
    {
        LocalHttpServer server([](const QByteArray&) {
            // The padding alone is 10 bytes over the limit, and the two tags add 19 more. Spaces
            // keep the document well-formed, so its size is the reason it fails.
            return adstest::XmlReply("<Banners>" + QByteArray(XMLDocumentDownloader::MaxReplyBytes + 10, ' ') + "</Banners>");
        });
        int32_t code = 0;
        FailureOf(downloader.GetXMLDocumentAsync(server.BaseUrl().toString() + QStringLiteral("/l.xml")), &code);
        EXPECT_EQ(code, platform::hresult::E_OutOfMemory);
    }
    {
        // The server promises more than it sends and closes: a network failure, not a short list.
        adstest::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 500\r\n\r\n<Banners><Banner ");
        // Content-Length promises 500 bytes and 17 arrive. The flag tells a network failure from
        // the XML error that the cut-off text would give if it reached the parser.
        bool network = false;
        try {
            Await(downloader.GetXMLDocumentAsync(server.Url().toString()));
        } catch (const NetworkException&) {
            network = true;
        } catch (const platform::PlatformError& e) {
            // Reports the message of the wrong error, which says more than the failed flag check
            // below.
            ADD_FAILURE() << e.Message().toStdString();
        }
        EXPECT_TRUE(network);
    }
}

TEST_F(BannerListTest, RefusedConnectionIsANetworkFailure)
{
    // The server is started just to obtain a port and is destroyed at the end of the block, so
    // nothing listens there when the download connects. The address has to be copied out while the
    // server still exists.
    QUrl url;
    {
        LocalHttpServer gone([](const QByteArray&) { return adstest::XmlReply(kList); });
        url = gone.BaseUrl();
    }
    XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
    bool network = false;
    try {
        Await(downloader.GetXMLDocumentAsync(url.toString() + QStringLiteral("/l.xml")));
    } catch (const NetworkException& e) {
        network = true;
        EXPECT_EQ(e.Code(), platform::net::httperror::CannotConnect);
    }
    EXPECT_TRUE(network);
}

TEST_F(BannerListTest, FirstStartIsDueAndTheAgeCountsToTheSecond)
{
    // The day, month, hour, minute and second are chosen to show the stored format: month before
    // day, a 24-hour clock and leading zeros, giving 07/04/2016 18:05:09.
    QDateTime now(QDate(2016, 7, 4), QTime(18, 5, 9));
    ClockGuard clock(&now);
    XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
    // Nothing has been saved yet, so there is no save time to measure an age from, and the list
    // counts as due.
    EXPECT_TRUE(downloader.IsNeedToUpdate());

    // The save writes the cache and also stamps LastSaveTime from the replaced clock.
    Await(downloader.SaveToFileAsync(QStringLiteral("<Banners/>")));
    const auto container = platform::storage::ApplicationData::Current()->LocalSettings()->Containers();
    // An ASSERT, because the next statement dereferences the container it looks up.
    ASSERT_TRUE(container.contains(QStringLiteral("BannerControl_BannerSettings")));
    EXPECT_EQ(container.value(QStringLiteral("BannerControl_BannerSettings"))->Values().TryLookup<QString>(QStringLiteral("LastSaveTime")),
              QStringLiteral("07/04/2016 18:05:09"));
    EXPECT_FALSE(downloader.IsNeedToUpdate());
    now = now.addSecs(86400);
    EXPECT_FALSE(downloader.IsNeedToUpdate()) << "exactly the period old is not yet due";
    // The age is now 86401 seconds against a period of 86400, the first whole second beyond it.
    now = now.addSecs(1);
    EXPECT_TRUE(downloader.IsNeedToUpdate());
}

TEST_F(BannerListTest, UnreadableSaveTimeIsDue)
{
    // The name given here becomes the prefix of the settings container, so this downloader's save
    // time is under VideoAd_BannerSettings, apart from that of BannerControl.
    XMLDocumentDownloader downloader(86400, QStringLiteral("VideoAd"));
    Await(downloader.SaveToFileAsync(QStringLiteral("<Banners/>")));
    // Shows that the save made the list current, so the change to due below comes from the
    // overwritten text alone.
    EXPECT_FALSE(downloader.IsNeedToUpdate());
    platform::storage::ApplicationData::Current()->LocalSettings()->Containers().value(QStringLiteral("VideoAd_BannerSettings"))
        ->Values().Insert(QStringLiteral("LastSaveTime"), QStringLiteral("yesterday"));
    EXPECT_TRUE(downloader.IsNeedToUpdate());
}

TEST_F(BannerListTest, CacheRoundTripsAndAFailedWriteKeepsTheOldCacheAndStaysDue)
{
    QDateTime now(QDate(2020, 1, 2), QTime(3, 4, 5));
    ClockGuard clock(&now);
    // A period of 60 seconds lets the step of 120 seconds further down make the list due.
    XMLDocumentDownloader downloader(60, QStringLiteral("BannerControl"));
    Await(downloader.SaveLocalXMLDocumentAsync(XmlDocument::Parse(QString::fromUtf8(kList))));
    EXPECT_TRUE(QFile::exists(LocalPath(QStringLiteral("BannerControl_banner.data"))));
    const XmlDocument back = Await(downloader.GetLocalXMLDocumentAsync());
    // The count is taken from the document read back from disk, so it covers both the writing and
    // the reading.
    EXPECT_EQ(BannerManager::ParseBannerList(back).size(), 2u);

    // Two minutes later the list is due; this save fails (a folder is in the way of the
    // temporary file's rename), so the time stays and the list stays due.
    now = now.addSecs(120);
    XMLDocumentDownloader other(60, QStringLiteral("Other"));
    ASSERT_TRUE(QDir().mkpath(LocalPath(QStringLiteral("Other_banner.data"))));
    // Await would rethrow an exception, so this line also shows that a failed write is not passed
    // on to the caller.
    Await(other.SaveToFileAsync(QStringLiteral("<Banners/>")));
    // The clock has not moved since the failed save. Had that save stamped its time, the age would
    // be 0 and the list would not be due.
    EXPECT_TRUE(other.IsNeedToUpdate());
    // This downloader's save succeeded 120 seconds ago, which is past its period of 60.
    EXPECT_TRUE(downloader.IsNeedToUpdate());

    // No half-written cache is left beside the old one.
    const QStringList left = QDir(LocalPath(QString())).entryList(QDir::Files | QDir::Hidden);
    // QDir::Files leaves out the Other_banner.data folder made above, and QDir::Hidden brings in
    // temporary files whose names start with a dot, so a leftover would appear here.
    EXPECT_EQ(left, QStringList{QStringLiteral("BannerControl_banner.data")});
}

TEST_F(BannerListTest, MissingCacheIsFileNotFoundAndADamagedOneAnXmlError)
{
    XMLDocumentDownloader downloader(86400, QStringLiteral("BannerControl"));
    int32_t code = 0;
    // This has to run before the damaged file is written below, while there is still no cache.
    FailureOf(downloader.GetLocalXMLDocumentAsync(), &code);
    EXPECT_EQ(code, platform::hresult::FileNotFound);

    // The path must match the one the downloader builds from its name, BannerControl followed by
    // _banner.data.
    QFile f(LocalPath(QStringLiteral("BannerControl_banner.data")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Banners><Ban");
    // Closing flushes QFile's buffer, so the downloader finds the cut-off text on disk.
    f.close();
    FailureOf(downloader.GetLocalXMLDocumentAsync(), &code);
    EXPECT_EQ(code, platform::data::xml::XmlParseError);
}

// --- reading lists ---

struct ListCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits, as GoogleTest requires.
    const char* name;
    const char* xml;
    // "Type:share:max" per accepted entry, in order; empty with `fails` for a failed reading.
    std::vector<const char*> entries;
    // Tells a list that cannot be read from one that reads well but yields no entries, since
    // `entries` is empty in both cases.
    bool fails = false;
};

class ListReadingTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListReadingTest, Reads)
{
    const ListCase& c = GetParam();
    // Parsed outside EXPECT_THROW on purpose: the fragments are well-formed XML, so an expected
    // failure must come from ParseBannerList.
    const XmlDocument doc = XmlDocument::Parse(QString::fromUtf8(c.xml));
    if (c.fails) {
        EXPECT_THROW(BannerManager::ParseBannerList(doc), platform::PlatformError);
        return;
    }
    const auto list = BannerManager::ParseBannerList(doc);
    // An ASSERT, because the loop indexes c.entries by the size of the list.
    ASSERT_EQ(list.size(), c.entries.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Ids count accepted entries from 1, so a skipped one leaves no gap. In UnknownKindSkipped
        // the Vungle entry is second in the XML and still gets Id 1.
        EXPECT_EQ(list[i].Id, static_cast<int>(i + 1));
        const QString got = QStringLiteral("%1:%2:%3").arg(BannerTypeName(list[i].Type)).arg(list[i].Quota).arg(list[i].MaxRefreshCount);
        EXPECT_EQ(got, QString::fromLatin1(c.entries[i]));
    }
}

// A numeric type is taken by value: 2 reads as StaticPicture, and 9, which has no name, is kept
// and printed as 9. An unknown or wrongly cased name drops the entry before its share and count
// are read, so "x" and "y" do no harm there, while "1.5" on a known kind throws. The count
// 99999999999 exceeds the largest 32-bit int, 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Fragments, ListReadingTest,
    ::testing::Values(
        ListCase{"Plain", R"(<B><Banner type="PubCenter" share="1" max_refresh_count="2"/><Banner type="Smaato" share="3" max_refresh_count="4"/></B>)",
                 {"PubCenter:1:2", "Smaato:3:4"}},
        ListCase{"UnknownKindSkipped", R"(<B><Banner type="Foo" share="1" max_refresh_count="2"/><Banner type="Vungle" share="3" max_refresh_count="4"/></B>)",
                 {"Vungle:3:4"}},
        ListCase{"OtherLetterCaseSkipped", R"(<B><Banner type="pubcenter" share="1" max_refresh_count="2"/><Banner type="AdDuplex" share="3" max_refresh_count="4"/></B>)",
                 {"AdDuplex:3:4"}},
        ListCase{"EmptyTypeSkipped", R"(<B><Banner type="" share="1" max_refresh_count="2"/></B>)", {}},
        ListCase{"NumberIsAKind", R"(<B><Banner type="2" share="1" max_refresh_count="2"/><Banner type="9" share="1" max_refresh_count="0"/></B>)",
                 {"StaticPicture:1:2", "9:1:0"}},
        ListCase{"NestedAtAnyDepth", R"(<Root><Group><Deeper><Banner type="Undefined" share="7" max_refresh_count="1"/></Deeper></Group><Banner type="AdDuplex" share="1" max_refresh_count="1"/></Root>)",
                 {"Undefined:7:1", "AdDuplex:1:1"}},
        ListCase{"RootNameNotRead", R"(<Whatever><Banner type="StaticPicture" share="0" max_refresh_count="0"/></Whatever>)",
                 {"StaticPicture:0:0"}},
        ListCase{"NoBanners", R"(<Banners><Other/></Banners>)", {}},
        ListCase{"MissingType", R"(<B><Banner share="1" max_refresh_count="2"/></B>)", {}, true},
        ListCase{"MissingShare", R"(<B><Banner type="PubCenter" max_refresh_count="2"/></B>)", {}, true},
        ListCase{"MissingCount", R"(<B><Banner type="PubCenter" share="1"/></B>)", {}, true},
        ListCase{"ShareNoInteger", R"(<B><Banner type="PubCenter" share="1.5" max_refresh_count="2"/></B>)", {}, true},
        ListCase{"CountTooLarge", R"(<B><Banner type="PubCenter" share="1" max_refresh_count="99999999999"/></B>)", {}, true},
        ListCase{"SkippedEntryIsNotRead", R"(<B><Banner type="Nope" share="x" max_refresh_count="y"/></B>)", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(ListReading, TakesTheFirstAdditionalInfoBelowTheEntry)
{
    // The element with n="1" sits one level deeper than n="2" but comes earlier in the text, so
    // the test shows that document order decides and not depth.
    const XmlDocument doc = XmlDocument::Parse(QStringLiteral(
        R"(<B><Banner type="StaticPicture" share="1" max_refresh_count="2"><X><AdditionalInfo n="1"/></X><AdditionalInfo n="2"/></Banner>)"
        R"(<Banner type="AdDuplex" share="1" max_refresh_count="2"/></B>)"));
    const auto list = BannerManager::ParseBannerList(doc);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].AdditionalInfo);
    EXPECT_EQ(list[0].AdditionalInfo.GetAttribute(QStringLiteral("n")), QStringLiteral("1"));
    // An entry without the element gets an empty node that tests as false, and the reading does
    // not fail.
    EXPECT_FALSE(list[1].AdditionalInfo);
}
