/*
 * Checks symmetric encryption, hashing and conversions between bytes and text, partly against
 * fixed expected values and partly by undoing each operation and comparing. The cipher tests look
 * up an algorithm provider by name, make a key from raw bytes, and pass key, data and IV to the
 * engine. Two kinds of failure are kept apart: a bad argument must raise ArgumentException, while
 * ciphertext that cannot be unpadded must raise an error whose code is NteBadData. The vectors at
 * namespace level are shared by the cipher tests and are const.
 */
#include "platform/foundation/Error.h"
#include "platform/security/Cryptography.h"
#include "platform/security/CryptographicBuffer.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::security;

namespace {
// QByteArray::fromHex skips characters that are not hex digits, so a typing slip in a literal
// shortens or shifts the result instead of failing here.
QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

// The algorithm name decides whether padding is applied, so the same material can give a padded
// and an unpadded key. The padding test relies on this to decrypt with one what it encrypted with
// the other.
std::shared_ptr<CryptographicKey> Key(const QString& algorithm, const QByteArray& material)
{
    return SymmetricKeyAlgorithmProvider::OpenAlgorithm(algorithm)->CreateSymmetricKey(material);
}

// Turns the outcome of a call into a value that EXPECT_EQ can compare. A call that returns
// normally gives S_Ok, so a missing error shows up as a mismatch. An exception that is not a
// PlatformError passes through and fails the test.
template <typename F>
HResult CodeOf(F f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.Code();
    }
    return hresult::S_Ok;
}

// AES-256-CBC example vectors of NIST SP 800-38A, F.2.5.
const QByteArray nistKey = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray nistIv = Hex("000102030405060708090a0b0c0d0e0f");
// These are 64 bytes, exactly four AES blocks, so the unpadded mode accepts them and the chaining
// from block to block is exercised.
const QByteArray nistPlain = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const QByteArray nistCipher = Hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                  "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
} // namespace

TEST(SymmetricCipher, AesCbcMatchesTheKnownAnswerVectors)
{
    const auto raw = Key(SymmetricAlgorithmNames::AesCbc(), nistKey);
    EXPECT_EQ(CryptographicEngine::Encrypt(raw, nistPlain, nistIv), nistCipher);
    EXPECT_EQ(CryptographicEngine::Decrypt(raw, nistCipher, nistIv), nistPlain);

    // With PKCS#7 padding the same blocks come first, followed by one block of padding.
    const auto padded = Key(SymmetricAlgorithmNames::AesCbcPkcs7(), nistKey);
    const QByteArray sealed = CryptographicEngine::Encrypt(padded, nistPlain, nistIv);
    // 64 bytes already fill four blocks, so the padding takes a whole fifth one: 64 + 16 = 80.
    ASSERT_EQ(sealed.size(), nistPlain.size() + 16);
    EXPECT_EQ(sealed.left(nistCipher.size()), nistCipher);
    EXPECT_EQ(CryptographicEngine::Decrypt(padded, sealed, nistIv), nistPlain);
}

TEST(SymmetricCipher, PaddedRoundTripForEveryLengthAroundABlock)
{
    const auto provider = SymmetricKeyAlgorithmProvider::OpenAlgorithm(SymmetricAlgorithmNames::AesCbcPkcs7());
    EXPECT_EQ(provider->BlockLength(), 16u);
    // Keys are created from a length in bytes but report their size in bits, so 24 bytes must read
    // back as 192.
    for (int keyBytes : {16, 24, 32}) {
        const auto key = provider->CreateSymmetricKey(CryptographicBuffer::GenerateRandom(keyBytes));
        EXPECT_EQ(key->KeySize(), static_cast<uint32_t>(keyBytes * 8));
        const QByteArray iv = CryptographicBuffer::GenerateRandom(16);
        for (int length : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
            const QByteArray plain = CryptographicBuffer::GenerateRandom(length);
            const QByteArray sealed = CryptographicEngine::Encrypt(key, plain, iv);
            // The integer division counts full blocks and the + 1 adds the one that holds padding:
            // length 15 gives 16, 16 gives 32, and 0 still gives 16.
            EXPECT_EQ(sealed.size(), (length / 16 + 1) * 16) << length;
            EXPECT_EQ(CryptographicEngine::Decrypt(key, sealed, iv), plain) << keyBytes << " " << length;
        }
    }
}

