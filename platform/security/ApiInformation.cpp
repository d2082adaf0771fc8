/*
 * Answers whether a platform type or property is provided by looking its full name up in two
 * in-memory sets. The type set starts with a built-in list, the property set starts empty, and the
 * Register methods add to them at run time. Both sets are shared by the whole process and guarded
 * by one mutex, which the public methods take before touching them.
 */
#include "platform/security/ApiInformation.h"

#include <QMutex>
#include <QSet>

namespace platform::security {

namespace {
QMutex typesMutex;

// Returns a reference to the live set, so the caller must hold typesMutex for as long as it uses
// the result.
QSet<QString>& Types()
{
    static QSet<QString> types{
        QStringLiteral("Windows.System.Profile.HardwareIdentification"),
        QStringLiteral("Windows.System.Profile.HardwareToken"),
        QStringLiteral("Windows.Security.Credentials.PasswordVault"),
        QStringLiteral("Windows.Security.Credentials.PasswordCredential"),
        QStringLiteral("Windows.Security.Credentials.KeyCredentialManager"),
        QStringLiteral("Windows.Security.Credentials.KeyCredential"),
        QStringLiteral("Windows.Security.Credentials.KeyCredentialRetrievalResult"),
        QStringLiteral("Windows.Security.Cryptography.CryptographicBuffer"),
        QStringLiteral("Windows.Security.Cryptography.Core.SymmetricKeyAlgorithmProvider"),
        QStringLiteral("Windows.Security.Cryptography.Core.SymmetricAlgorithmNames"),
        QStringLiteral("Windows.Security.Cryptography.Core.CryptographicEngine"),
        QStringLiteral("Windows.Security.Cryptography.Core.CryptographicKey"),
        QStringLiteral("Windows.Security.Cryptography.Core.HashAlgorithmProvider"),
        QStringLiteral("Windows.Security.Cryptography.Core.HashAlgorithmNames"),
        QStringLiteral("Windows.Foundation.Metadata.ApiInformation"),
    };
    return types;
}

// Entries join type and property with a dot: type "A.B" with property "C" is stored as "A.B.C".
// The caller must hold typesMutex.
QSet<QString>& Properties()
{
    static QSet<QString> properties;
    return properties;
}
} // namespace

bool ApiInformation::IsTypePresent(const QString& typeName)
{
    QMutexLocker lock(&typesMutex);
    return Types().contains(typeName);
}

void ApiInformation::RegisterType(const QString& typeName)
{
    if (typeName.isEmpty())
        return;
    QMutexLocker lock(&typesMutex);
    Types().insert(typeName);
}

bool ApiInformation::IsPropertyPresent(const QString& typeName, const QString& propertyName)
{
    QMutexLocker lock(&typesMutex);
    return Properties().contains(typeName + QLatin1Char('.') + propertyName);
}

void ApiInformation::RegisterProperty(const QString& typeName, const QString& propertyName)
{
    if (typeName.isEmpty() || propertyName.isEmpty())
        return;
    QMutexLocker lock(&typesMutex);
    // Registering a property implies its type, so IsTypePresent then holds for it too.
    Types().insert(typeName);
    Properties().insert(typeName + QLatin1Char('.') + propertyName);
}

} // namespace platform::security
