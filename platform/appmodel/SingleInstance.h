#pragma once
// One running instance per user and data folder. The first start takes an exclusive lock and
// listens on a local socket in the user's runtime folder; a later start finds the lock taken,
// hands its activation request to the running instance over the socket and ends. The lock is
// the kernel's (flock), so it goes with the process however it ends; a start that finds the
// lock held but nobody answering (the old instance is just shutting down) waits for the lock.
//
// Messages: a 4-byte big-endian length and that many bytes of JSON (ActivationRequest), at most
// MaxMessageBytes; the instance answers one byte, 'Y' taken or 'N' refused. Connections from
// another user, oversized or malformed messages and silent peers are refused and dropped.
#include "platform/appmodel/ActivationRequest.h"
#include "platform/foundation/Event.h"

#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform::appmodel {

class SingleInstance {
public:
    enum class Role { First, Forwarded, Failed };
    static constexpr qint64 MaxMessageBytes = 1 << 20;

    // `key` names the instance; KeyForFolder gives the one of a data folder.
    explicit SingleInstance(QString key);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    static QString KeyForFolder(const QString& folder);

    // Becomes the first instance, or hands `request` to the running one. Failed when neither
    // works within `patience` (the socket cannot be made, or the running instance refused).
    Role Claim(const ActivationRequest& request, std::chrono::milliseconds patience = std::chrono::seconds(15));

    // The first instance's socket, a path in the runtime folder.
    QString ServerName() const { return _serverName; }
    // Stops taking requests (the application is ending); the lock stays until destruction.
    void StopListening();

    // On the first instance, for every request a later start handed over.
    Event<const ActivationRequest&> RequestReceived;

private:
    enum class SendResult { Taken, Refused, NoAnswer };
    SendResult Send(const ActivationRequest& request) const;
    bool Listen();
    void Serve(QLocalSocket* socket);

    QString _serverName;
    QString _lockPath;
    int _lockFd = -1;
    std::unique_ptr<QLocalServer> _server;
};

} // namespace platform::appmodel
