#pragma once
// Keys that are unlocked by verifying the user. Verification is done by a pluggable verifier
// (IUserVerifier) that the application installs; without one, the service is unsupported and
// no request prompts. The keys are EC P-256 key pairs kept in this process only: they are made
// to prove, at the moment of the request, that the user is present.
#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace platform::security {

enum class KeyCredentialStatus {
    Success = 0,
    UnknownError = 1,
    NotFound = 2,
    UserCanceled = 3,
    UserPrefersPassword = 4,
    CredentialAlreadyExists = 5,
    SecurityDeviceLocked = 6,
};

enum class KeyCredentialCreationOption { ReplaceExisting = 0, FailIfExists = 1 };

enum class UserVerificationResult {
    Verified,    // the user proved who they are
    Canceled,    // the user declined
    Failed,      // the proof was wrong (after the verifier's own retries) or the check failed
    Unavailable, // the verifier cannot verify anyone on this computer now
};

class IUserVerifier {
public:
    virtual ~IUserVerifier() = default;
    // Whether the user can be verified here, without asking them anything.
    virtual QCoro::Task<bool> IsAvailableAsync() = 0;
    // Asks the user to prove who they are; `purpose` is the name of the key being made.
    virtual QCoro::Task<UserVerificationResult> VerifyAsync(QString purpose) = 0;
};

class KeyCredential {
public:
    KeyCredential(QString name, QByteArray publicKey) : _name(std::move(name)), _publicKey(std::move(publicKey)) {}

    const QString& Name() const { return _name; }
    // DER SubjectPublicKeyInfo of the key pair.
    QByteArray RetrievePublicKey() const { return _publicKey; }

private:
    QString _name;
    QByteArray _publicKey;
};

class KeyCredentialRetrievalResult {
public:
    explicit KeyCredentialRetrievalResult(KeyCredentialStatus status, std::shared_ptr<KeyCredential> credential = nullptr)
        : _status(status), _credential(std::move(credential)) {}

    KeyCredentialStatus Status() const { return _status; }
    // Present on Success only.
    const std::shared_ptr<KeyCredential>& Credential() const { return _credential; }

private:
    KeyCredentialStatus _status;
    std::shared_ptr<KeyCredential> _credential;
};

class KeyCredentialManager {
public:
    // True when a verifier is installed and answers that it can verify the user.
    static QCoro::Task<bool> IsSupportedAsync();
    // Verifies the user, then makes a key of that name. NotFound when unsupported,
    // UserCanceled when the user declined, UnknownError when verification failed,
    // CredentialAlreadyExists for FailIfExists and an existing name. Never raises.
    static QCoro::Task<KeyCredentialRetrievalResult> RequestCreateAsync(QString name, KeyCredentialCreationOption option);
    // The key of that name without verifying (NotFound when there is none).
    static QCoro::Task<KeyCredentialRetrievalResult> OpenAsync(QString name);
    // Deletes the key of that name; fails (ElementNotFound) when there is none.
    static QCoro::Task<void> DeleteAsync(QString name);

    // The verifier the application installs (nullptr: unsupported).
    static void SetVerifier(std::shared_ptr<IUserVerifier> verifier);
    static std::shared_ptr<IUserVerifier> Verifier();
};

} // namespace platform::security
