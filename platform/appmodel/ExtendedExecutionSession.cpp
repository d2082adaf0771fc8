/*
 * Takes a session through one request, a possible grant and its end, with process-wide atomics
 * holding the configured answer and the number of live grants. RequestExtensionAsync raises that
 * number, while Close, RevokeForTesting and the destructor give the grant back through Drop. The
 * setters and the request throw once the session is closed.
 */
#include "platform/appmodel/ExtendedExecutionSession.h"

#include "platform/foundation/Error.h"

#include <atomic>

namespace platform::appmodel {

namespace {
// RO_E_CLOSED: the object has been closed.
constexpr HResult kClosed = static_cast<HResult>(0x80000013);
std::atomic<ExtendedExecutionResult> g_answer{ExtendedExecutionResult::Allowed};
std::atomic<int> g_active{0};
} // namespace

ExtendedExecutionSession::~ExtendedExecutionSession()
{
    Drop();
}

void ExtendedExecutionSession::ThrowIfClosed() const
{
    if (_closed)
        throw PlatformError(kClosed, QStringLiteral("The extended execution session has been closed."));
}

void ExtendedExecutionSession::Drop()
{
    // The flag is cleared together with the decrement, so Close followed by the destructor takes
    // one off the count, not two.
    if (_granted) {
        _granted = false;
        --g_active;
    }
}

void ExtendedExecutionSession::Reason(ExtendedExecutionReason value)
{
    ThrowIfClosed();
    _reason = value;
}

void ExtendedExecutionSession::Description(const QString& value)
{
    ThrowIfClosed();
    _description = value;
}

void ExtendedExecutionSession::PercentProgress(uint32_t value)
{
    ThrowIfClosed();
    if (value > 100)
        throw ArgumentOutOfRangeException(QStringLiteral("PercentProgress"));
    _percentProgress = value;
}

QCoro::Task<ExtendedExecutionResult> ExtendedExecutionSession::RequestExtensionAsync()
{
    // This is a coroutine body, so the exception is kept in the task and reaches the caller at
    // co_await, not at the call.
    ThrowIfClosed();
    if (_requested)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The extended execution session has already been requested."));
    // Set whatever the answer is, so a denied request also uses up the session's single attempt.
    _requested = true;
    const ExtendedExecutionResult answer = g_answer.load();
    if (answer == ExtendedExecutionResult::Allowed) {
        _granted = true;
        ++g_active;
    }
    co_return answer;
}

void ExtendedExecutionSession::Close()
{
    Drop();
    _closed = true;
    Revoked.Clear();
}

void ExtendedExecutionSession::SetAnswer(ExtendedExecutionResult result)
{
    g_answer = result;
}

int ExtendedExecutionSession::ActiveSessionCount()
{
    return g_active.load();
}

bool ExtendedExecutionSession::RevokeForTesting(ExtendedExecutionRevokedReason reason)
{
    if (!IsGranted())
        return false;
    // The grant is given back before the event, so handlers already see IsGranted as false and the
    // lowered count.
    Drop();
    Revoked.Raise(this, ExtendedExecutionRevokedEventArgs(reason));
    return true;
}

} // namespace platform::appmodel
