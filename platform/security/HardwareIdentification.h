#pragma once
// A stable identifier of this computer for this application. The id is an HMAC-SHA-256 of the
// package name keyed with the system's machine id (/etc/machine-id), so it is the same in every
// run, differs between applications, and does not reveal the machine id. Where the machine id
// is missing or unreadable, a random id kept in the security folder stands in for it.
#include <QByteArray>
#include <QString>

namespace platform::security {

class HardwareToken {
public:
    HardwareToken(QByteArray id, QByteArray signature, QByteArray certificate)
        : _id(std::move(id)), _signature(std::move(signature)), _certificate(std::move(certificate)) {}

    // 32 bytes.
    const QByteArray& Id() const { return _id; }
    // This platform does not sign the id: both are empty.
    const QByteArray& Signature() const { return _signature; }
    const QByteArray& Certificate() const { return _certificate; }

private:
    QByteArray _id;
    QByteArray _signature;
    QByteArray _certificate;
};

class HardwareIdentification {
public:
    // The nonce would only enter a signature, which this platform does not make.
    static HardwareToken GetPackageSpecificToken(const QByteArray& nonce = {});

    // Configuration: the machine id file ("/etc/machine-id" unless set) and the package name
    // (Package::Current().Id().Name() unless set). Empty restores the default.
    static void SetMachineIdPath(const QString& path);
    static void SetPackageName(const QString& name);
    // Name of the file in the security folder that keeps the random stand-in for the machine id.
    static QString FallbackIdFileName() { return QStringLiteral("device-id"); }
};

} // namespace platform::security
