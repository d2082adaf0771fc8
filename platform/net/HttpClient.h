#pragma once
// A small HTTP client over Qt's network access. Requests run on the calling thread's event loop
// (the thread needs one); a request that fails, times out or answers with a status outside
// 200-299 fails the operation with a PlatformError.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace platform::net {

namespace httperror {
// HRESULTs of failed requests: the HTTP status is added to StatusBase (404 gives 0x80190194).
constexpr int32_t StatusBase = static_cast<int32_t>(0x80190000);
constexpr int32_t Timeout = static_cast<int32_t>(0x80072EE2);
constexpr int32_t NameNotResolved = static_cast<int32_t>(0x80072EE7);
constexpr int32_t CannotConnect = static_cast<int32_t>(0x80072EFD);
constexpr int32_t ConnectionReset = static_cast<int32_t>(0x80072EFF);
constexpr int32_t SecureFailure = static_cast<int32_t>(0x80072F8F);
constexpr int32_t InvalidUrl = static_cast<int32_t>(0x80072EE5);
} // namespace httperror

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `uri` and answer the body as text (decoded by the reply's charset, UTF-8 otherwise).
    QCoro::Task<QString> GetStringAsync(QUrl uri);
    // GET `uri` and answer the body as bytes.
    QCoro::Task<QByteArray> GetBufferAsync(QUrl uri);
    // GET `uri` and answer the body with the reply's Content-Type as sent.
    struct Content {
        QByteArray body;
        QByteArray contentType;
    };
    QCoro::Task<Content> GetContentAsync(QUrl uri);

    // Time allowed for one whole request; 30 seconds unless changed.
    std::chrono::milliseconds Timeout() const noexcept { return _timeout; }
    void Timeout(std::chrono::milliseconds value) noexcept { _timeout = value; }

    // Bodies longer than this fail the request instead of filling memory; 64 MiB unless changed.
    qint64 MaxResponseContentBufferSize() const noexcept { return _maxBody; }
    void MaxResponseContentBufferSize(qint64 value) noexcept { _maxBody = value; }

private:
    using Response = Content;
    QCoro::Task<Response> GetAsync(QUrl uri);

    std::unique_ptr<QNetworkAccessManager> _manager;
    std::chrono::milliseconds _timeout{30000};
    qint64 _maxBody = 64 * 1024 * 1024;
};

} // namespace platform::net
