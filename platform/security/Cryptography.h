#pragma once
// Symmetric ciphers and hashes over OpenSSL libcrypto (EVP). Algorithms are opened by their
// platform names; keys are made from raw key material.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace platform::security {

// HRESULT of data that does not decrypt (bad padding, wrong length for the cipher).
inline constexpr int32_t NteBadData = static_cast<int32_t>(0x80090005);

class SymmetricAlgorithmNames {
public:
    static QString AesCbcPkcs7() { return QStringLiteral("AES_CBC_PKCS7"); }
    static QString AesCbc() { return QStringLiteral("AES_CBC"); }
    static QString AesEcbPkcs7() { return QStringLiteral("AES_ECB_PKCS7"); }
    static QString AesEcb() { return QStringLiteral("AES_ECB"); }
};

class HashAlgorithmNames {
public:
    static QString Md5() { return QStringLiteral("MD5"); }
    static QString Sha1() { return QStringLiteral("SHA1"); }
    static QString Sha256() { return QStringLiteral("SHA256"); }
    static QString Sha384() { return QStringLiteral("SHA384"); }
    static QString Sha512() { return QStringLiteral("SHA512"); }
};

class SymmetricKeyAlgorithmProvider;

// A key made by SymmetricKeyAlgorithmProvider::CreateSymmetricKey. Holds a copy of the key
// material, wiped when the key goes.
class CryptographicKey {
public:
    ~CryptographicKey();
    CryptographicKey(const CryptographicKey&) = delete;
    CryptographicKey& operator=(const CryptographicKey&) = delete;

    // Key size in bits.
    uint32_t KeySize() const { return static_cast<uint32_t>(_material.size()) * 8; }
    const QString& AlgorithmName() const { return _algorithm; }

private:
    friend class SymmetricKeyAlgorithmProvider;
    friend class CryptographicEngine;
    CryptographicKey(QString algorithm, QByteArray material) : _algorithm(std::move(algorithm)), _material(std::move(material)) {}

    QString _algorithm;
    QByteArray _material;
};

class SymmetricKeyAlgorithmProvider {
public:
    // Fails with an ArgumentException for an algorithm name this layer does not provide.
    static std::shared_ptr<SymmetricKeyAlgorithmProvider> OpenAlgorithm(const QString& algorithm);

    const QString& AlgorithmName() const { return _algorithm; }
    // Block length in bytes (16 for AES).
    uint32_t BlockLength() const { return 16; }
    // Key material of 16, 24 or 32 bytes (AES-128, -192, -256); other lengths are an
    // ArgumentException.
    std::shared_ptr<CryptographicKey> CreateSymmetricKey(const QByteArray& keyMaterial) const;

    explicit SymmetricKeyAlgorithmProvider(QString algorithm) : _algorithm(std::move(algorithm)) {}

private:
    QString _algorithm;
};

class CryptographicEngine {
public:
    // CBC modes need an IV of exactly the block length; ECB modes ignore it. Without padding the
    // data must be a whole number of blocks. Decrypting data whose padding is wrong fails with
    // a PlatformError (NteBadData).
    static QByteArray Encrypt(const std::shared_ptr<CryptographicKey>& key, const QByteArray& data, const QByteArray& iv);
    static QByteArray Decrypt(const std::shared_ptr<CryptographicKey>& key, const QByteArray& data, const QByteArray& iv);
};

class HashAlgorithmProvider {
public:
    // Fails with an ArgumentException for an algorithm name this layer does not provide.
    static std::shared_ptr<HashAlgorithmProvider> OpenAlgorithm(const QString& algorithm);

    const QString& AlgorithmName() const { return _algorithm; }
    // Digest length in bytes.
    uint32_t HashLength() const;
    QByteArray HashData(const QByteArray& data) const;

    explicit HashAlgorithmProvider(QString algorithm) : _algorithm(std::move(algorithm)) {}

private:
    QString _algorithm;
};

} // namespace platform::security
