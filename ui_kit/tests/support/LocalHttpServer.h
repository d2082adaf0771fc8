/*
 * Accepts connections on a free local port, reads each request up to the end of its headers and
 * answers with whatever the handler returns for the target. The constructor starts listening, so
 * BaseUrl() is usable once IsListening() is true. Everything is driven by Qt signals, so nothing
 * is answered unless the event loop runs.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: every request gets the scripted reply, and the
// request targets are recorded in arrival order. Runs on the test thread's event loop.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace testsupport {

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    int delayMs = 0; // wait before answering
};

class LocalHttpServer {
public:
    using Handler = std::function<HttpReply(const QByteArray& target)>;

    explicit LocalHttpServer(Handler handler) : _handler(std::move(handler))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = _server.nextPendingConnection())
                Serve(socket);
        });
    }

    bool IsListening() const { return _server.isListening(); }
    QUrl BaseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }
    const QList<QByteArray>& Targets() const { return _targets; }

private:
    void Serve(QTcpSocket* socket)
    {
        // Headers can arrive in pieces; the shared buffer keeps them between readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
            const QList<QByteArray> parts = requestLine.split(' ');
            // "GET /v5.0/x HTTP/1.1" yields "/v5.0/x", still percent-encoded.
            const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
            _targets.push_back(target);
            const HttpReply reply = _handler(target);
            // Copies the reply, since a delayed answer runs after this handler has returned.
            auto answer = [socket, reply] {
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
                out += "Content-Type: " + reply.contentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n";
                out += reply.body;
                socket->write(out);
                // Closes only after the pending bytes are written; the disconnected signal then
                // deletes the socket.
                socket->disconnectFromHost();
            };
            // Emptied so that later bytes do not match the same request again.
            buffer->clear();
            if (reply.delayMs > 0)
                QTimer::singleShot(reply.delayMs, socket, answer);
            else
                answer();
        });
    }

    Handler _handler;
    QTcpServer _server;
    QList<QByteArray> _targets;
};

} // namespace testsupport
