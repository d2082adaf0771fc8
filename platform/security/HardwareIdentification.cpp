/*
 * Derives a device token as an HMAC-SHA256 over the package name, keyed with a machine id, so
 * different packages on one machine get different tokens. The id comes from the machine id file
 * or, if that gives none, from a random id kept in the security storage folder. The setters
 * override the file path and package name under the same mutex as the token call; an empty
 * override selects the default.
 */
#include "platform/security/HardwareIdentification.h"

#include "platform/foundation/Error.h"
#include "platform/security/CryptographicBuffer.h"
#include "platform/security/SecureFile.h"
#include "platform/system/Package.h"

#include <QDir>
#include <QMutex>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::security {

namespace {
QMutex configMutex;
QString machineIdPath;
QString packageName;

QString DefaultPackageName()
{
    const QString name = system::Package::Current().Id().Name();
    if (name.isEmpty())
        throw PlatformError(hresult::E_Fail, QStringLiteral("The package description names no package; no device id can be derived."));
    return name;
}

// A machine id is 32 hexadecimal digits; anything else is treated as missing.
std::optional<QByteArray> ReadMachineId(const QString& path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = detail::ReadFileIfExists(path);
    } catch (const PlatformError&) {
        // A file that cannot be read counts as missing, so the caller moves on to the fallback id.
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    // Trimming removes the newline FallbackId writes, and lower-casing keeps the token the same
    // whichever case the file uses.
    const QByteArray id = bytes->trimmed().toLower();
    if (id.size() != 32 || id == QByteArray(32, '0'))
        return std::nullopt;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return id;
}

// The random stand-in for the machine id, created on first use. Callers hold configMutex.
QByteArray FallbackId()
{
    const QString path = QDir(SecurityStorage::Folder()).filePath(HardwareIdentification::FallbackIdFileName());
    if (auto id = ReadMachineId(path))
        return *id;
    // 16 random bytes give the 32 digits ReadMachineId expects. Storing them lets later calls find
    // the same id; if the file is lost or damaged, a new id and different tokens follow.
    const QByteArray id = CryptographicBuffer::EncodeToHexString(CryptographicBuffer::GenerateRandom(16)).toLatin1();
    detail::WriteFileAtomically(path, id + '\n');
    return id;
}
} // namespace

HardwareToken HardwareIdentification::GetPackageSpecificToken(const QByteArray& nonce)
{
    Q_UNUSED(nonce);
    // Held throughout, so two threads cannot each create a fallback id. QMutex is not recursive:
    // nothing called below may use the setters.
    QMutexLocker lock(&configMutex);
    const QString idPath = machineIdPath.isEmpty() ? QStringLiteral("/etc/machine-id") : machineIdPath;
    const QByteArray machineId = ReadMachineId(idPath).value_or(QByteArray());
    // The key is the 32 digits as text, not the 16 bytes they encode; decoding them would change
    // existing tokens.
    const QByteArray key = machineId.isEmpty() ? FallbackId() : machineId;
    const QByteArray message = (packageName.isEmpty() ? DefaultPackageName() : packageName).toUtf8();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.constData()),
              static_cast<size_t>(message.size()), digest, &length))
        throw PlatformError(hresult::E_Fail, QStringLiteral("The device id could not be derived."));
    return HardwareToken(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)), {}, {});
}

void HardwareIdentification::SetMachineIdPath(const QString& path)
{
    QMutexLocker lock(&configMutex);
    machineIdPath = path;
}

void HardwareIdentification::SetPackageName(const QString& name)
{
    QMutexLocker lock(&configMutex);
    packageName = name;
}

} // namespace platform::security
