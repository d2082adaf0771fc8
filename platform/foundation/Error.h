#pragma once
// The platform's error model: one error type carrying an HRESULT and a message with an optional
// inner error, the cancellation exception, and argument errors.
#include "platform/foundation/HResult.h"

#include <QString>
#include <exception>
#include <string>

namespace platform {

class PlatformError : public std::exception {
public:
    PlatformError(HResult hr, QString message, std::exception_ptr inner = nullptr);

    HResult Code() const noexcept { return _code; }
    const QString& Message() const noexcept { return _message; }
    std::exception_ptr Inner() const noexcept { return _inner; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    HResult _code;
    QString _message;
    std::exception_ptr _inner;
    std::string _what;
};

// The operation was cancelled by its caller or the user. Never shown as an error.
class OperationCanceledException : public PlatformError {
public:
    explicit OperationCanceledException(QString message = QStringLiteral("The operation was canceled."));
};

class ArgumentException : public PlatformError {
public:
    explicit ArgumentException(QString message, HResult hr = hresult::E_InvalidArg);
};

class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(const QString& parameter);
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    explicit ArgumentOutOfRangeException(const QString& parameter);
};

class NotImplementedException : public PlatformError {
public:
    explicit NotImplementedException(QString message = QStringLiteral("The operation is not supported."));
};

// Raises a PlatformError for the current errno (or `err`), with `what` naming the subject.
[[noreturn]] void ThrowErrno(int err, const QString& what);

// HRESULT of any exception: a PlatformError's code, E_FAIL for anything else.
HResult HResultOf(const std::exception_ptr& e) noexcept;
// Message of any exception, for logs and dialogs.
// The message of an error as the user reads it. An error without words (an empty message, or
// one that is only its code, "0x80070005") gets the description of its code instead, so no
// bare code ever reaches a dialog.
QString MessageOf(const std::exception_ptr& e);
// Words for an error code in the user's language (the texts "Error..." of the map
// "Platform/Resources"); a code without its own text reads "An unexpected error occurred (error
// code 0x8007001F)."
QString DescriptionOf(HResult code);
bool IsCancellation(const std::exception_ptr& e) noexcept;

} // namespace platform
