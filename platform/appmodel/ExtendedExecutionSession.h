#pragma once
// Extended execution: on the original platform a suspended application may ask to keep running
// for a long operation. This desktop never suspends a running process, so every request is
// granted (unless the answer was configured otherwise) and nothing else changes; the revoked
// event is raised only by RevokeForTesting, which lets the callers' revocation paths run.
#include "platform/foundation/Event.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

namespace platform::appmodel {

enum class ExtendedExecutionReason { Unspecified = 0, LocationTracking = 1, SavingData = 2 };
enum class ExtendedExecutionResult { Allowed = 0, Denied = 1 };
enum class ExtendedExecutionRevokedReason { Resumed = 0, SystemPolicy = 1 };

class ExtendedExecutionRevokedEventArgs {
public:
    explicit ExtendedExecutionRevokedEventArgs(ExtendedExecutionRevokedReason reason) : _reason(reason) {}
    ExtendedExecutionRevokedReason Reason() const noexcept { return _reason; }

private:
    ExtendedExecutionRevokedReason _reason;
};

class ExtendedExecutionSession {
public:
    ExtendedExecutionSession() = default;
    ExtendedExecutionSession(const ExtendedExecutionSession&) = delete;
    ExtendedExecutionSession& operator=(const ExtendedExecutionSession&) = delete;
    ~ExtendedExecutionSession();

    ExtendedExecutionReason Reason() const noexcept { return _reason; }
    void Reason(ExtendedExecutionReason value);
    const QString& Description() const noexcept { return _description; }
    void Description(const QString& value);
    uint32_t PercentProgress() const noexcept { return _percentProgress; }
    void PercentProgress(uint32_t value);

    // Answers the configured result (Allowed by default). A session asks once: a second request,
    // or one after Close, throws PlatformError (E_IllegalMethodCall / closed object).
    QCoro::Task<ExtendedExecutionResult> RequestExtensionAsync();

    // Raised with the session and the reason when a granted session is revoked.
    Event<ExtendedExecutionSession*, const ExtendedExecutionRevokedEventArgs&> Revoked;

    // Ends the session; later calls to it fail, Close itself may be repeated.
    void Close();

    bool IsGranted() const noexcept { return _granted && !_closed; }

    // The answer every later request gets; Allowed again with Allowed.
    static void SetAnswer(ExtendedExecutionResult result);
    // Sessions granted and not yet closed, process-wide.
    static int ActiveSessionCount();
    // Revokes a granted, open session as the system would: it is no longer granted and Revoked
    // is raised. Answers false (and raises nothing) for a session that holds no grant.
    bool RevokeForTesting(ExtendedExecutionRevokedReason reason);

private:
    void ThrowIfClosed() const;
    void Drop();

    ExtendedExecutionReason _reason = ExtendedExecutionReason::Unspecified;
    QString _description;
    uint32_t _percentProgress = 0;
    bool _requested = false;
    bool _granted = false;
    bool _closed = false;
};

} // namespace platform::appmodel
