#pragma once
// Verifies the user by their own login password, checked through PAM. The password is asked
// for by a prompt that the UI layer supplies (a dialog); it is held only while PAM checks it,
// then wiped, and never logged.
#include "platform/security/KeyCredentialManager.h"

#include <QString>
#include <functional>
#include <optional>

struct pam_message;
struct pam_response;

namespace platform::security {

class PamUserVerifier : public IUserVerifier {
public:
    struct PasswordRequest {
        QString userName; // the account whose password is asked for
        QString purpose;  // name of the key being made
        bool retry;       // the previous password was wrong
    };
    // Answers the password the user typed, or nothing when they declined.
    using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>(PasswordRequest)>;

    // `service`: the PAM service to check with; empty chooses "login" where it is configured,
    // else "other". `attempts`: how many wrong passwords the user may type.
    explicit PamUserVerifier(PasswordPrompt prompt, QString service = {}, int attempts = 3);

    // True when a prompt is set, the user's account name is known and the service is configured.
    QCoro::Task<bool> IsAvailableAsync() override;
    QCoro::Task<UserVerificationResult> VerifyAsync(QString purpose) override;

    const QString& Service() const { return _service; }

    // Name of the account the process runs as; empty when unknown.
    static QString CurrentUserName();
    // Blocking PAM check of `password` for `user`: pam_authenticate (empty passwords refused)
    // and pam_acct_mgmt. Answers the PAM result code.
    static int CheckPassword(const QString& service, const QString& user, const QByteArray& password);

private:
    PasswordPrompt _prompt;
    QString _service;
    int _attempts;
};

namespace detail {
// The PAM conversation function: answers hidden-input prompts with the password in `appdata`
// (a NUL-terminated string), informational messages with no text, and refuses anything else.
// Never throws; on failure nothing is left allocated.
extern "C" int PamConversation(int count, const pam_message** messages, pam_response** responses, void* appdata);
} // namespace detail

} // namespace platform::security
