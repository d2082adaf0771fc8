/*
 * Stores credentials as a JSON list in one file and gives them back with or without their
 * passwords in view. Every operation runs inside the same locking helper, which takes the process
 * mutex and then the lock file, and loads the whole list afresh; changes write the whole list back
 * before the locks are released. Nothing is cached in the vault object, which holds just its path.
 * Listings hand out credentials whose password is set aside until the caller asks for it, while a
 * lookup by resource and user name returns it directly.
 */
#include "platform/security/PasswordVault.h"

#include "platform/foundation/Error.h"
#include "platform/security/SecureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>

namespace platform::security {

namespace {

// One lock for every vault of the process; the lock file beside the vault keeps other
// processes out while a change is read, made and written.
QMutex vaultMutex;

struct Entry {
    QString resource;
    QString userName;
    QString password;
};

// A missing or empty file is an empty vault, but unreadable content throws. Since changes load
// before they save, a damaged file is left as it is instead of being replaced by a nearly empty
// list.
QList<Entry> Load(const QString& path)
{
    const auto bytes = detail::ReadFileIfExists(path);
    QList<Entry> entries;
    if (!bytes || bytes->isEmpty())
        return entries;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    const auto damaged = [&] {
        return PlatformError(hresult::E_Fail, QStringLiteral("The password vault %1 is damaged and cannot be read.").arg(path));
    };
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw damaged();
    const QJsonValue list = doc.object().value(QStringLiteral("credentials"));
    if (!list.isArray())
        throw damaged();
    for (const QJsonValue& v : list.toArray()) {
        // toObject gives an empty object for an element that is not one, so the string checks
        // below reject it too. One bad element fails the whole load: an entry with resource and
        // userName but no password makes the vault count as damaged.
        const QJsonObject o = v.toObject();
        const QJsonValue r = o.value(QStringLiteral("resource")), u = o.value(QStringLiteral("userName")),
                         p = o.value(QStringLiteral("password"));
        if (!r.isString() || !u.isString() || !p.isString())
            throw damaged();
        entries.append({r.toString(), u.toString(), p.toString()});
    }
    return entries;
}

void Save(const QString& path, const QList<Entry>& entries)
{
    QJsonArray list;
    for (const Entry& e : entries)
        list.append(QJsonObject{{QStringLiteral("resource"), e.resource},
                                {QStringLiteral("userName"), e.userName},
                                {QStringLiteral("password"), e.password}});
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("credentials"), list}};
    detail::WriteFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Runs `work` holding both locks. The lock file lives beside the vault.
template <typename F>
auto Locked(const QString& path, F work)
{
    // The mutex is not recursive, so work must not call another vault operation, or the thread
    // would wait for itself. On return or exception the lock file is released first, then the
    // mutex.
    QMutexLocker guard(&vaultMutex);
    // The folder has to exist before the lock file can be created in it.
    detail::EnsurePrivateFolder(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock file older than 30 seconds may be treated as stale, for instance one left behind by a
    // crash. A live holder is waited for up to 10 seconds.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) {
        // LockFailedError means another holder kept the lock for the whole wait, so trying later
        // can help. Other errors, such as a missing permission, are reported as denied access.
        if (lock.error() == QLockFile::LockFailedError)
            throw PlatformError(hresult::Busy, QStringLiteral("The password vault %1 is in use.").arg(path));
        throw PlatformError(hresult::E_AccessDenied, QStringLiteral("The password vault %1 cannot be locked.").arg(path));
    }
    return work();
}

// Being noreturn lets a lambda such as the one in Retrieve end with this call and no return value.
[[noreturn]] void NotFound(const QString& what)
{
    throw PlatformError(ElementNotFound, QStringLiteral("No credential was found for %1.").arg(what));
}

} // namespace

PasswordCredential::PasswordCredential(QString resource, QString userName, QString password)
    : _resource(std::move(resource)), _userName(std::move(userName)), _password(std::move(password))
{
}

void PasswordCredential::Password(const QString& value)
{
    // A password set by hand replaces the withheld one as well; otherwise a later RetrievePassword
    // would bring the old value back.
    _password = value;
    _withheld = false;
    _withheldPassword.clear();
}

