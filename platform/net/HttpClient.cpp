/*
 * Fetches HTTP addresses with Qt's network classes as coroutines. GetAsync does the work: it
 * checks the address, sends the request, waits, and turns each failure into an exception with a
 * result code, so a returned Response means success. The other getters await it and pass on the
 * body, the decoded text or the whole content. The manager owns the replies, so a reply can vanish
 * along with its client during a wait, and the code after the wait allows for that.
 */
#include "platform/net/HttpClient.h"

#include "platform/foundation/Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

namespace platform::net {

namespace {

// Used when no HTTP error status explains the failure. Errors not listed become E_Fail.
HResult HResultOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError: return httperror::NameNotResolved;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return httperror::CannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError: return httperror::ConnectionReset;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    // Qt aborts a request whose transfer timeout runs out and reports it as cancelled, hence
    // Timeout. The abort for an oversized body looks the same, so GetAsync tests for that one
    // first.
    case QNetworkReply::OperationCanceledError: return httperror::Timeout;
    case QNetworkReply::SslHandshakeFailedError: return httperror::SecureFailure;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError: return httperror::InvalidUrl;
    default: return hresult::E_Fail;
    }
}

// Uses the first charset that Qt can decode, and UTF-8 when none is given or known. From
// text/html; charset="ISO-8859-1" the second part is trimmed, its first 8 characters are cut, and
// the quotes are removed, leaving ISO-8859-1.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    // Content-Type: text/plain; charset=...
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray name = p.mid(8).trimmed();
            // The size test keeps a lone quote character from counting as both the opening and the
            // closing one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            QStringDecoder decoder(name.constData());
            if (decoder.isValid())
                return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}

} // namespace

HttpClient::HttpClient() : _manager(std::make_unique<QNetworkAccessManager>()) {}

HttpClient::~HttpClient()
{
    // The manager owns its replies; a client dropped from inside a reply's signal (its caller
    // resumed by the reply's end) leaves them to go once that signal has returned.
    if (_manager)
        _manager.release()->deleteLater();
}

// Takes the address by value so the coroutine keeps its own copy for the messages built after the
// wait. Exceptions reach the caller when it awaits the task.
QCoro::Task<HttpClient::Response> HttpClient::GetAsync(QUrl uri)
{
    if (!uri.isValid() || uri.isRelative()
        || (uri.scheme() != QLatin1String("http") && uri.scheme() != QLatin1String("https")))
        throw ArgumentException(QStringLiteral("Not an HTTP address: %1").arg(uri.toDisplayString()),
                                httperror::InvalidUrl);

    QNetworkRequest request(uri);
    // The setter takes an int of milliseconds, so a longer timeout is capped at INT_MAX instead of
    // overflowing.
    request.setTransferTimeout(static_cast<int>(std::min<std::chrono::milliseconds::rep>(_timeout.count(), INT_MAX)));
    // Follows redirects but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // QPointer turns null when the reply is deleted, which is what the check after the wait relies
    // on.
    QPointer<QNetworkReply> reply = _manager->get(request);
    // The limit is copied and the flag below is shared, so the progress handler never touches the
    // client, which may be gone by then.
    const qint64 maxBody = _maxBody;
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBody, tooLarge](qint64 received, qint64) {
        // The limit itself is allowed: with 1000, a body of 1000 bytes passes and 1001 aborts. The
        // flag also keeps the abort from being queued twice.
        if (received > maxBody && reply && !*tooLarge) {
            *tooLarge = true;
            // Aborted from the event loop, not inside the reply's own signal: the abort finishes
            // the reply, which resumes the waiting caller at once, and a caller that then drops
            // its client (and with it the reply) must not do so while the reply is still
            // emitting.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    co_await reply.get();
    if (!reply)
        throw PlatformError(hresult::E_Abort, QStringLiteral("The request to %1 was dropped.").arg(uri.toDisplayString()));
    // Disposes of the reply on return and on each throw below. It uses deleteLater because this
    // code may be running inside the reply's finished signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply.get(), [](QNetworkReply* r) { r->deleteLater(); });

    // Has to precede the error check, which would report this abort as a timeout.
    if (*tooLarge)
        throw PlatformError(hresult::E_OutOfMemory,
                            QStringLiteral("The reply of %1 is larger than %2 bytes.").arg(uri.toDisplayString(), QString::number(maxBody)));

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // Comes before the error check because Qt also flags a 404 as a network error, which would end
    // up as E_Fail; here it becomes StatusBase + 404. A status of 0 means that no HTTP answer
    // arrived.
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw PlatformError(httperror::StatusBase + status,
                            QStringLiteral("Response status code does not indicate success: %1 (%2).").arg(QString::number(status), reason));
    }
    // Catches failures without a status as well as a transfer that broke off after a 2xx status.
    if (reply->error() != QNetworkReply::NoError)
        throw PlatformError(HResultOfNetworkError(reply->error()),
                            QStringLiteral("The request to %1 failed: %2").arg(uri.toDisplayString(), reply->errorString()));

    Response response;
    response.body = reply->readAll();
    // Empty when the server sent no such header, in which case DecodeBody falls back to UTF-8.
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    co_return response;
}

QCoro::Task<QString> HttpClient::GetStringAsync(QUrl uri)
{
    Response response = co_await GetAsync(std::move(uri));
    co_return DecodeBody(response.body, response.contentType);
}

QCoro::Task<QByteArray> HttpClient::GetBufferAsync(QUrl uri)
{
    Response response = co_await GetAsync(std::move(uri));
    co_return response.body;
}

QCoro::Task<HttpClient::Content> HttpClient::GetContentAsync(QUrl uri)
{
    co_return co_await GetAsync(std::move(uri));
}

} // namespace platform::net
