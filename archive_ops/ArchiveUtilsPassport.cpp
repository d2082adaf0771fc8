// User verification members of ArchiveUtils.
#include "archive_ops/ArchiveUtils.h"

#include "archive_ops/ResourceTexts.h"

#include "platform/security/Cryptography.h"
#include "platform/security/CryptographicBuffer.h"
#include "platform/security/KeyCredentialManager.h"
#include "platform/xaml/popups/MessageDialog.h"

namespace archive_ops {

using namespace platform::security;

// Only asks whether the device can verify the user. It requests no credential, unlike
// AuthenticatePassportAsync.
QCoro::Task<bool> ArchiveUtils::IsAuthenticatePassportSupportedAsync()
{
    auto supported = KeyCredentialManager::IsSupportedAsync();
    co_return co_await std::move(supported);
}

// Verifies the user by requesting a new credential under a fixed name; only the status of that
// request counts, the credential itself is not used. False stands both for an unsupported device
// and for a request that did not succeed.
QCoro::Task<bool> ArchiveUtils::AuthenticatePassportAsync()
{
    auto supported = KeyCredentialManager::IsSupportedAsync();
    if (!co_await std::move(supported))
        co_return false;
    auto request = KeyCredentialManager::RequestCreateAsync(QStringLiteral("AuthenticatePassport"), KeyCredentialCreationOption::ReplaceExisting);
    const KeyCredentialRetrievalResult result = co_await std::move(request);
    co_return result.Status() == KeyCredentialStatus::Success;
}

// Makes a password from a fresh key pair: the public key is hashed with SHA-256 and the 32-byte
// digest becomes 44 Base64 characters. The credential is then deleted, so a later call yields a
// different password and the caller has to keep this one. An empty string means that no password
// was made.
QCoro::Task<QString> ArchiveUtils::CreatePassportPassword()
{
    QString password;
    auto supported = KeyCredentialManager::IsSupportedAsync();
    if (!co_await std::move(supported))
        co_return password;
    const QString name = QStringLiteral("CreatePassportPassword");
    auto request = KeyCredentialManager::RequestCreateAsync(name, KeyCredentialCreationOption::ReplaceExisting);
    const KeyCredentialRetrievalResult result = co_await std::move(request);
    if (result.Status() == KeyCredentialStatus::Success) {
        // A success without a credential is treated like an empty key, which leaves the password
        // empty.
        const QByteArray publicKey = result.Credential() ? result.Credential()->RetrievePublicKey() : QByteArray();
        if (!publicKey.isEmpty()) {
            const auto sha256 = HashAlgorithmProvider::OpenAlgorithm(HashAlgorithmNames::Sha256());
            password = CryptographicBuffer::EncodeToBase64String(sha256->HashData(publicKey));
        }
        // Comes after the key has been read, and also runs when the key was empty, so that the
        // credential does not stay behind.
        auto deletion = KeyCredentialManager::DeleteAsync(name);
        co_await std::move(deletion);
    }
    co_return password;
}

QCoro::Task<void> ArchiveUtils::PleaseEnableWindowsHelloMessage()
{
    const ResourceTexts texts;
    auto message = std::make_shared<platform::ui::popups::MessageDialog>(texts.GetString(QStringLiteral("EnableWindowsHelloMessage")),
                                                                         texts.GetString(QStringLiteral("ErrorTitle")));
    message->CancelCommandIndex(0);
    auto shown = message->ShowAsync();
    co_await std::move(shown);
}

} // namespace archive_ops
