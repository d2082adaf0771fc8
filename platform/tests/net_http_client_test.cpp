// The HTTP client against a real server on 127.0.0.1: a reply over the size limit fails with its
// own error, also when the client is dropped by the code that heard of the failure.
#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <gtest/gtest.h>

using platform::net::HttpClient;
using testsupport::HttpReply;
using testsupport::LocalHttpServer;

namespace {

// One GET with a client of its own, gone when the failure has been read: what a caller that
// keeps a client per request does.
QCoro::Task<QString> FetchWithOwnClient(QUrl url, qint64 limit)
{
    HttpClient client;
    client.MaxResponseContentBufferSize(limit);
    try {
        const QByteArray body = co_await client.GetBufferAsync(url);
        co_return QStringLiteral("%1 bytes").arg(body.size());
    } catch (const platform::PlatformError& e) {
        co_return e.Message();
    }
}

TEST(HttpClientTest, AReplyOverTheLimitFailsAndTheClientMayGoAtOnce)
{
    LocalHttpServer server([](const QByteArray&) { return HttpReply{200, QByteArray(4 * 1024 * 1024, 'x'), "image/jpeg"}; });
    ASSERT_TRUE(server.IsListening());
    const QUrl url = server.BaseUrl().resolved(QUrl(QStringLiteral("/big.jpg")));
    // The limit is passed while the reply is still arriving; the client ends inside the
    // coroutine that heard of it, which must not pull the reply from under its own signal.
    for (int i = 0; i < 8; ++i) {
        const QString answer = testsupport::Await(FetchWithOwnClient(url, 64 * 1024));
        EXPECT_TRUE(answer.contains(QStringLiteral("larger than 65536 bytes"))) << answer.toStdString();
    }
    EXPECT_EQ(testsupport::Await(FetchWithOwnClient(url, 8 * 1024 * 1024)), QStringLiteral("4194304 bytes"));
}

} // namespace
