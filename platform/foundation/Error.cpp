/*
 * Translates failures between three forms: an errno, an HRESULT code and a sentence for the user.
 * ThrowErrno() turns a system error into a PlatformError through HResultFromErrno(). HResultOf(),
 * MessageOf() and IsCancellation() start from a stored exception: each rethrows it inside a try
 * block to learn its type, and a null pointer counts as no error. MessageOf() keeps a message that
 * has words and replaces a bare code through DescriptionOf(), which finds the code in a table and
 * its text in the resources, with English as the last resort.
 */
#include "platform/foundation/Error.h"

#include "platform/resources/ResourceLoader.h"

#include <QRegularExpression>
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
    // Where both names share one number, as on Linux, a second case label would not compile, hence
    // the #if below.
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
    // Errors with no counterpart above keep their number in the low 16 bits: errno 31 (0x1F)
    // becomes 0x8007001F.
    default: return static_cast<HResult>(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
    }
}

PlatformError::PlatformError(HResult hr, QString message, std::exception_ptr inner)
    : _code(hr), _message(std::move(message)), _inner(std::move(inner))
{
    // Built once here, as what() hands out a pointer that must outlive the call. It reads
    // _message, since the parameter has been moved from. The message goes in last, so a "%1"
    // inside it stays as it is.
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
    // Both strings go into one arg() call, so a "%2" in a file name is not taken for the second
    // placeholder.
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

namespace {

// A message that is nothing but an error code ("0x80070005", "0x80070005: ", "HRESULT 0x80004005").
bool ReadBareCode(const QString& message, HResult& code)
{
    // Anchored at both ends with exactly eight digits: "0x80070005: " matches, while "0x80070005:
    // no access" does not and stays a message with words.
    static const QRegularExpression bare(QStringLiteral("^\\s*(?:HRESULT\\s*[:=]?\\s*)?0x([0-9a-f]{8})\\s*:?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = bare.match(message);
    if (!match.hasMatch())
        return false;
    code = static_cast<HResult>(match.captured(1).toUInt(nullptr, 16));
    return true;
}

// The user's words for an error that came without any.
struct Described {
    HResult code;
    const char* key;
    const char* english;
};
// Searched from the top by DescriptionOf(). The English is used when the resources give no text
// for the key.
constexpr Described kDescribed[] = {
    {hresult::E_Fail, "ErrorFailed", "The operation failed."},
    {hresult::E_AccessDenied, "ErrorAccessDenied", "Access is denied."},
    {hresult::FileNotFound, "ErrorFileNotFound", "The file was not found."},
    {hresult::PathNotFound, "ErrorPathNotFound", "The folder was not found."},
    {hresult::AlreadyExists, "ErrorAlreadyExists", "The file already exists."},
    {hresult::FileNameTooLong, "ErrorFileNameTooLong", "The file name is too long."},
    {hresult::InvalidName, "ErrorInvalidName", "The file name is not valid."},
    {hresult::Busy, "ErrorBusy", "The file is in use by another application."},
    {hresult::DiskFull, "ErrorDiskFull", "There is not enough space on the disk."},
    {hresult::DirNotEmpty, "ErrorDirNotEmpty", "The folder is not empty."},
    {hresult::IoDevice, "ErrorIoDevice", "The device could not be read or written."},
    {hresult::E_OutOfMemory, "ErrorOutOfMemory", "There is not enough memory to complete the operation."},
    {hresult::E_NotImpl, "ErrorNotSupported", "The operation is not supported."},
    {hresult::E_InvalidArg, "ErrorInvalidArgument", "A value given to the operation is not valid."},
    {hresult::Cancelled, "ErrorCancelled", "The operation was cancelled."},
    {hresult::E_Abort, "ErrorCancelled", "The operation was cancelled."},
};

QString PlatformText(const char* key, const char* english)
{
    try {
        // If loading throws, the static stays uninitialised and the next call tries again. The
        // exception is swallowed so that a resource failure does not replace the error being
        // described.
        static const auto loader =
            resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Platform/Resources"));
        const QString text = loader->GetString(QString::fromLatin1(key));
        if (!text.isEmpty())
            return text;
    } catch (...) {
    }
    return QString::fromUtf8(english);
}

QString Worded(const QString& message, HResult code)
{
    // A code written in the message replaces the one passed in: "0x80070005" on an E_Fail error is
    // described as access denied. For a blank message the test stops early and the error's own
    // code is used.
    if (message.trimmed().isEmpty() || ReadBareCode(message, code))
        return DescriptionOf(code);
    return message;
}

} // namespace

QString DescriptionOf(HResult code)
{
    for (const Described& d : kDescribed)
        if (d.code == code)
            return PlatformText(d.key, d.english);
    // The digits are upper-cased and padded to eight before the prefix is added, so 0x1F reads
    // 0x0000001F with a small x.
    const QString hex =
        QStringLiteral("0x") + QString::number(static_cast<uint32_t>(code), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    QString text = PlatformText("ErrorUnexpected", "An unexpected error occurred (error code {0}).");
    return text.replace(QStringLiteral("{0}"), hex);
}

QString MessageOf(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const PlatformError& p) {
        // PlatformError has to be caught before std::exception, its base, or the user would see
        // what(), which starts with the code.
        return Worded(p.Message(), p.Code());
    } catch (const std::exception& s) {
        const QString message = QString::fromUtf8(s.what());
        HResult code = hresult::E_Fail;
        return ReadBareCode(message, code) ? DescriptionOf(code) : message;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool IsCancellation(const std::exception_ptr& e) noexcept
{
    if (!e)
        return false;
    try {
        // The type decides, not the code: a plain PlatformError carrying hresult::Cancelled gives
        // false.
        std::rethrow_exception(e);
    } catch (const OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform
