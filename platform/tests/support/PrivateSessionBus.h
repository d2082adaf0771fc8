#pragma once
// A session bus of the test's own: a dbus-daemon started for the test executable and made the
// process's session bus before anything connects to one. Desktop services the test plays
// (notification service, portal, file manager) are served on it by a second connection.
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace testsupport {

class PrivateSessionBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; answers false (with the
    // reason in `error`) when that fails.
    static bool Start(QString* error)
    {
        if (daemon)
            return true;
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon->waitForStarted(5000)) {
            *error = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        if (!SpinUntil([] { return daemon->canReadLine(); }, 10000)) {
            *error = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
        address = QString::fromUtf8(daemon->readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        if (!QDBusConnection::sessionBus().isConnected()) {
            *error = QStringLiteral("cannot connect to the private bus");
            return false;
        }
        return true;
    }

    static void Stop()
    {
        if (!daemon)
            return;
        daemon->kill();
        daemon->waitForFinished(5000);
        delete daemon;
        daemon = nullptr;
    }

    // A further connection to the bus under `name`, for a service the test serves.
    static QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
};

} // namespace testsupport
