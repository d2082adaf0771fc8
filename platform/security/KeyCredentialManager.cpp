/*
 * Hands out named keys once the installed verifier has confirmed the user, and keeps them in a
 * table in memory that ends with the process. A creation request takes the verifier, asks whether
 * it is available, lets it question the user, and stores a new key only on a Verified verdict;
 * opening and deleting work on the table alone. One mutex guards both the table and the installed
 * verifier. It is not recursive and is not held across an await, so an open prompt does not block
 * other callers.
 */
#include "platform/security/KeyCredentialManager.h"

#include "platform/foundation/Error.h"
#include "platform/security/PasswordVault.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace platform::security {

namespace {
Q_LOGGING_CATEGORY(lcKeys, "calvane.security.keys")

QMutex keysMutex;
std::shared_ptr<IUserVerifier> installedVerifier;
QHash<QString, std::shared_ptr<KeyCredential>> keys;

QByteArray NewPublicKey()
{
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!pkey)
        throw PlatformError(hresult::E_Fail, QStringLiteral("A key pair could not be generated."));
    // With der null, i2d_PUBKEY allocates the buffer itself, so the bytes are copied into the
    // QByteArray and the buffer is then released with OPENSSL_free. The encoding does not depend
    // on the pair, which can be freed before the length is checked.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(pkey, &der);
    EVP_PKEY_free(pkey);
    if (length <= 0 || !der)
        throw PlatformError(hresult::E_Fail, QStringLiteral("The public key could not be encoded."));
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}
} // namespace

QCoro::Task<bool> KeyCredentialManager::IsSupportedAsync()
{
    // This copy of the shared pointer keeps the verifier alive through the await even if
    // SetVerifier replaces it meanwhile.
    const auto verifier = Verifier();
    if (!verifier)
        co_return false;
    try {
        auto availability = verifier->IsAvailableAsync();
        co_return co_await std::move(availability);
    } catch (...) {
        qCWarning(lcKeys) << "The user verifier failed to answer whether it is available:" << MessageOf(std::current_exception());
        co_return false;
    }
}

QCoro::Task<KeyCredentialRetrievalResult> KeyCredentialManager::RequestCreateAsync(QString name, KeyCredentialCreationOption option)
{
    try {
        const auto verifier = Verifier();
        if (!verifier)
            co_return KeyCredentialRetrievalResult(KeyCredentialStatus::NotFound);
        auto availability = verifier->IsAvailableAsync();
        if (!co_await std::move(availability))
            co_return KeyCredentialRetrievalResult(KeyCredentialStatus::NotFound);
        // A taken name is refused before the user is bothered with a prompt. The lock ends with
        // this block, ahead of the next await.
        if (option == KeyCredentialCreationOption::FailIfExists) {
            QMutexLocker lock(&keysMutex);
            if (keys.contains(name))
                co_return KeyCredentialRetrievalResult(KeyCredentialStatus::CredentialAlreadyExists);
        }
        // The awaited task is a named local: g++ 12 mishandles temporaries inside co_await.
        auto verifying = verifier->VerifyAsync(name);
        const UserVerificationResult verdict = co_await std::move(verifying);
        switch (verdict) {
        case UserVerificationResult::Verified: break;
        case UserVerificationResult::Canceled: co_return KeyCredentialRetrievalResult(KeyCredentialStatus::UserCanceled);
        case UserVerificationResult::Unavailable: co_return KeyCredentialRetrievalResult(KeyCredentialStatus::NotFound);
        case UserVerificationResult::Failed:
        default: co_return KeyCredentialRetrievalResult(KeyCredentialStatus::UnknownError);
        }
        auto credential = std::make_shared<KeyCredential>(name, NewPublicKey());
        QMutexLocker lock(&keysMutex);
        // Checked again because the table was unlocked during the prompt: two FailIfExists
        // requests for one name can both pass the first check, and the later one to arrive here
        // gets CredentialAlreadyExists. With ReplaceExisting the insert overwrites the entry,
        // while holders of the old credential keep their object.
        if (option == KeyCredentialCreationOption::FailIfExists && keys.contains(name))
            co_return KeyCredentialRetrievalResult(KeyCredentialStatus::CredentialAlreadyExists);
        keys.insert(name, credential);
        co_return KeyCredentialRetrievalResult(KeyCredentialStatus::Success, credential);
    } catch (...) {
        qCWarning(lcKeys) << "Creating a key failed:" << MessageOf(std::current_exception());
        co_return KeyCredentialRetrievalResult(KeyCredentialStatus::UnknownError);
    }
}

QCoro::Task<KeyCredentialRetrievalResult> KeyCredentialManager::OpenAsync(QString name)
{
    QMutexLocker lock(&keysMutex);
    const auto it = keys.constFind(name);
    if (it == keys.constEnd())
        co_return KeyCredentialRetrievalResult(KeyCredentialStatus::NotFound);
    co_return KeyCredentialRetrievalResult(KeyCredentialStatus::Success, *it);
}

QCoro::Task<void> KeyCredentialManager::DeleteAsync(QString name)
{
    QMutexLocker lock(&keysMutex);
    // remove answers the number of entries taken out, so 0 means the name was unknown. The
    // exception reaches the caller when the task is awaited.
    if (keys.remove(name) == 0)
        throw PlatformError(ElementNotFound, QStringLiteral("There is no key named %1.").arg(name));
    co_return;
}

void KeyCredentialManager::SetVerifier(std::shared_ptr<IUserVerifier> verifier)
{
    QMutexLocker lock(&keysMutex);
    installedVerifier = std::move(verifier);
}

std::shared_ptr<IUserVerifier> KeyCredentialManager::Verifier()
{
    QMutexLocker lock(&keysMutex);
    return installedVerifier;
}

} // namespace platform::security