TEST(SymmetricCipher, WrongPaddingOrLengthIsAnErrorNotGarbage)
{
    const auto raw = Key(SymmetricAlgorithmNames::AesCbc(), nistKey);
    const auto padded = Key(SymmetricAlgorithmNames::AesCbcPkcs7(), nistKey);
    // Blocks whose decryption ends in a byte that is no valid padding: 0x00, 0x11 (> 16) and
    // a run that is too short (…01 02 where 02 02 is needed).
    QByteArray endsWithZero(16, 'a');
    endsWithZero[15] = 0;
    QByteArray endsTooHigh(16, 'a');
    endsTooHigh[15] = 0x11;
    QByteArray shortRun(16, 'a');
    // The last byte claims two bytes of padding, but the one before it is 01, so checking the last
    // byte alone would let this block through.
    shortRun[14] = 0x01;
    shortRun[15] = 0x02;
    for (const QByteArray& block : {endsWithZero, endsTooHigh, shortRun}) {
        // Encrypting without padding puts the chosen ending into the ciphertext as it is. With the
        // same key and IV, the padded decryption then meets exactly these 16 bytes.
        const QByteArray sealed = CryptographicEngine::Encrypt(raw, block, nistIv);
        EXPECT_EQ(CodeOf([&] { CryptographicEngine::Decrypt(padded, sealed, nistIv); }), NteBadData);
    }
    // Five bytes seal to one block of 16. Cutting it to 15 leaves no whole block, and empty input
    // is refused too because even an empty text seals to 16 bytes.
    const QByteArray sealed = CryptographicEngine::Encrypt(padded, QByteArray("table"), nistIv);
    EXPECT_EQ(CodeOf([&] { CryptographicEngine::Decrypt(padded, sealed.left(15), nistIv); }), NteBadData);
    EXPECT_EQ(CodeOf([&] { CryptographicEngine::Decrypt(padded, QByteArray(), nistIv); }), NteBadData);
}

TEST(SymmetricCipher, BadArgumentsAreRefused)
{
    // An unknown name must fail when the provider is opened, before there is a key.
    EXPECT_THROW(SymmetricKeyAlgorithmProvider::OpenAlgorithm(QStringLiteral("RC4")), ArgumentException);
    const auto provider = SymmetricKeyAlgorithmProvider::OpenAlgorithm(SymmetricAlgorithmNames::AesCbcPkcs7());
    // 20 bytes is none of the AES key lengths 16, 24 and 32.
    EXPECT_THROW(provider->CreateSymmetricKey(QByteArray(20, 'k')), ArgumentException);
    const auto key = provider->CreateSymmetricKey(QByteArray(32, 'k'));
    // The IV must be one block long, 16 bytes; a longer one is refused rather than cut.
    EXPECT_THROW(CryptographicEngine::Encrypt(key, "data", QByteArray(23, 'i')), ArgumentException);
    EXPECT_THROW(CryptographicEngine::Encrypt(nullptr, "data", QByteArray(16, 'i')), ArgumentException);
    const auto unpadded = Key(SymmetricAlgorithmNames::AesCbc(), QByteArray(32, 'k'));
    // Without padding the data must be a multiple of 16 bytes, and 17 is one too many.
    EXPECT_THROW(CryptographicEngine::Encrypt(unpadded, QByteArray(17, 'd'), QByteArray(16, 'i')), ArgumentException);
}

