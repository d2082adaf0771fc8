#pragma once
// The prompt PamUserVerifier uses in the application: a dialog in the window that asks for the
// user's login password. UI thread only. The dialog's texts are in the default string map
// ("UserVerificationTitle", "UserVerificationMessage", "UserVerificationRetryMessage", with
// {0} for the account name).
#include "platform/security/PamUserVerifier.h"

namespace platform::security {

class PasswordPromptDialog {
public:
    // Name of the dialog's password box (for code and tests that drive it).
    static QString PasswordBoxName() { return QStringLiteral("VerificationPasswordBox"); }

    // Shows the dialog; answers the password on OK, nothing on Cancel or any other dismissal.
    static QCoro::Task<std::optional<QString>> AskAsync(PamUserVerifier::PasswordRequest request);
    // AskAsync as a PamUserVerifier prompt.
    static PamUserVerifier::PasswordPrompt Prompt();
    // Installs a PamUserVerifier with this dialog as KeyCredentialManager's verifier; the
    // application calls it once at start.
    static void InstallPamVerifier();
};

} // namespace platform::security
