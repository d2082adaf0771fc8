/*
 * Looks up passwords over several vault records that share one storage name, and writes to this
 * device's record alone. Construction fixes the set of records: the default one, named by the
 * device id, and one for each credential found at that time. Lookups go through the default record
 * and then the others, while saving and removing touch just the default.
 */
#include "archive_ops/PasswordStorageManager.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "platform/security/CryptographicBuffer.h"
#include "platform/security/HardwareIdentification.h"
#include "platform/security/PasswordVault.h"

#include <QUuid>

namespace archive_ops {

using namespace platform::security;

// The parameter has been moved from, so the later initializers read _storageName instead. It must
// therefore stay declared before the two vault members.
PasswordStorageManager::PasswordStorageManager(QString storageName)
    : _storageName(std::move(storageName)), _defaultVault(_storageName, GetDeviceId()), _allVaults(GetAllVaults())
{
}

QString PasswordStorageManager::GetDeviceId()
{
    if (!ApiInformation::IsTypePresent(QStringLiteral("Windows.System.Profile.HardwareIdentification")))
        throw platform::PlatformError(platform::hresult::E_NotImpl,
                                      QStringLiteral("This device cannot be identified, so passwords cannot be saved on it."));
    const HardwareToken token = HardwareIdentification::GetPackageSpecificToken();
    // The id names this device's record and is compared exactly, so a change of case or format
    // would cut the device off from the passwords it saved before.
    return CryptographicBuffer::EncodeToHexString(token.Id()).toUpper();
}

// The list may include this device's own record, which a lookup then reads a second time with the
// same outcome.
QList<PasswordVaultManager> PasswordStorageManager::GetAllVaults() const
{
    QList<PasswordVaultManager> vaults;
    try {
        for (const PasswordCredential& c : PasswordVault().FindAllByResource(_storageName))
            vaults.append(PasswordVaultManager(_storageName, c.UserName()));
    } catch (...) {
        return {};
    }
    return vaults;
}

// Empty text stands for "not found", so an unreadable record is passed over like one without the
// name.
QString PasswordStorageManager::RetrievePassword(const QString& name) const
{
    QString password = _defaultVault.RetrievePassword(name);
    if (!password.isEmpty())
        return password;
    for (const PasswordVaultManager& vault : _allVaults) {
        password = vault.RetrievePassword(name);
        if (!password.isEmpty())
            return password;
    }
    return QString();
}

bool PasswordStorageManager::IsPasswordExists(const QString& name) const
{
    if (_defaultVault.IsPasswordExists(name))
        return true;
    for (const PasswordVaultManager& vault : _allVaults) {
        if (vault.IsPasswordExists(name))
            return true;
    }
    return false;
}

void PasswordStorageManager::SavePassword(const QString& password, const QString& name)
{
    _defaultVault.SavePassword(password, name);
}

// A copy of the name in another device's record stays, and lookups still find it.
void PasswordStorageManager::RemovePassword(const QString& name)
{
    _defaultVault.RemovePassword(name);
}

// The 16 bytes of a GUID give a key of 24 Base64 characters.
QString PasswordStorageManager::GenerateKey() const
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString key = CryptographicBuffer::EncodeToBase64String(QUuid::createUuid().toRfc4122());
        if (!IsPasswordExists(key))
            return key;
    }
    throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("No unused key could be generated."));
}

} // namespace archive_ops
