#pragma once
// Conversions between byte buffers and text, and random bytes. Buffers are QByteArray.
// Invalid input (bad Base64, bad hexadecimal, bytes that are not valid text in the chosen
// encoding) is an ArgumentException, never silently replaced characters.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::security {

enum class BinaryStringEncoding { Utf8 = 0, Utf16LE = 1, Utf16BE = 2 };

class CryptographicBuffer {
public:
    // Standard Base64 alphabet with padding.
    static QString EncodeToBase64String(const QByteArray& buffer);
    static QByteArray DecodeFromBase64String(const QString& value);
    // Lower-case hexadecimal, two digits per byte.
    static QString EncodeToHexString(const QByteArray& buffer);
    static QByteArray DecodeFromHexString(const QString& value);

    static QByteArray ConvertStringToBinary(const QString& value, BinaryStringEncoding encoding);
    static QString ConvertBinaryToString(BinaryStringEncoding encoding, const QByteArray& buffer);

    // Bytes from the operating system's cryptographic random generator.
    static QByteArray GenerateRandom(uint32_t length);
    static uint32_t GenerateRandomNumber();

    // Constant-time comparison of two buffers of equal length (false for different lengths).
    static bool Compare(const QByteArray& a, const QByteArray& b);
};

} // namespace platform::security