TEST(Hashes, KnownDigests)
{
    struct Row { QString algorithm; QByteArray input; const char* digest; };
    const Row rows[] = {
        {HashAlgorithmNames::Sha256(), "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashAlgorithmNames::Sha256(), "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {HashAlgorithmNames::Md5(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HashAlgorithmNames::Md5(), "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Row& r : rows) {
        const auto provider = HashAlgorithmProvider::OpenAlgorithm(r.algorithm);
        EXPECT_EQ(provider->HashData(r.input), Hex(r.digest)) << r.algorithm.toStdString();
        // The digest is written in hex, two digits to a byte, so the 64 digits of SHA-256 stand
        // for a length of 32 and the 32 digits of MD5 for 16.
        EXPECT_EQ(provider->HashLength(), static_cast<uint32_t>(Hex(r.digest).size()));
    }
    EXPECT_THROW(HashAlgorithmProvider::OpenAlgorithm(QStringLiteral("SHA3")), ArgumentException);
}

TEST(CryptographicBufferTest, Base64AcceptsOnlyTheStandardPaddedAlphabet)
{
    // The bytes fb ff split into the six-bit values 62, 63 and 60, which are '+', '/' and '8'.
    // This covers both characters that the URL-safe alphabet replaces, and the padding.
    EXPECT_EQ(CryptographicBuffer::EncodeToBase64String("\xfb\xff"), QStringLiteral("+/8="));
    EXPECT_EQ(CryptographicBuffer::EncodeToBase64String(QByteArray()), QString());
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(QStringLiteral("+/8=")), QByteArray("\xfb\xff"));
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(QString()), QByteArray());
    // In order: missing padding, the URL-safe alphabet, padding in the middle, too much padding,
    // an inner space, a trailing newline and a non-ASCII letter. A lenient decoder would skip over
    // several of these.
    for (const char* bad : {"+/8", "-_8=", "ab=c", "a===", "YW Jj", "YWJj\n", "é123"})
        EXPECT_THROW(CryptographicBuffer::DecodeFromBase64String(QString::fromUtf8(bad)), ArgumentException) << bad;
}

TEST(CryptographicBufferTest, TextAndHexConversions)
{
    // The last character lies outside the 16-bit range and takes two UTF-16 units, so the text has
    // 8 units and must become 16 bytes, with no byte order mark added.
    const QString text = QStringLiteral("Grüße 𝄞");
    const QByteArray utf8 = CryptographicBuffer::ConvertStringToBinary(text, BinaryStringEncoding::Utf8);
    EXPECT_EQ(utf8, text.toUtf8());
    EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, utf8), text);
    for (auto e : {BinaryStringEncoding::Utf16LE, BinaryStringEncoding::Utf16BE}) {
        const QByteArray bytes = CryptographicBuffer::ConvertStringToBinary(text, e);
        EXPECT_EQ(bytes.size(), text.size() * 2);
        EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(e, bytes), text);
    }
    // Pins the byte order, which a round trip would miss if both directions swapped it. The
    // explicit length keeps the zero byte that would otherwise end the literal.
    EXPECT_EQ(CryptographicBuffer::ConvertStringToBinary(QStringLiteral("A"), BinaryStringEncoding::Utf16LE), QByteArray("A\0", 2));
    // Bytes that are not UTF-8 are refused rather than turned into replacement characters.
    EXPECT_THROW(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, "\xff\xfe"), ArgumentException);
    // Three bytes cannot be divided into two-byte units.
    EXPECT_THROW(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf16LE, "abc"), ArgumentException);

    // Encoding writes lower-case digits, while decoding takes upper case as well.
    EXPECT_EQ(CryptographicBuffer::EncodeToHexString("\x01\xab"), QStringLiteral("01ab"));
    EXPECT_EQ(CryptographicBuffer::DecodeFromHexString(QStringLiteral("01AB")), QByteArray("\x01\xab"));
    EXPECT_THROW(CryptographicBuffer::DecodeFromHexString(QStringLiteral("0g")), ArgumentException);
    EXPECT_THROW(CryptographicBuffer::DecodeFromHexString(QStringLiteral("abc")), ArgumentException);
}

TEST(CryptographicBufferTest, RandomBytesHaveTheLengthAskedAndDiffer)
{
    EXPECT_TRUE(CryptographicBuffer::GenerateRandom(0).isEmpty());
    // Two independent draws of 32 bytes coincide with a chance of 1 in 2^256, so a failure here
    // means the generator repeats itself.
    const QByteArray a = CryptographicBuffer::GenerateRandom(32), b = CryptographicBuffer::GenerateRandom(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CryptographicBuffer::Compare(a, a));
    EXPECT_FALSE(CryptographicBuffer::Compare(a, b));
    // The shorter array is a prefix of the longer one, so a comparison that stopped at the common
    // length would wrongly report a match.
    EXPECT_FALSE(CryptographicBuffer::Compare(a, a.left(31)));
}
