#pragma once
// HRESULTs of the engine's own failures (raised as platform::PlatformError with a message that says
// what happened). Cancellation is platform::OperationCanceledException; an update side that is not
// available for a format raises platform::NotImplementedException (E_NOTIMPL).
#include "platform/foundation/HResult.h"

namespace vestrel::errors {

// The archive's data are damaged (ERROR_FILE_CORRUPT).
constexpr platform::HResult DamagedArchive = static_cast<platform::HResult>(0x80070570);
// The archive is recognised but uses something the engine cannot read, such as encrypted 7z or
// RAR data or encrypted names (ERROR_NOT_SUPPORTED). Not E_NOTIMPL: the message is for the user.
constexpr platform::HResult UnsupportedContent = static_cast<platform::HResult>(0x80070032);
// An entry of an earlier reading of the archive was handed in (E_CHANGED_STATE).
constexpr platform::HResult StaleEntry = static_cast<platform::HResult>(0x8000000C);
// An operation needs an open archive (E_ILLEGAL_METHOD_CALL).
constexpr platform::HResult NotOpen = static_cast<platform::HResult>(0x8000000E);
// The password does not open the archive (ERROR_INVALID_PASSWORD): the encrypted names of a 7z
// did not decrypt to a header whose CRC matches. Also raised when no password was given.
constexpr platform::HResult WrongPassword = static_cast<platform::HResult>(0x80070056);
// A volume of a multi-volume archive is missing (ERROR_HANDLE_EOF).
constexpr platform::HResult MissingVolume = static_cast<platform::HResult>(0x80070026);

} // namespace vestrel::errors
