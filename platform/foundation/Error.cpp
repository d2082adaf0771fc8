#include "platform/foundation/Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

HResult HResultFromErrno(int err)
{
    switch (err) {
    case 0: return hresult::S_Ok;
    case EEXIST: return hresult::AlreadyExists;
    case ENAMETOOLONG: return hresult::FileNameTooLong;
    case EBUSY:
    case ETXTBSY: return hresult::Busy;
    case ENOENT: return hresult::FileNotFound;
    case ENOTDIR: return hresult::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return hresult::E_AccessDenied;
    case ENOTSUP:
#if ENOTSUP != EOPNOTSUPP
    case EOPNOTSUPP:
#endif
    case ENOSYS: return hresult::E_NotImpl;
    case ENOSPC:
    case EDQUOT: return hresult::DiskFull;
    case ENOTEMPTY: return hresult::DirNotEmpty;
    case EXDEV: return hresult::NotSameDevice;
    case EINVAL: return hresult::E_InvalidArg;
    case ENOMEM: return hresult::E_OutOfMemory;
    case EIO: return hresult::IoDevice;
    default: return static_cast<HResult>(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
    }
}

PlatformError::PlatformError(HResult hr, QString message, std::exception_ptr inner)
    : _code(hr), _message(std::move(message)), _inner(std::move(inner))
{
    _what = QStringLiteral("0x%1: %2").arg(static_cast<uint32_t>(_code), 8, 16, QLatin1Char('0')).arg(_message).toStdString();
}

OperationCanceledException::OperationCanceledException(QString message)
    : PlatformError(hresult::Cancelled, std::move(message))
{
}

ArgumentException::ArgumentException(QString message, HResult hr) : PlatformError(hr, std::move(message)) {}

ArgumentNullException::ArgumentNullException(const QString& parameter)
    : ArgumentException(QStringLiteral("Value cannot be null: %1").arg(parameter), hresult::E_Pointer)
{
}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(const QString& parameter)
    : ArgumentException(QStringLiteral("Value is out of range: %1").arg(parameter), hresult::E_Bounds)
{
}

NotImplementedException::NotImplementedException(QString message) : PlatformError(hresult::E_NotImpl, std::move(message)) {}

void ThrowErrno(int err, const QString& what)
{
    throw PlatformError(HResultFromErrno(err), QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))));
}

HResult HResultOf(const std::exception_ptr& e) noexcept
{
    if (!e)
        return hresult::S_Ok;
    try {
        std::rethrow_exception(e);
    } catch (const PlatformError& p) {
        return p.Code();
    } catch (const std::bad_alloc&) {
        return hresult::E_OutOfMemory;
    } catch (...) {
        return hresult::E_Fail;
    }
}

QString MessageOf(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const PlatformError& p) {
        return p.Message();
    } catch (const std::exception& s) {
        return QString::fromUtf8(s.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool IsCancellation(const std::exception_ptr& e) noexcept
{
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform
