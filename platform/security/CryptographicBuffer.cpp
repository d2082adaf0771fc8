/*
 * Converts byte buffers to and from Base64, hexadecimal and encoded text, and supplies random
 * bytes and a constant-time comparison. The decoders add their own checks around the Qt
 * conversions, which by default skip or replace bad input, and throw when a check fails. The
 * methods are static and keep no state between calls, so they can be called in any order.
 */
#include "platform/security/CryptographicBuffer.h"

#include "platform/foundation/Error.h"

#include <QStringDecoder>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace platform::security {

QString CryptographicBuffer::EncodeToBase64String(const QByteArray& buffer)
{
    return QString::fromLatin1(buffer.toBase64());
}

QByteArray CryptographicBuffer::DecodeFromBase64String(const QString& value)
{
    // Only the standard alphabet with correct padding is accepted; anything else (URL-safe
    // characters, white space, missing padding) is a malformed value.
    const QByteArray text = value.toLatin1();
    // Empty text passes this check and decodes to an empty buffer.
    if (text.size() % 4 != 0)
        throw ArgumentException(QStringLiteral("The text is not valid Base64."));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // '=' counts as padding only in the last two places and only if nothing but '=' follows.
        // "QQ==" passes; "QQ=Q" fails at index 2 because a letter follows, and "Q=Q=" fails at
        // index 1, before the last two places.
        const bool pad = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text[i + 1] == '=');
        if (!alpha && !pad)
            throw ArgumentException(QStringLiteral("The text is not valid Base64."));
    }
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw ArgumentException(QStringLiteral("The text is not valid Base64."));
    return *result;
}

QString CryptographicBuffer::EncodeToHexString(const QByteArray& buffer)
{
    return QString::fromLatin1(buffer.toHex());
}

QByteArray CryptographicBuffer::DecodeFromHexString(const QString& value)
{
    if (value.size() % 2 != 0)
        throw ArgumentException(QStringLiteral("The text is not valid hexadecimal."));
    // QByteArray::fromHex skips characters that are not hex digits, so without this loop "1g2h"
    // would decode as if it were "12".
    for (QChar c : value) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            throw ArgumentException(QStringLiteral("The text is not valid hexadecimal."));
    }
    return QByteArray::fromHex(value.toLatin1());
}

QByteArray CryptographicBuffer::ConvertStringToBinary(const QString& value, BinaryStringEncoding encoding)
{
    switch (encoding) {
    case BinaryStringEncoding::Utf8: return value.toUtf8();
    case BinaryStringEncoding::Utf16LE:
    case BinaryStringEncoding::Utf16BE: {
        QByteArray out;
        out.reserve(value.size() * 2);
        // Bytes are split by arithmetic, so the result does not depend on the host's byte order,
        // and no byte order mark is added. U+20AC becomes AC 20 in Utf16LE and 20 AC in Utf16BE; a
        // surrogate pair takes two rounds and four bytes.
        for (QChar c : value) {
            const char16_t u = c.unicode();
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            if (encoding == BinaryStringEncoding::Utf16LE) {
                out.append(lo);
                out.append(hi);
            } else {
                out.append(hi);
                out.append(lo);
            }
        }
        return out;
    }
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    throw ArgumentException(QStringLiteral("Unknown string encoding."));
}

QString CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding encoding, const QByteArray& buffer)
{
    QStringDecoder::Encoding e = QStringDecoder::Utf8;
    switch (encoding) {
    case BinaryStringEncoding::Utf8: e = QStringDecoder::Utf8; break;
    case BinaryStringEncoding::Utf16LE: e = QStringDecoder::Utf16LE; break;
    case BinaryStringEncoding::Utf16BE: e = QStringDecoder::Utf16BE; break;
    default: throw ArgumentException(QStringLiteral("Unknown string encoding."));
    }
    if (encoding != BinaryStringEncoding::Utf8 && buffer.size() % 2 != 0)
        throw ArgumentException(QStringLiteral("The bytes are not valid UTF-16 text."));
    // Stateless makes a sequence cut off at the end of the buffer an error instead of keeping it
    // for a next call.
    QStringDecoder decoder(e, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion runs when it is turned into a QString.
    // Keep the explicit type: with auto, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(buffer);
    if (decoder.hasError())
        throw ArgumentException(QStringLiteral("The bytes are not valid text in the requested encoding."));
    return text;
}

QByteArray CryptographicBuffer::GenerateRandom(uint32_t length)
{
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    // RAND_bytes reports success as 1 only. The buffer starts uninitialised, so it must not be
    // returned after any other result.
    if (length > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(length)) != 1)
        throw PlatformError(hresult::E_Fail, QStringLiteral("The random number generator failed."));
    return out;
}

uint32_t CryptographicBuffer::GenerateRandomNumber()
{
    const QByteArray bytes = GenerateRandom(sizeof(uint32_t));
    uint32_t value = 0;
    // The first byte ends up highest: 01 02 03 04 gives 0x01020304. The cast to unsigned char
    // prevents sign extension, which would let a byte such as FF set the bits above it.
    for (char b : bytes)
        value = (value << 8) | static_cast<unsigned char>(b);
    return value;
}

bool CryptographicBuffer::Compare(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Two empty buffers are equal. CRYPTO_memcmp takes the same time wherever the first difference
    // lies, unlike memcmp.
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace platform::security
