#pragma once
// A progress receiver for archive operations that do not run as a long operation (the viewer's
// temporary extractions): it reports nothing and turns its caller's cancel request into the
// cancellation exception at the operation's next progress report.
#include "archive_ops/BaseOperationDelegate.h"
#include "platform/threading/CancellationToken.h"

namespace workspace {

class ArchiveProgressHandler : public archive_ops::IArchiveOperationProgress {
public:
    explicit ArchiveProgressHandler(platform::threading::CancellationToken token) : _cancellationToken(std::move(token)) {}

    // Raises the cancellation exception once the token is cancelled; the counts are not used.
    void OnProgressUpdated(uint64_t, uint64_t) override { _cancellationToken.ThrowIfCancellationRequested(); }
    void OnIntermediate(bool) override {}
    bool IsCancellationRequested() const override { return _cancellationToken.IsCancellationRequested(); }

private:
    const platform::threading::CancellationToken _cancellationToken;
};

} // namespace workspace
