/*
 * Decides whether this process becomes the running instance or hands its request to the one that
 * is. Claim alternates between two attempts: taking an exclusive flock, which leads to Listen, and
 * Send, which passes the request over the socket named from the same key. On the listening side
 * Serve checks the peer's user, gathers the message, answers with one byte and raises
 * RequestReceived for a well-formed request. Listen may run only with the lock held, because it
 * removes an existing socket file.
 */
#include "platform/appmodel/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::appmodel {

namespace {

constexpr int ConnectTimeoutMs = 1000;
constexpr int AnswerTimeoutMs = 5000;
constexpr int ReadTimeoutMs = 5000;

QString RuntimeFolder()
{
    // Private to the user (XDG_RUNTIME_DIR, or Qt's 0700 fallback under the temporary folder).
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The user id in the name gives two users who share the temporary folder different paths.
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/calvane-%1").arg(::getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// Whether the process at the other end of `socket` runs as this user.
bool PeerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, not the peer's message. Both directions use the
    // check: Serve on the sender, Send on the listener.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString key)
{
    const QString dir = RuntimeFolder();
    _serverName = QDir(dir).filePath(QStringLiteral("calvane-%1.socket").arg(key));
    _lockPath = QDir(dir).filePath(QStringLiteral("calvane-%1.lock").arg(key));
}

SingleInstance::~SingleInstance()
{
    StopListening();
    if (_lockFd >= 0)
        ::close(_lockFd); // releases the lock
}

QString SingleInstance::KeyForFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).absoluteFilePath();
    // Sixteen hex digits are the first 64 bits of the hash; they keep the socket and lock names
    // short and equally long however deep the folder is.
    return QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

SingleInstance::Role SingleInstance::Claim(const ActivationRequest& request, std::chrono::milliseconds patience)
{
    // The descriptor is kept in the object, so a repeated Claim reuses it, and a lock once taken
    // lasts until the destructor closes it.
    if (_lockFd < 0) {
        _lockFd = ::open(QFile::encodeName(_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_lockFd < 0) {
            qWarning("calvane: cannot open the instance lock %s: %s", qPrintable(_lockPath), strerror(errno));
            return Role::Failed;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Each round tries the lock before the socket, so a waiting start takes over once the old
        // process has gone. Only NoAnswer leads to another round; a refusal ends the claim at
        // once.
        if (::flock(_lockFd, LOCK_EX | LOCK_NB) == 0)
            return Listen() ? Role::First : Role::Failed;
        switch (Send(request)) {
        case SendResult::Taken: return Role::Forwarded;
        case SendResult::Refused: return Role::Failed;
        case SendResult::NoAnswer: break;
        }
        // The deadline is checked only after a full round, so even zero patience gives one try at
        // both the lock and the socket. A Send under way is not cut short and can overrun the
        // deadline by its own timeouts.
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::Failed;
        QThread::msleep(100);
    }
}

bool SingleInstance::Listen()
{
    // The lock is ours, so any socket file left is a dead instance's.
    QLocalServer::removeServer(_serverName);
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_serverName)) {
        qWarning("calvane: cannot listen on %s: %s", qPrintable(_serverName), qPrintable(_server->errorString()));
        _server.reset();
        return false;
    }
    QObject::connect(_server.get(), &QLocalServer::newConnection, _server.get(), [this] {
        while (QLocalSocket* socket = _server ? _server->nextPendingConnection() : nullptr)
            Serve(socket);
    });
    return true;
}

void SingleInstance::StopListening()
{
    // Without a server nothing is removed, so a start that only forwarded its request leaves the
    // running instance's socket file alone. It also lets the destructor call this again after an
    // explicit stop.
    if (!_server)
        return;
    _server->close();
    _server.reset();
    QLocalServer::removeServer(_serverName);
}

void SingleInstance::Serve(QLocalSocket* socket)
{
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(socket->socketDescriptor())) {
        qWarning("calvane: refused an activation request from another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that stays silent or sends too slowly is dropped.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
    // Arriving data does not restart the timer, so the 5 seconds cover the whole message and not
    // each piece. As a child of the socket, the timer is destroyed with it.
    timer->start(ReadTimeoutMs);

    // A message may arrive in several pieces; the shared buffer keeps them between calls and lives
    // as long as the connected handler.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const auto refuse = [socket] {
            socket->write("N", 1);
            socket->flush();
            socket->disconnectFromServer();
        };
        if (buffer->size() < 4)
            return;
        // For example, the header bytes 00 00 01 2C give a length of 300: with 303 bytes in the
        // buffer the handler waits, with 304 it parses, and with 305 it refuses. A length out of
        // range is refused from the header alone, before the body is gathered.
        const qint64 length = qFromBigEndian<quint32>(buffer->constData());
        if (length <= 0 || length > MaxMessageBytes || buffer->size() > 4 + length) {
            qWarning("calvane: refused an activation request of %lld bytes", static_cast<long long>(length));
            refuse();
            return;
        }
        if (buffer->size() < 4 + length)
            return;
        const auto request = ActivationRequest::FromJson(buffer->mid(4));
        buffer->clear();
        if (!request) {
            qWarning("calvane: refused a malformed activation request");
            refuse();
            return;
        }
        // The answer goes out before the event is raised, so slow handlers do not keep the sender
        // waiting. 'Y' therefore means that the request was parsed, not that it has been acted on.
        socket->write("Y", 1);
        socket->flush();
        socket->disconnectFromServer();
        RequestReceived.Raise(*request);
    });
}

SingleInstance::SendResult SingleInstance::Send(const ActivationRequest& request) const
{
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return SendResult::NoAnswer;
    // Checked before anything is written, so the request's content goes only to a process of the
    // same user.
    if (!PeerIsThisUser(socket.socketDescriptor()))
        return SendResult::Refused;
    const QByteArray body = request.ToJson();
    if (body.size() > MaxMessageBytes) {
        qWarning("calvane: the activation request is too large to hand over");
        return SendResult::Refused;
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    frame += body;
    socket.write(frame);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return SendResult::NoAnswer;
    // Bytes already buffered are looked for first, as waitForReadyRead waits for new ones. A peer
    // that closes without answering ends as NoAnswer, and Claim may then try again.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(AnswerTimeoutMs))
            return SendResult::NoAnswer;
    char answer = 0;
    socket.read(&answer, 1);
    return answer == 'Y' ? SendResult::Taken : SendResult::Refused;
}

} // namespace platform::appmodel
