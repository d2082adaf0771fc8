#pragma once
// The user's saved credentials: (resource, user name, password) triples kept in the vault file
// of the local folder. The file is readable by its owner only (mode 0600) and every change
// rewrites it atomically. Each operation reads the file again under a process-wide lock and a
// lock file, so several PasswordVault objects, threads and processes see one consistent vault.
#include "platform/foundation/HResult.h"

#include <QList>
#include <QString>

namespace platform::security {

// HRESULT of a credential that is not in the vault.
inline constexpr HResult ElementNotFound = static_cast<HResult>(0x80070490);

class PasswordCredential {
public:
    PasswordCredential() = default;
    PasswordCredential(QString resource, QString userName, QString password);

    const QString& Resource() const { return _resource; }
    void Resource(const QString& value) { _resource = value; }
    const QString& UserName() const { return _userName; }
    void UserName(const QString& value) { _userName = value; }
    // Empty for credentials from a listing (FindAllByResource, RetrieveAll) until
    // RetrievePassword has been called.
    const QString& Password() const { return _password; }
    void Password(const QString& value);
    void RetrievePassword();

private:
    friend class PasswordVault;
    QString _resource;
    QString _userName;
    QString _password;
    QString _withheldPassword;
    bool _withheld = false;
};

class PasswordVault {
public:
    // The vault file of SecurityStorage::Folder().
    PasswordVault();
    // A vault in another file (tools and tests).
    explicit PasswordVault(QString filePath);

    static QString FileName() { return QStringLiteral("passwordvault.json"); }
    const QString& FilePath() const { return _path; }

    // Adds the credential, or replaces the one with the same resource and user name. Resource
    // and user name must not be empty.
    void Add(const PasswordCredential& credential);
    // Removes the credential of that resource and user name; fails (ElementNotFound) when absent.
    void Remove(const PasswordCredential& credential);
    // The credential with its password; fails (ElementNotFound) when absent.
    PasswordCredential Retrieve(const QString& resource, const QString& userName) const;
    // Credentials of the resource in the vault's order, passwords withheld; fails
    // (ElementNotFound) when there is none.
    QList<PasswordCredential> FindAllByResource(const QString& resource) const;
    QList<PasswordCredential> FindAllByUserName(const QString& userName) const;
    // Every credential, passwords withheld; empty when the vault is empty.
    QList<PasswordCredential> RetrieveAll() const;

private:
    static PasswordCredential Withheld(const QString& resource, const QString& userName, const QString& password);

    QString _path;
};

} // namespace platform::security