void PasswordCredential::RetrievePassword()
{
    // The password comes from the object, not from the file, so it is the one stored when the
    // listing was made. A second call, or one on a credential that withholds nothing, changes
    // nothing.
    if (_withheld) {
        _password = _withheldPassword;
        _withheldPassword.clear();
        _withheld = false;
    }
}

PasswordCredential PasswordVault::Withheld(const QString& resource, const QString& userName, const QString& password)
{
    PasswordCredential c(resource, userName, QString());
    c._withheld = true;
    c._withheldPassword = password;
    return c;
}

PasswordVault::PasswordVault() : PasswordVault(QDir(SecurityStorage::Folder()).filePath(FileName())) {}

PasswordVault::PasswordVault(QString filePath) : _path(std::move(filePath)) {}

void PasswordVault::Add(const PasswordCredential& credential)
{
    if (credential.Resource().isEmpty())
        throw ArgumentException(QStringLiteral("A credential needs a resource."));
    if (credential.UserName().isEmpty())
        throw ArgumentException(QStringLiteral("A credential needs a user name."));
    // A credential from a listing shows an empty password, so its withheld one is taken. Listing a
    // credential in one vault and adding it to another therefore copies the real password.
    const QString password = credential._withheld ? credential._withheldPassword : credential._password;
    Locked(_path, [&] {
        QList<Entry> entries = Load(_path);
        bool replaced = false;
        for (Entry& e : entries) {
            // Resource and user name together form the key, compared with case: mail/Ann and
            // mail/ann are two entries. A replaced entry keeps its place in the list, and a new
            // one goes to the end.
            if (e.resource == credential.Resource() && e.userName == credential.UserName()) {
                e.password = password;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            entries.append({credential.Resource(), credential.UserName(), password});
        Save(_path, entries);
    });
}

void PasswordVault::Remove(const PasswordCredential& credential)
{
    Locked(_path, [&] {
        QList<Entry> entries = Load(_path);
        // The password of the given credential plays no part in the match, so one from a listing
        // can be passed as it is.
        const auto removed = entries.removeIf([&](const Entry& e) {
            return e.resource == credential.Resource() && e.userName == credential.UserName();
        });
        // Throwing before Save leaves the file unwritten when nothing matched.
        if (removed == 0)
            NotFound(credential.Resource() + QLatin1Char('/') + credential.UserName());
        Save(_path, entries);
    });
}

PasswordCredential PasswordVault::Retrieve(const QString& resource, const QString& userName) const
{
    return Locked(_path, [&] {
        for (const Entry& e : Load(_path)) {
            if (e.resource == resource && e.userName == userName)
                return PasswordCredential(e.resource, e.userName, e.password);
        }
        NotFound(resource + QLatin1Char('/') + userName);
    });
}

QList<PasswordCredential> PasswordVault::FindAllByResource(const QString& resource) const
{
    return Locked(_path, [&] {
        QList<PasswordCredential> found;
        for (const Entry& e : Load(_path)) {
            if (e.resource == resource) {
                found.append(Withheld(e.resource, e.userName, e.password));
            }
        }
        // No match is an error here, unlike in RetrieveAll, so callers must expect ElementNotFound
        // for a resource without credentials.
        if (found.isEmpty())
            NotFound(QStringLiteral("the resource ") + resource);
        return found;
    });
}

QList<PasswordCredential> PasswordVault::FindAllByUserName(const QString& userName) const
{
    return Locked(_path, [&] {
        QList<PasswordCredential> found;
        for (const Entry& e : Load(_path)) {
            if (e.userName == userName) {
                found.append(Withheld(e.resource, e.userName, e.password));
            }
        }
        if (found.isEmpty())
            NotFound(QStringLiteral("the user name ") + userName);
        return found;
    });
}

QList<PasswordCredential> PasswordVault::RetrieveAll() const
{
    return Locked(_path, [&] {
        QList<PasswordCredential> found;
        for (const Entry& e : Load(_path)) {
            // Withheld entries keep the passwords out of Password() until RetrievePassword is
            // called, though each object already carries its own. An empty vault gives an empty
            // list, not an error.
            found.append(Withheld(e.resource, e.userName, e.password));
        }
        return found;
    });
}

} // namespace platform::security
