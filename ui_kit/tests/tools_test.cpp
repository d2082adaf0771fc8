/*
 * Checks the helper functions of Tools and the name generator, first as pure string and callback
 * work and then against a scripted HTTP server. The link tests store the server's address in the
 * local settings, request a link for an item path and compare both the returned link and the raw
 * target that the server recorded. That address is an application-wide setting, so these tests run
 * on a fixture with its own temporary store. The server shares the test's thread and answers while
 * Await runs the event loop.
 */
#include "ui_kit/Tools.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using ui_kit::NextNameGenerator;
using ui_kit::Tools;

TEST(Tools, MD5OfPaths)
{
    EXPECT_EQ(Tools::GetMD5Hash(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // A null and an empty string must hash alike; null is not an error.
    EXPECT_EQ(Tools::GetMD5Hash(QStringLiteral("")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Tools::GetMD5Hash(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // UTF-8 bytes of the path.
    EXPECT_EQ(Tools::GetMD5Hash(QString::fromUtf16(u"\u00E9")), QStringLiteral("66ddcd97cfdeabb2f6fb8a999b4bc76f"));
    // The non-ASCII letter goes into the hash as the two bytes C3 A4. Another encoding would
    // change the result for such paths only, so plain ASCII cases would not reveal it.
    EXPECT_EQ(Tools::GetMD5Hash(QString::fromUtf16(u"/home/u/Archiv \u00E4.zip")),
              QStringLiteral("d8298e36747050fcb6b66d05aa3c98c1"));
}

TEST(Tools, NextNames)
{
    struct Case {
        const char* name;
        bool trim;
        const char* first;
        const char* second;
    };
    // With trim the number goes in front of the last dot, without it at the very end. ".profile"
    // has nothing before its dot, hence the leading blank. The row with %1 and %2 makes sure that
    // such markers in a name stay literal and are not filled in with the number.
    const Case cases[] = {
        {"report.txt", true, "report (2).txt", "report (3).txt"},
        {"report.txt", false, "report.txt (2)", "report.txt (3)"},
        {".profile", true, " (2).profile", " (3).profile"},
        {"archive.tar.gz", true, "archive.tar (2).gz", "archive.tar (3).gz"},
        {"noext", true, "noext (2)", "noext (3)"},
        {"odd %1 %2.txt", true, "odd %1 %2 (2).txt", "odd %1 %2 (3).txt"},
    };
    for (const Case& c : cases) {
        NextNameGenerator gen(QString::fromUtf8(c.name), c.trim);
        // Before the first MoveNext() the unchanged name is current, so numbering starts at 2.
        EXPECT_EQ(gen.CurrentName(), QString::fromUtf8(c.name));
        gen.MoveNext();
        EXPECT_EQ(gen.CurrentName(), QString::fromUtf8(c.first)) << c.name;
        gen.MoveNext();
        // Each step starts again from the original name: "report (3).txt", not "report (2)
        // (3).txt".
        EXPECT_EQ(gen.CurrentName(), QString::fromUtf8(c.second)) << c.name;
    }
}

TEST(Tools, RaiseEventIsNullSafe)
{
    std::function<void(int, QString)> none;
    // Calling an empty std::function directly would throw std::bad_function_call.
    Tools::RaiseEvent(none, QStringLiteral("x"), 1);
    int sender = 0;
    QString args;
    std::function<void(int, QString)> handler = [&](int s, QString a) {
        sender = s;
        args = a;
    };
    // The arguments come first and the sender last, while the handler receives the sender first:
    // "data", 5 arrives as s = 5 and a = "data".
    Tools::RaiseEvent(handler, QStringLiteral("data"), 5);
    EXPECT_EQ(sender, 5);
    EXPECT_EQ(args, QStringLiteral("data"));

    platform::Event<std::nullptr_t, int> event;
    Tools::RaiseEvent(event, 3); // no handler: nothing
    int got = 0;
    event([&](std::nullptr_t, int v) { got = v; });
    // The Event form takes only the value; the handler's sender parameter is a null pointer.
    Tools::RaiseEvent(event, 4);
    EXPECT_EQ(got, 4);
}

TEST(Tools, ExtractSourceLinkTable)
{
    struct Case {
        const char* reply;
        const char* link;
    };
    // The reply is searched as text, not parsed as JSON. The link lies between the source key with
    // its opening quote and a closing quote followed by a comma, so the second row gives nothing
    // although it is valid JSON.
    const Case cases[] = {
        {R"({"id": "file.1", "source": "https://dl.example/x?a=1", "name": "x"})", "https://dl.example/x?a=1"},
        {R"({"source": "https://dl.example/last"})", ""},  // no end marker after the start
        {R"({"name": "x", "link": "y", })", ""},            // no start marker
        {R"({"source":"https://compact/x", "a": 1})", ""},  // the marker has a blank after the colon
        {R"("source": "", )", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tools::ExtractSourceLink(QString::fromUtf8(c.reply)), QString::fromUtf8(c.link)) << c.reply;
}

// The service address is kept in the local settings, so a separate root stops one test's server
// address from reaching the next.
class OneDriveLink : public ::testing::Test {
protected:
    void SetUp() override { platform::storage::ApplicationData::SetRootForTesting(_dir.path()); }
    void TearDown() override { platform::storage::ApplicationData::SetRootForTesting(QString()); }
    QTemporaryDir _dir;
};

TEST_F(OneDriveLink, ServiceAddressIsALocalSetting)
{
    EXPECT_EQ(Tools::OneDriveServiceAddress(), QUrl(QStringLiteral("https://apis.live.net")));
    Tools::OneDriveServiceAddress(QUrl(QStringLiteral("https://drive.example")));
    // Looks the key up directly to show that the address is stored as text.
    EXPECT_EQ(platform::storage::ApplicationData::Current()->LocalSettings()->Values().TryLookup<QString>(
                  QStringLiteral("OneDriveServiceAddress")),
              QStringLiteral("https://drive.example"));
    platform::storage::ApplicationData::ResetForTesting();
    // Read after the store was reset, so the address comes from what was saved.
    EXPECT_EQ(Tools::OneDriveServiceAddress(), QUrl(QStringLiteral("https://drive.example")));
    // A value of another type reads as the default.
    platform::storage::ApplicationData::Current()->LocalSettings()->Values().Insert(QStringLiteral("OneDriveServiceAddress"), 5);
    EXPECT_EQ(Tools::OneDriveServiceAddress(), QUrl(QStringLiteral("https://apis.live.net")));
    // An empty address removes the key instead of storing a blank value.
    Tools::OneDriveServiceAddress(QUrl());
    EXPECT_FALSE(platform::storage::ApplicationData::Current()->LocalSettings()->Values().HasKey(
        QStringLiteral("OneDriveServiceAddress")));
}

TEST_F(OneDriveLink, AsksTheServiceAndReadsTheSource)
{
    testsupport::LocalHttpServer server([](const QByteArray&) {
        return testsupport::HttpReply{200, R"({"id": "file.a!1", "source": "https://content.example/x.mp4", "size": 5})"};
    });
    ASSERT_TRUE(server.IsListening());
    // The added slash must not double up: the target checked below still begins with a single one.
    Tools::OneDriveServiceAddress(QUrl(server.BaseUrl().toString() + QStringLiteral("/")));
    const QString link = testsupport::Await(Tools::GetOneDriveLink(QStringLiteral("file.a!1")), 10000);
    EXPECT_EQ(link, QStringLiteral("https://content.example/x.mp4"));
    ASSERT_EQ(server.Targets().size(), 1);
    // The target is compared as it was sent, so it shows the encoding itself: "!" travels as %21.
    EXPECT_EQ(server.Targets().front(), QByteArray("/v5.0/file.a%211"));
}

TEST_F(OneDriveLink, PercentEncodesEachSegmentOfTheItemPath)
{
    // An empty JSON object has no source, which gives an empty link and not an error.
    testsupport::LocalHttpServer server([](const QByteArray&) { return testsupport::HttpReply{200, "{}"}; });
    Tools::OneDriveServiceAddress(server.BaseUrl());
    // Slashes separate segments and stay, while everything special inside a segment is escaped,
    // the percent sign included: "100%" becomes "100%25". "..x" passes because only a segment that
    // is exactly "." or ".." is refused.
    const struct {
        const char* item;
        const char* target;
    } cases[] = {
        {"me/skydrive/files?x=1#y z", "/v5.0/me/skydrive/files%3Fx%3D1%23y%20z"},
        {"folder.a!5/files", "/v5.0/folder.a%215/files"},
        {"100%/..x", "/v5.0/100%25/..x"},
        {"file.a!1", "/v5.0/file.a%211"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const QString link = testsupport::Await(Tools::GetOneDriveLink(QString::fromUtf8(c.item)), 10000);
        EXPECT_TRUE(link.isEmpty());
        // Has to stop the test here, because back() on an empty list is undefined.
        ASSERT_FALSE(server.Targets().isEmpty());
        EXPECT_EQ(server.Targets().back(), QByteArray(c.target));
    }
    // A segment that would leave the service's tree is refused before anything is sent.
    const auto sent = server.Targets().size();
    for (const char* item : {"../me/files", "me/./files", "me/.."})
        EXPECT_THROW(testsupport::Await(Tools::GetOneDriveLink(QString::fromLatin1(item)), 10000), platform::ArgumentException) << item;
    // An unchanged count shows that the refusal happened before any request went out.
    EXPECT_EQ(server.Targets().size(), sent);
}

TEST_F(OneDriveLink, HttpAndNetworkFailuresReachTheCaller)
{
    testsupport::LocalHttpServer server([](const QByteArray&) { return testsupport::HttpReply{404, "missing"}; });
    Tools::OneDriveServiceAddress(server.BaseUrl());
    try {
        testsupport::Await(Tools::GetOneDriveLink(QStringLiteral("file.x")), 10000);
        FAIL() << "a 404 must fail";
    } catch (const platform::PlatformError& e) {
        // The low 16 bits carry the HTTP status: 0x194 is 404. The upper half marks a failure from
        // HTTP.
        EXPECT_EQ(static_cast<uint32_t>(e.Code()), 0x80190194u);
    }

    // A port nobody listens on: connection refused.
    quint16 port = 0;
    {
        // The system picks a free port; leaving the block closes the probe, so nothing listens
        // there any more.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Tools::OneDriveServiceAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    EXPECT_THROW(testsupport::Await(Tools::GetOneDriveLink(QStringLiteral("file.x")), 10000), platform::PlatformError);

    // An address that is not HTTP is rejected as a bad argument, unlike the refused connection
    // above.
    Tools::OneDriveServiceAddress(QUrl(QStringLiteral("ftp://127.0.0.1/")));
    EXPECT_THROW(testsupport::Await(Tools::GetOneDriveLink(QStringLiteral("file.x")), 10000), platform::ArgumentException);
}
