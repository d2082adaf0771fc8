// The password prompt of the operations layer: saved passwords first (behind user
// verification), else the password dialog.
#include "archive_ops/ArchiveUtils.h"

#include "archive_ops/PasswordControl.h"
#include "archive_ops/PasswordStorageManager.h"

#include "platform/threading/TaskCompletionSource.h"

#include <QLoggingCategory>
#include <optional>

namespace archive_ops {

using vestrel::DelegateResult;

namespace {

Q_LOGGING_CATEGORY(lcPopup, "calvane.archive_ops.password")

// Removes this device's saved password of `name`; a failure is logged and dropped.
void ForgetSavedPassword(PasswordStorageManager& store, const QString& name)
{
    // Callers go on with a lookup or a save after this, so an exception must not cut their work
    // short.
    try {
        store.RemovePassword(name);
    } catch (...) {
        qCWarning(lcPopup) << "The saved password could not be removed:" << platform::MessageOf(std::current_exception());
    }
}

// The prompt's work, on the UI thread.
QCoro::Task<PasswordDelegateResult> PromptOnUIThread(QString fileName, bool confirm, QString currentPassword,
                                                     bool showWrongPasswordTitle, bool showSkip, bool allowUnicode)
{
    // Encrypt prompts never touch the saved passwords.
    std::optional<PasswordStorageManager> store;
    // Stays false for encrypt prompts and is handed to the dialog below.
    bool isPasswordExists = false;
    if (!confirm) {
        // The store is filled only in this branch. The later uses of *store sit under the same
        // !confirm test, which is what makes them valid.
        store.emplace(PasswordStorageManager::DefaultStorageName());
        // A retry after a wrong password has to drop the saved one before the lookup. Otherwise
        // the same password would be found and returned again without the user being asked.
        if (showWrongPasswordTitle)
            ForgetSavedPassword(*store, fileName);
        isPasswordExists = store->IsPasswordExists(fileName);
        if (isPasswordExists) {
            // A failed or unavailable verification is no error: control falls through to the
            // dialog, with isPasswordExists still true.
            auto verifying = ArchiveUtils::AuthenticatePassportAsync();
            if (co_await std::move(verifying)) {
                const QString saved = store->RetrievePassword(fileName);
                // An empty saved password does not count as an answer, so the dialog is shown for
                // it too.
                if (!saved.isEmpty())
                    co_return PasswordDelegateResult{saved, DelegateResult::DelegateResultSuccess, false};
            }
        }
    }

    auto control = std::make_shared<PasswordControl>();
    auto showing = control->ShowAsync(fileName, confirm, currentPassword, showWrongPasswordTitle, showSkip, allowUnicode,
                                      isPasswordExists);
    PasswordDelegateResult answer = co_await std::move(showing);

    // With a result other than success the dialog leaves the saved passwords as they are.
    if (!confirm && answer.Result == DelegateResult::DelegateResultSuccess) {
        // Keeping or forgetting the password never costs the user the answer they typed: the
        // prompt still answers with it, and a password that could not be kept is reported.
        bool saveFailed = false;
        try {
            if (answer.EnableWindowsHello) {
                auto supported = ArchiveUtils::IsAuthenticatePassportSupportedAsync();
                if (co_await std::move(supported)) {
                    // The old entry goes before the new one is stored. If the removal fails, it is
                    // only logged and the save is still tried.
                    ForgetSavedPassword(*store, fileName);
                    store->SavePassword(answer.Password, fileName);
                } else {
                    // Without device support nothing is saved or removed. The user is told why,
                    // and the typed password is still returned.
                    auto telling = ArchiveUtils::PleaseEnableWindowsHelloMessage();
                    co_await std::move(telling);
                }
            } else {
                // A password typed without the Windows Hello choice also withdraws an earlier
                // saved one for this file name.
                ForgetSavedPassword(*store, fileName);
            }
        } catch (...) {
            qCWarning(lcPopup) << "The password could not be saved:" << platform::MessageOf(std::current_exception());
            // C++ does not allow co_await inside a catch handler, so the flag carries the failure
            // out to where the message can be awaited.
            saveFailed = true;
        }
        if (saveFailed) {
            // Has its own try, because a message that cannot be shown must not replace the typed
            // answer with an exception.
            try {
                const auto loader = ArchiveUtils::Loader();
                auto telling = ArchiveUtils::ShowErrorMessage(loader->GetString(QStringLiteral("ErrorTitle")),
                                                              loader->GetString(QStringLiteral("PasswordNotSavedText")));
                co_await std::move(telling);
            } catch (...) {
                qCWarning(lcPopup) << "The user could not be told that the password was not saved:"
                                   << platform::MessageOf(std::current_exception());
            }
        }
    }
    co_return answer;
}

// Carries the prompt's outcome into the completion source that ShowPasswordPopup waits on. Both
// the result and an exception must be passed on, or that wait would never end. The parameters are
// taken by value so that they live in this coroutine's frame and do not depend on the captures of
// the lambda that started it.
QCoro::Task<void> PromptInto(QString fileName, bool confirm, QString currentPassword, bool showWrongPasswordTitle,
                             bool showSkip, bool allowUnicode,
                             platform::threading::TaskCompletionSource<PasswordDelegateResult> answer)
{
    try {
        auto prompting = PromptOnUIThread(std::move(fileName), confirm, std::move(currentPassword), showWrongPasswordTitle,
                                          showSkip, allowUnicode);
        answer.TrySetResult(co_await std::move(prompting));
    } catch (...) {
        answer.TrySetException(std::current_exception());
    }
}

} // namespace

bool ArchiveUtils::IsAsciiString(const QString& text)
{
    return IsAsciiText(text);
}

// Can be called from any thread once the dispatcher is set. Being a coroutine, it delivers the
// error for a missing dispatcher when the task is awaited, not at the call itself.
QCoro::Task<PasswordDelegateResult> ArchiveUtils::ShowPasswordPopup(QString fileName, bool confirm, QString currentPassword,
                                                                    bool showWrongPasswordTitle, bool showSkip,
                                                                    bool allowUnicode)
{
    auto dispatcher = MainThreadDispatcher();
    if (!dispatcher)
        throw platform::PlatformError(platform::hresult::E_IllegalMethodCall,
                                      QStringLiteral("The operations layer has no UI dispatcher yet (ArchiveUtils::Init)."));
    // The lambda and PromptInto work on copies of this object, so the answer arrives only because
    // the copies share one state.
    platform::threading::TaskCompletionSource<PasswordDelegateResult> answer;
    // Always through the queue, also from the UI thread: the prompt never runs inside its caller.
    auto posted = dispatcher->RunAsync(platform::threading::CoreDispatcherPriority::Normal,
                                       [fileName, confirm, currentPassword, showWrongPasswordTitle, showSkip, allowUnicode, answer] {
                                           return PromptInto(fileName, confirm, currentPassword, showWrongPasswordTitle,
                                                             showSkip, allowUnicode, answer);
                                       });
    // Awaited before the answer, so that a failure to post ends the call here instead of leaving
    // it waiting for a prompt that never ran.
    co_await std::move(posted);
    auto answered = answer.Task();
    co_return co_await std::move(answered);
}

} // namespace archive_ops
