/*
 * Names the error codes as signed 32-bit numbers, so that a failure is negative and a success is
 * zero or more, and declares the mapping from errno values to them.
 */
#pragma once
#include <cstdint>

namespace platform {

// HRESULT values the application and its libraries tell apart.
using HResult = int32_t;

namespace hresult {
constexpr HResult S_Ok = 0;
// The literal does not fit a signed 32-bit integer, so the cast is needed; it keeps the bit
// pattern and gives a negative number, here -2147467259.
constexpr HResult E_Fail = static_cast<HResult>(0x80004005);
constexpr HResult E_NotImpl = static_cast<HResult>(0x80004001);
constexpr HResult E_Pointer = static_cast<HResult>(0x80004003);
constexpr HResult E_Abort = static_cast<HResult>(0x80004004);
constexpr HResult E_InvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult E_Bounds = static_cast<HResult>(0x8000000B);
constexpr HResult E_IllegalMethodCall = static_cast<HResult>(0x8000000E);
constexpr HResult E_OutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult E_AccessDenied = static_cast<HResult>(0x80070005);
// Codes of the form 0x8007xxxx carry a Win32 error number in their low 16 bits: 0x80070002 holds
// error 2.
constexpr HResult FileNotFound = static_cast<HResult>(0x80070002);
constexpr HResult PathNotFound = static_cast<HResult>(0x80070003);
constexpr HResult AlreadyExists = static_cast<HResult>(0x800700B7);
constexpr HResult FileNameTooLong = static_cast<HResult>(0x800700CE);
constexpr HResult Busy = static_cast<HResult>(0x800700AA);
constexpr HResult DiskFull = static_cast<HResult>(0x80070070);
constexpr HResult DirNotEmpty = static_cast<HResult>(0x80070091);
constexpr HResult InvalidName = static_cast<HResult>(0x8007007B);
constexpr HResult Cancelled = static_cast<HResult>(0x800704C7);
constexpr HResult NotSameDevice = static_cast<HResult>(0x80070011);
constexpr HResult IoDevice = static_cast<HResult>(0x8007045D);
} // namespace hresult

// Maps an errno value to the HRESULT the rest of the application expects.
HResult HResultFromErrno(int err);

} // namespace platform
