/*
 * Decides when the user must be asked for a password and remembers the outcome for later requests.
 * A decrypt password is stored when the user confirms it, but is reused without asking only after
 * OnPasswordDidMatch or EncryptionSucceded approves it, so the caller has to report how each
 * attempt went. The encryption password is kept separately, and two methods copy the one into the
 * other.
 */
#include "archive_ops/PasswordProvider.h"

#include "archive_ops/ArchiveUtils.h"

namespace archive_ops {

using vestrel::DelegateResult;

PasswordProvider::PasswordProvider() : PasswordProvider(Prompt(&ArchiveUtils::ShowPasswordPopup))
{
}

PasswordProvider::PasswordProvider(Prompt prompt) : _prompt(std::move(prompt))
{
    // An empty std::function throws when called, so the default prompt takes its place.
    if (!_prompt)
        _prompt = &ArchiveUtils::ShowPasswordPopup;
}

// Each lock sits in its own block, so it is released before the co_await; a lock held there would
// block other threads until the user answered.
QCoro::Task<PasswordDelegateResult> PasswordProvider::GetDecryptPasswordAsync(QString fileName)
{
    bool showWrongTitle = false;
    bool showSkip = false;
    {
        std::lock_guard lock(_syncObject);
        // Approval alone decides. If no password was ever stored, the answer carries an empty one.
        if (_decryptPasswordAproved)
            co_return PasswordDelegateResult{_decryptPassword.value_or(QString()), DelegateResult::DelegateResultSuccess, false};
        showWrongTitle = _showWrongPasswordTitle;
        showSkip = _multipleItems;
    }
    auto asking = _prompt(std::move(fileName), false, QString(), showWrongTitle, showSkip, true);
    PasswordDelegateResult answer = co_await std::move(asking);
    {
        std::lock_guard lock(_syncObject);
        // Stored without approval, so another request before OnPasswordDidMatch asks again. Cancel
        // and Skip leave the earlier password in place.
        if (answer.Result == DelegateResult::DelegateResultSuccess)
            _decryptPassword = answer.Password;
        _showWrongPasswordTitle = false;
    }
    co_return answer;
}

void PasswordProvider::OnPasswordDidMatch()
{
    std::lock_guard lock(_syncObject);
    _decryptPasswordAproved = true;
}

// With "a" approved, a first mismatch removes the approval and a second one sets the
// wrong-password title. The stored text itself stays.
void PasswordProvider::OnPasswordDidNotMatch()
{
    std::lock_guard lock(_syncObject);
    if (_decryptPasswordAproved)
        _decryptPasswordAproved = false;
    else
        _showWrongPasswordTitle = true;
}

// Approval is kept, so a password that worked before serves the new extraction too.
void PasswordProvider::NewExtractionStarted(bool multipleItems)
{
    std::lock_guard lock(_syncObject);
    _showWrongPasswordTitle = false;
    _multipleItems = multipleItems;
}

QCoro::Task<bool> PasswordProvider::AskEncryptPasswordAsync(bool allowUnicode)
{
    QString current;
    {
        std::lock_guard lock(_syncObject);
        current = _currentEncryptPassword;
    }
    auto asking = _prompt(QString(), true, std::move(current), false, false, allowUnicode);
    const PasswordDelegateResult answer = co_await std::move(asking);
    // Cancelling leaves the former encryption password in force.
    if (answer.Result != DelegateResult::DelegateResultSuccess)
        co_return false;
    std::lock_guard lock(_syncObject);
    _currentEncryptPassword = answer.Password;
    co_return true;
}

PasswordDelegateResult PasswordProvider::GetEncryptPassword() const
{
    std::lock_guard lock(_syncObject);
    return PasswordDelegateResult{_currentEncryptPassword, DelegateResult::DelegateResultSuccess, false};
}

void PasswordProvider::EncryptionSucceded()
{
    std::lock_guard lock(_syncObject);
    _decryptPassword = _currentEncryptPassword;
    _decryptPasswordAproved = true;
}

// Approval is not required; an absent or empty decrypt password leaves the encryption password
// unchanged.
void PasswordProvider::SetEncryptPasswordToDecrypt()
{
    std::lock_guard lock(_syncObject);
    if (_decryptPassword && !_decryptPassword->isEmpty())
        _currentEncryptPassword = *_decryptPassword;
}

std::optional<QString> PasswordProvider::DecryptPassword() const
{
    std::lock_guard lock(_syncObject);
    return _decryptPassword;
}

bool PasswordProvider::DecryptPasswordAproved() const
{
    std::lock_guard lock(_syncObject);
    return _decryptPasswordAproved;
}

bool PasswordProvider::ShowWrongPasswordTitle() const
{
    std::lock_guard lock(_syncObject);
    return _showWrongPasswordTitle;
}

bool PasswordProvider::MultipleItems() const
{
    std::lock_guard lock(_syncObject);
    return _multipleItems;
}

} // namespace archive_ops
