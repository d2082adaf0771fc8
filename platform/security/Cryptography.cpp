/*
 * Encrypts, decrypts and hashes byte buffers through OpenSSL's EVP interface. A provider is opened
 * by algorithm name, the symmetric one makes a key bound to that name, and the engine passes the
 * key's name and material to Transform, which does the work for both directions. The name is kept
 * as text and mapped to an OpenSSL cipher or digest at each use. Wrong arguments throw
 * ArgumentException, while ciphertext that does not decrypt throws PlatformError with NteBadData.
 */
#include "platform/security/Cryptography.h"

#include "platform/foundation/Error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace platform::security {

namespace {

// What an algorithm name decides: cbc chooses CBC over ECB, padding turns PKCS#7 padding on. The
// AES variant comes from the key length instead.
struct CipherMode {
    bool cbc;
    bool padding;
};

// Matches names exactly, including case. On false, mode is left as it was.
bool ModeOf(const QString& name, CipherMode& mode)
{
    if (name == SymmetricAlgorithmNames::AesCbcPkcs7()) mode = {true, true};
    else if (name == SymmetricAlgorithmNames::AesCbc()) mode = {true, false};
    else if (name == SymmetricAlgorithmNames::AesEcbPkcs7()) mode = {false, true};
    else if (name == SymmetricAlgorithmNames::AesEcb()) mode = {false, false};
    else return false;
    return true;
}

// Null for a key length AES does not have; Transform turns that into an exception.
const EVP_CIPHER* CipherFor(const CipherMode& mode, qsizetype keyBytes)
{
    switch (keyBytes) {
    case 16: return mode.cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return mode.cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return mode.cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

// Null for an unknown name, which OpenAlgorithm uses as its validity test.
const EVP_MD* DigestFor(const QString& name)
{
    if (name == HashAlgorithmNames::Md5()) return EVP_md5();
    if (name == HashAlgorithmNames::Sha1()) return EVP_sha1();
    if (name == HashAlgorithmNames::Sha256()) return EVP_sha256();
    if (name == HashAlgorithmNames::Sha384()) return EVP_sha384();
    if (name == HashAlgorithmNames::Sha512()) return EVP_sha512();
    return nullptr;
}

// Owns the OpenSSL context, so the throws in Transform release it too. ctx is null if the
// allocation failed and must be checked before use; freeing null is harmless.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Checks run before OpenSSL is touched, so a caller's mistake is reported as such and not as a
// cipher failure.
QByteArray Transform(const std::shared_ptr<CryptographicKey>& key, const QString& algorithm, const QByteArray& keyMaterial,
                     const QByteArray& data, const QByteArray& iv, bool encrypt)
{
    CipherMode mode{};
    if (!ModeOf(algorithm, mode))
        throw ArgumentException(QStringLiteral("Unknown symmetric algorithm: %1").arg(algorithm));
    const EVP_CIPHER* cipher = CipherFor(mode, keyMaterial.size());
    if (!key || !cipher)
        throw ArgumentException(QStringLiteral("The key is not valid for %1.").arg(algorithm));
    constexpr qsizetype block = 16;
    if (mode.cbc && iv.size() != block)
        throw ArgumentException(QStringLiteral("The initialization vector must be %1 bytes long.").arg(block));
    if (!mode.padding && data.size() % block != 0)
        throw ArgumentException(QStringLiteral("The data length must be a multiple of the block length."));
    // PKCS#7 adds at least one byte, so padded ciphertext is at least one whole block even for
    // empty plaintext. An empty or uneven length therefore means bad data.
    if (!encrypt && mode.padding && (data.isEmpty() || data.size() % block != 0))
        throw PlatformError(NteBadData, QStringLiteral("The data cannot be decrypted: its length is not a whole number of blocks."));

    CipherContext c;
    if (!c.ctx)
        throw PlatformError(hresult::E_OutOfMemory, QStringLiteral("Out of memory for the cipher."));
    const auto* k = reinterpret_cast<const unsigned char*>(keyMaterial.constData());
    const auto* v = mode.cbc ? reinterpret_cast<const unsigned char*>(iv.constData()) : nullptr;
    if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, k, v, encrypt ? 1 : 0) != 1 || EVP_CIPHER_CTX_set_padding(c.ctx, mode.padding ? 1 : 0) != 1)
        throw PlatformError(hresult::E_Fail, QStringLiteral("The cipher could not be initialised."));

    // One spare block leaves room for the padding. Encrypting 20 bytes with padding reserves 36:
    // the update writes 16, the final call 16, and the result is cut to 32. Decrypting those 32
    // reserves 48 and ends at 20.
    QByteArray out(data.size() + block, Qt::Uninitialized);
    int written = 0, last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(c.ctx, o, &written, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size())) != 1)
        throw PlatformError(encrypt ? hresult::E_Fail : NteBadData, QStringLiteral("The data could not be processed by the cipher."));
    // The final call writes the last block or, when decrypting, checks and strips the padding. On
    // failure the buffer may already hold decrypted blocks, so it is wiped before the throw.
    if (EVP_CipherFinal_ex(c.ctx, o + written, &last) != 1) {
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        throw PlatformError(encrypt ? hresult::E_Fail : NteBadData,
                            encrypt ? QStringLiteral("The data could not be encrypted.") : QStringLiteral("The data cannot be decrypted: the padding is wrong."));
    }
    // Needed because the reserved size is larger than the output; the tail was never initialised.
    out.resize(written + last);
    return out;
}

} // namespace

// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
// away.
CryptographicKey::~CryptographicKey()
{
    if (!_material.isEmpty())
        OPENSSL_cleanse(_material.data(), static_cast<size_t>(_material.size()));
}

std::shared_ptr<SymmetricKeyAlgorithmProvider> SymmetricKeyAlgorithmProvider::OpenAlgorithm(const QString& algorithm)
{
    CipherMode mode{};
    if (!ModeOf(algorithm, mode))
        throw ArgumentException(QStringLiteral("Unknown symmetric algorithm: %1").arg(algorithm));
    return std::make_shared<SymmetricKeyAlgorithmProvider>(algorithm);
}

std::shared_ptr<CryptographicKey> SymmetricKeyAlgorithmProvider::CreateSymmetricKey(const QByteArray& keyMaterial) const
{
    // The same lengths CipherFor accepts; a change to one needs the other changed too.
    if (keyMaterial.size() != 16 && keyMaterial.size() != 24 && keyMaterial.size() != 32)
        throw ArgumentException(QStringLiteral("An AES key must be 16, 24 or 32 bytes long, not %1.").arg(keyMaterial.size()));
    // This constructor copies the bytes, whereas copying the QByteArray would share storage. With
    // shared storage, data() in the destructor would detach first and wipe only the fresh copy.
    QByteArray copy(keyMaterial.constData(), keyMaterial.size()); // a private copy, wiped with the key
    return std::shared_ptr<CryptographicKey>(new CryptographicKey(_algorithm, std::move(copy)));
}

QByteArray CryptographicEngine::Encrypt(const std::shared_ptr<CryptographicKey>& key, const QByteArray& data, const QByteArray& iv)
{
    // Must come before the call below, whose arguments already dereference the key.
    if (!key)
        throw ArgumentNullException(QStringLiteral("key"));
    return Transform(key, key->_algorithm, key->_material, data, iv, true);
}

QByteArray CryptographicEngine::Decrypt(const std::shared_ptr<CryptographicKey>& key, const QByteArray& data, const QByteArray& iv)
{
    if (!key)
        throw ArgumentNullException(QStringLiteral("key"));
    return Transform(key, key->_algorithm, key->_material, data, iv, false);
}

std::shared_ptr<HashAlgorithmProvider> HashAlgorithmProvider::OpenAlgorithm(const QString& algorithm)
{
    if (!DigestFor(algorithm))
        throw ArgumentException(QStringLiteral("Unknown hash algorithm: %1").arg(algorithm));
    return std::make_shared<HashAlgorithmProvider>(algorithm);
}

uint32_t HashAlgorithmProvider::HashLength() const
{
    return static_cast<uint32_t>(EVP_MD_get_size(DigestFor(_algorithm)));
}

QByteArray HashAlgorithmProvider::HashData(const QByteArray& data) const
{
    const EVP_MD* md = DigestFor(_algorithm);
    // Checked again because the public constructor takes a name without going through
    // OpenAlgorithm.
    if (!md)
        throw ArgumentException(QStringLiteral("Unknown hash algorithm: %1").arg(_algorithm));
    // Sized for the longest digest OpenSSL has; length receives the real size, for example 32 for
    // SHA256, and only that many bytes are returned.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, md, nullptr) != 1)
        throw PlatformError(hresult::E_Fail, QStringLiteral("The hash could not be computed."));
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

} // namespace platform::security
