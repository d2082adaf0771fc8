#include "archive_ops/ArchiveOperationException.h"

namespace archive_ops {

namespace {
// Every kind carries E_FAIL as its platform code: the kind itself is what callers tell apart, and
// a busy or not-implemented code here would be taken for the engine's own failure once more.
platform::HResult CodeOf(ArchiveOperationError)
{
    return platform::hresult::E_Fail;
}
} // namespace

QString ArchiveOperationException::DefaultMessage(ArchiveOperationError errorCode)
{
    switch (errorCode) {
    case ArchiveOperationError::Undefined:
        return QStringLiteral("The archive operation failed.");
    case ArchiveOperationError::ReopenFailed:
        return QStringLiteral("The file could not be opened as an archive.");
    case ArchiveOperationError::InUse:
        return QStringLiteral("The archive file is being used by another process.");
    case ArchiveOperationError::NotSupported:
        return QStringLiteral("The operation is not supported for this archive.");
    }
    return QStringLiteral("The archive operation failed.");
}

ArchiveOperationException::ArchiveOperationException(ArchiveOperationError errorCode)
    : PlatformError(CodeOf(errorCode), DefaultMessage(errorCode)), _errorCode(errorCode)
{
}

ArchiveOperationException::ArchiveOperationException(QString title, QString message, ArchiveOperationError errorCode,
                                                     std::exception_ptr innerException)
    : PlatformError(CodeOf(errorCode), std::move(message), std::move(innerException)), _errorCode(errorCode),
      _title(std::move(title))
{
}

} // namespace archive_ops
