#pragma once
// Helpers of the operations layer shared by its prompts and operations.
#include <QString>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class ArchiveUtils {
public:
    // User verification for saved passwords (KeyCredentialManager and its verifier).
    static QCoro::Task<bool> IsAuthenticatePassportSupportedAsync();
    // False at once, without asking the user, when verification is not supported; otherwise
    // true exactly when the user was verified.
    static QCoro::Task<bool> AuthenticatePassportAsync();
    // Base64 of the SHA-256 of a freshly made, user-verified public key; empty when verification
    // is unsupported or refused.
    static QCoro::Task<QString> CreatePassportPassword();
    // Tells the user that saving passwords needs a way to verify them on this computer; UI
    // thread only.
    static QCoro::Task<void> PleaseEnableWindowsHelloMessage();
};

} // namespace archive_ops
