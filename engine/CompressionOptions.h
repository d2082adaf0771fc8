#pragma once
// Compression settings of an archive: the enumerations whose values are stored and exchanged with
// the operations layer (they are fixed), the engine's options object that later updates read, and
// the description of what a format can do.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vestrel {

enum class CompressionMethod : int32_t {
    Undefined = -1,
    Copy = 0,
    LZMA = 1,
    LZMA2 = 2,
    PPMd = 3,
    BZip2 = 4,
    Deflate = 5,
    Deflate64 = 6,
};

// The values are not consecutive; a level read from elsewhere may hold any integer.
enum class CompressionLevel : int32_t {
    Undefined = -1,
    Store = 0,
    Fastest = 1,
    Fast = 3,
    Normal = 5,
    Maximum = 7,
    Ultra = 9,
};

enum class EncryptionMethod : int32_t {
    Undefined = -1,
    ZipCrypto = 0,
    Aes256 = 1,
};

// What a format supports. Lists are in the order they are offered to the user; an empty list means
// the format has no such choice. Nothing is listed that the engine would then ignore.
class CompressorDescription {
public:
    CompressorDescription() = default;

    // By value: descriptions are often read from a temporary (archive.CompressionDescription()).
    QString Name() const { return _name; }
    std::vector<CompressionMethod> Methods() const { return _methods; }
    std::vector<CompressionLevel> Levels() const { return _levels; }
    std::vector<EncryptionMethod> EncryptionMethods() const { return _encryptionMethods; }
    bool SupportsSolidCompression() const noexcept { return _supportsSolid; }
    bool SupportsEncryption() const noexcept { return _supportsEncryption; }
    bool SupportsUnicodePassword() const noexcept { return _supportsUnicodePassword; }
    bool SupportsHeaderEncryption() const noexcept { return _supportsHeaderEncryption; }

    bool HasMethods() const noexcept { return !_methods.empty(); }
    bool HasLevels() const noexcept { return !_levels.empty(); }
    bool HasEncryptionMethods() const noexcept { return !_encryptionMethods.empty(); }

    // Builders used by the engine's format table.
    CompressorDescription& Name(QString v) { _name = std::move(v); return *this; }
    CompressorDescription& Methods(std::vector<CompressionMethod> v) { _methods = std::move(v); return *this; }
    CompressorDescription& Levels(std::vector<CompressionLevel> v) { _levels = std::move(v); return *this; }
    CompressorDescription& EncryptionMethods(std::vector<EncryptionMethod> v) { _encryptionMethods = std::move(v); return *this; }
    CompressorDescription& SupportsSolidCompression(bool v) { _supportsSolid = v; return *this; }
    CompressorDescription& SupportsEncryption(bool v) { _supportsEncryption = v; return *this; }
    CompressorDescription& SupportsUnicodePassword(bool v) { _supportsUnicodePassword = v; return *this; }
    CompressorDescription& SupportsHeaderEncryption(bool v) { _supportsHeaderEncryption = v; return *this; }

private:
    QString _name;
    std::vector<CompressionMethod> _methods;
    std::vector<CompressionLevel> _levels;
    std::vector<EncryptionMethod> _encryptionMethods;
    bool _supportsSolid = false;
    bool _supportsEncryption = false;
    bool _supportsUnicodePassword = false;
    bool _supportsHeaderEncryption = false;
};

// The options the next update writes with. Shared: the archive object and the user interface hold
// the same object, and a write is seen by the next operation. Safe to read and write from any thread.
class CompressionOptions {
public:
    CompressionOptions() = default;
    CompressionOptions(const CompressionOptions& other) { CopyFrom(other); }
    CompressionOptions& operator=(const CompressionOptions& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    CompressionMethod Method() const noexcept { return _method.load(); }
    void Method(CompressionMethod v) noexcept { _method.store(v); }
    CompressionLevel Level() const noexcept { return _level.load(); }
    void Level(CompressionLevel v) noexcept { _level.store(v); }
    EncryptionMethod EncryptMethod() const noexcept { return _encryptMethod.load(); }
    void EncryptMethod(EncryptionMethod v) noexcept { _encryptMethod.store(v); }
    bool Encrypt() const noexcept { return _encrypt.load(); }
    void Encrypt(bool v) noexcept { _encrypt.store(v); }
    bool EncryptHeader() const noexcept { return _encryptHeader.load(); }
    void EncryptHeader(bool v) noexcept { _encryptHeader.store(v); }
    bool Solid() const noexcept { return _solid.load(); }
    void Solid(bool v) noexcept { _solid.store(v); }

    std::shared_ptr<CompressionOptions> Clone() const { return std::make_shared<CompressionOptions>(*this); }

private:
    void CopyFrom(const CompressionOptions& o) noexcept
    {
        _method.store(o.Method());
        _level.store(o.Level());
        _encryptMethod.store(o.EncryptMethod());
        _encrypt.store(o.Encrypt());
        _encryptHeader.store(o.EncryptHeader());
        _solid.store(o.Solid());
    }

    std::atomic<CompressionMethod> _method{CompressionMethod::Undefined};
    std::atomic<CompressionLevel> _level{CompressionLevel::Undefined};
    std::atomic<EncryptionMethod> _encryptMethod{EncryptionMethod::Undefined};
    std::atomic<bool> _encrypt{false};
    std::atomic<bool> _encryptHeader{false};
    std::atomic<bool> _solid{false};
};

using CompressionOptionsPtr = std::shared_ptr<CompressionOptions>;

} // namespace vestrel
