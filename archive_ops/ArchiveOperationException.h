#pragma once
// The failure of an archive operation, with the kind the user interface acts on and the title of
// the dialog that shows it.
#include "platform/foundation/Error.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace archive_ops {

enum class ArchiveOperationError : uint32_t {
    // An engine operation failed.
    Undefined = 0,
    // The engine did not open (or reopen after an update) the file as an archive; the workspace
    // returns to the main page.
    ReopenFailed = 1,
    // The archive file is used by another process.
    InUse = 2,
    // The engine does not support the operation for this format.
    NotSupported = 3,
};

class ArchiveOperationException : public platform::PlatformError {
public:
    // The default message of the kind and no title.
    explicit ArchiveOperationException(ArchiveOperationError errorCode);
    ArchiveOperationException(QString title, QString message, ArchiveOperationError errorCode,
                              std::exception_ptr innerException = nullptr);

    ArchiveOperationError ErrorCode() const noexcept { return _errorCode; }
    // The dialog title; none for the first constructor.
    const std::optional<QString>& Title() const noexcept { return _title; }

    // The message used when none is given.
    static QString DefaultMessage(ArchiveOperationError errorCode);

private:
    ArchiveOperationError _errorCode;
    std::optional<QString> _title;
};

} // namespace archive_ops
