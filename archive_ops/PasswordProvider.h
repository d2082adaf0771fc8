#pragma once
// The passwords of one open archive: the password that opened or extracted its encrypted
// entries (reused without asking once it proved right) and the password new entries are
// encrypted with. Engine threads (blocking on the tasks) and the UI thread both use it; one lock
// guards its state, and no lock is held while the user is asked.
#include "archive_ops/PasswordDelegateResult.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace archive_ops {

class PasswordProvider {
public:
    // Asks the user: (file name, confirm, current password, show the wrong-password title,
    // show Skip, allow unicode). ArchiveUtils::ShowPasswordPopup unless another one is given.
    using Prompt = std::function<QCoro::Task<PasswordDelegateResult>(QString fileName, bool confirm, QString currentPassword,
                                                                     bool showWrongPasswordTitle, bool showSkip,
                                                                     bool allowUnicode)>;

    PasswordProvider();
    explicit PasswordProvider(Prompt prompt);

    // The approved password at once, else a decrypt prompt for `fileName` (the archive's name
    // for encrypted names, the entry's name for an encrypted entry). A failure of the prompt
    // reaches the caller.
    QCoro::Task<PasswordDelegateResult> GetDecryptPasswordAsync(QString fileName);
    // The password just used was right.
    void OnPasswordDidMatch();
    // The password just used was wrong: an approved password loses its approval (the next
    // request asks again with the normal title); otherwise the next prompt says it was wrong.
    void OnPasswordDidNotMatch();
    // At the start of each extraction.
    void NewExtractionStarted(bool multipleItems);
    // An encrypt prompt (pre-filled with the current encryption password); true when the user
    // confirmed a password, which then encrypts the entries written from now on.
    QCoro::Task<bool> AskEncryptPasswordAsync(bool allowUnicode);
    // The current encryption password with Success.
    PasswordDelegateResult GetEncryptPassword() const;
    // After entries were written encrypted: the encryption password is also the approved
    // decrypt password.
    void EncryptionSucceded();
    // A non-empty decrypt password becomes the encryption password.
    void SetEncryptPasswordToDecrypt();

    // The state, for the model's own use and for tests.
    std::optional<QString> DecryptPassword() const;
    bool DecryptPasswordAproved() const;
    bool ShowWrongPasswordTitle() const;
    bool MultipleItems() const;

private:
    Prompt _prompt;
    mutable std::mutex _syncObject;
    QString _currentEncryptPassword;
    std::optional<QString> _decryptPassword;
    bool _decryptPasswordAproved = false;
    bool _showWrongPasswordTitle = false;
    bool _multipleItems = false;
};

using PasswordProviderPtr = std::shared_ptr<PasswordProvider>;

} // namespace archive_ops
