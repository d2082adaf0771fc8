/*
 * Confirms the user by asking for the password of the account the process runs as and letting PAM
 * judge it. Each round of verification awaits the prompt, turns the answer into UTF-8 bytes and
 * sends them to a pool thread, where the blocking PAM calls run. PAM fetches the password through
 * a C callback, which receives it as its appdata pointer. Only a plain authentication error leads
 * to another round; success, a declined prompt or a different PAM error ends the request at once.
 */
#include "platform/security/PamUserVerifier.h"

#include "platform/foundation/Error.h"
#include "platform/threading/ThreadPool.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace platform::security {

namespace {
Q_LOGGING_CATEGORY(lcPam, "calvane.security.pam")

bool ServiceConfigured(const QString& service)
{
    // An existing /etc/pam.conf counts for any service name, since its contents are not read here.
    return QFileInfo::exists(QStringLiteral("/etc/pam.d/") + service) || QFileInfo::exists(QStringLiteral("/usr/lib/pam.d/") + service)
        || QFileInfo::exists(QStringLiteral("/etc/pam.conf"));
}

// The caller must hold the only reference to the bytes: data() detaches a shared QByteArray, and
// then just the fresh copy would be overwritten. OPENSSL_cleanse is used because a plain memset
// before clear() could be optimized away.
void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}
} // namespace

namespace detail {

extern "C" int PamConversation(int count, const pam_message** messages, pam_response** responses, void* appdata)
{
    try {
        if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !responses || !appdata)
            return PAM_CONV_ERR;
        *responses = nullptr;
        const char* password = static_cast<const char*>(appdata);
        // PAM takes over the array and its strings and releases them with free(), hence calloc and
        // strdup instead of new. The zeroed memory also lets discard tell filled answers from
        // untouched ones.
        auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
        if (!answers)
            return PAM_BUF_ERR;
        auto discard = [&] {
            for (int j = 0; j < count; ++j) {
                if (answers[j].resp) {
                    OPENSSL_cleanse(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            }
            std::free(answers);
        };
        // The answers match the messages by index. For an informational text followed by a hidden
        // prompt, answers[0].resp stays null and answers[1].resp gets a copy of the password.
        for (int i = 0; i < count; ++i) {
            const pam_message* m = messages[i];
            if (!m) {
                discard();
                return PAM_CONV_ERR;
            }
            switch (m->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                answers[i].resp = ::strdup(password);
                if (!answers[i].resp) {
                    discard();
                    return PAM_BUF_ERR;
                }
                break;
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                break;
            default:
                // A visible-input prompt would need an answer only the user can give.
                discard();
                return PAM_CONV_ERR;
            }
        }
        *responses = answers;
        return PAM_SUCCESS;
    } catch (...) {
        // An exception must not unwind through PAM's C frames.
        return PAM_CONV_ERR;
    }
}

} // namespace detail

PamUserVerifier::PamUserVerifier(PasswordPrompt prompt, QString service, int attempts)
    : _prompt(std::move(prompt)), _service(std::move(service)), _attempts(attempts < 1 ? 1 : attempts)
{
    // An empty service is settled once, here, so the other methods can rely on a name being set.
    if (_service.isEmpty())
        _service = ServiceConfigured(QStringLiteral("login")) ? QStringLiteral("login") : QStringLiteral("other");
}

QString PamUserVerifier::CurrentUserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // The effective user id decides which account is meant. getpwuid_r returns 0 with a null
    // result when the id has no entry, so both are tested; the strings it finds lie in buffer and
    // must be converted before that goes away.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_name)
        return {};
    return QString::fromLocal8Bit(result->pw_name);
}

int PamUserVerifier::CheckPassword(const QString& service, const QString& user, const QByteArray& password)
{
    // PAM reads the password as a C string; one with a NUL inside cannot be the user's.
    if (password.contains('\0'))
        return PAM_AUTH_ERR;
    QByteArray secret(password.constData(), password.size()); // NUL-terminated private copy
    pam_conv conversation{&detail::PamConversation, secret.data()};
    pam_handle_t* handle = nullptr;
    const QByteArray serviceName = service.toLocal8Bit(), userName = user.toLocal8Bit();
    int rc = ::pam_start(serviceName.constData(), userName.constData(), &conversation, &handle);
    if (rc == PAM_SUCCESS) {
        rc = ::pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        if (rc == PAM_SUCCESS) {
            // A right password is not enough: the account check can still turn the result into a
            // failure, for example for an expired account.
            rc = ::pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
            // An expired password still proves who the user is.
            if (rc == PAM_NEW_AUTHTOK_REQD)
                rc = PAM_SUCCESS;
        }
        ::pam_end(handle, rc);
    }
    // Wiped only after pam_end, because the conversation points into this buffer for as long as
    // the handle lives.
    Wipe(secret);
    return rc;
}

QCoro::Task<bool> PamUserVerifier::IsAvailableAsync()
{
    co_return _prompt && !CurrentUserName().isEmpty() && ServiceConfigured(_service);
}

QCoro::Task<UserVerificationResult> PamUserVerifier::VerifyAsync(QString purpose)
{
    QString user = CurrentUserName();
    if (!_prompt || user.isEmpty())
        co_return UserVerificationResult::Unavailable;
    // Arguments of awaited calls are built as named locals first: g++ 12 mishandles the lifetime
    // of temporaries and lambda captures inside co_await expressions.
    for (int attempt = 0; attempt < _attempts; ++attempt) {
        // With three attempts and two wrong passwords first, retry is false, true, true, and the
        // third answer can still verify the user.
        PasswordRequest request{user, purpose, attempt > 0};
        auto asking = _prompt(std::move(request));
        std::optional<QString> typed = co_await std::move(asking);
        if (!typed)
            co_return UserVerificationResult::Canceled;
        QByteArray password = typed->toUtf8();
        // The UTF-8 bytes are the copy used from here on, so the typed text is overwritten and
        // dropped before the wait for PAM.
        typed->fill(QChar(0));
        typed.reset();
        // The closure has its own service and user name, so the pool thread reads nothing from
        // this object. It is mutable because Wipe changes the captured secret.
        auto check = [service = _service, user, secret = std::move(password)]() mutable {
            const int result = CheckPassword(service, user, secret);
            Wipe(secret);
            return result;
        };
        auto checking = threading::ThreadPool::RunAsync(std::move(check));
        const int rc = co_await std::move(checking);
        if (rc == PAM_SUCCESS)
            co_return UserVerificationResult::Verified;
        // Asking again helps only against a wrong password. Codes such as PAM_USER_UNKNOWN or
        // PAM_MAXTRIES are logged and end the request, even with attempts left.
        if (rc != PAM_AUTH_ERR) {
            qCWarning(lcPam) << "PAM could not verify the user:" << ::pam_strerror(nullptr, rc);
            co_return UserVerificationResult::Failed;
        }
    }
    co_return UserVerificationResult::Failed;
}

} // namespace platform::security
