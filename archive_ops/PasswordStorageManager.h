#pragma once
// The saved passwords of the user across their devices. Each device writes only its own record
// (PasswordVaultManager for this device's id) and reads its own record first, then the records
// of the user's other devices in the vault's order.
#include "archive_ops/PasswordVaultManager.h"

#include <QList>
#include <QString>

namespace archive_ops {

class PasswordStorageManager {
public:
    // The storage name the password prompt uses.
    static QString DefaultStorageName() { return QStringLiteral("storage v0.1"); }

    // Fails (PlatformError E_NOTIMPL) on a device without hardware identification.
    explicit PasswordStorageManager(QString storageName);

    // This device's id: the hardware token's id as upper-case hexadecimal, two digits a byte.
    static QString GetDeviceId();

    // One record manager per credential of the storage name; empty on any failure.
    QList<PasswordVaultManager> GetAllVaults() const;

    // This device's password of the name, else the first non-empty one of the other records,
    // else the empty text.
    QString RetrievePassword(const QString& name) const;
    bool IsPasswordExists(const QString& name) const;
    // On this device's record only. SavePassword fails when the name is already saved there.
    void SavePassword(const QString& password, const QString& name);
    void RemovePassword(const QString& name);
    // A fresh random name that is not saved anywhere (Base64 of a new GUID); fails after five
    // collisions.
    QString GenerateKey() const;

    const PasswordVaultManager& DefaultVault() const { return _defaultVault; }
    const QList<PasswordVaultManager>& AllVaults() const { return _allVaults; }

private:
    QString _storageName;
    PasswordVaultManager _defaultVault;
    QList<PasswordVaultManager> _allVaults;
};

} // namespace archive_ops
