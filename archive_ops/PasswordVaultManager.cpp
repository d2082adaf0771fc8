/*
 * Keeps a table of names and passwords as one encrypted text inside a single vault credential,
 * identified by storage name and record name. Reading runs from credential to Decrypt to
 * DecodeTable, and writing goes back through EncodeTable and Encrypt, with the whole table
 * rewritten on each change. The cipher settings are shared by the process and guarded by a mutex.
 * Reads and removals swallow their failures, whereas SavePassword passes them on to the caller.
 */
#include "archive_ops/PasswordVaultManager.h"

#include "platform/foundation/Error.h"
#include "platform/security/Cryptography.h"
#include "platform/security/CryptographicBuffer.h"
#include "platform/security/PasswordVault.h"

#include <QLoggingCategory>
#include <QMutex>
#include <optional>

namespace archive_ops {

using platform::security::BinaryStringEncoding;
using platform::security::CryptographicBuffer;
using platform::security::CryptographicEngine;
using platform::security::PasswordCredential;
using platform::security::PasswordVault;
using platform::security::SymmetricAlgorithmNames;
using platform::security::SymmetricKeyAlgorithmProvider;

namespace {
Q_LOGGING_CATEGORY(lcSaved, "calvane.archive_ops.passwords")

constexpr char shippedKeyText[] = "Calvane.SavedPasswords.Key.2026!";
constexpr char shippedIvText[] = "Calvane/Vault/Table/IV1";
// sizeof counts the closing zero of the literal, hence the minus one.
static_assert(sizeof(shippedKeyText) - 1 == 32, "the key text is 32 characters");
static_assert(sizeof(shippedIvText) - 1 == 23, "the IV text is 23 characters");

// Guards settings, which is copied in and out under the lock so that a key text is never paired
// with the IV text of another setting.
QMutex settingsMutex;
PasswordCipherSettings settings = PasswordCipherSettings::Shipped();

// In ASCII text each character is one UTF-8 byte, so the setter's length checks in characters also
// hold for the bytes MakeCipher produces. Unlike IsAsciiText, this accepts control characters.
bool IsAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

struct Cipher {
    std::shared_ptr<platform::security::CryptographicKey> key;
    QByteArray iv;
};

// Built anew for each call, so changed settings apply from the next Encrypt or Decrypt. A record
// has to be read with the settings it was written with.
Cipher MakeCipher()
{
    const PasswordCipherSettings s = PasswordVaultManager::CipherSettings();
    const auto provider = SymmetricKeyAlgorithmProvider::OpenAlgorithm(SymmetricAlgorithmNames::AesCbcPkcs7());
    const auto key = provider->CreateSymmetricKey(CryptographicBuffer::ConvertStringToBinary(s.keyText, BinaryStringEncoding::Utf8));
    // The IV must be exactly one cipher block, 16 bytes for AES, so of the 23 shipped characters
    // the first 16 are used.
    const QByteArray iv = CryptographicBuffer::ConvertStringToBinary(s.ivText, BinaryStringEncoding::Utf8).left(provider->BlockLength());
    return {key, iv};
}

QString Utf8Base64(const QString& text)
{
    return CryptographicBuffer::EncodeToBase64String(CryptographicBuffer::ConvertStringToBinary(text, BinaryStringEncoding::Utf8));
}

QString FromUtf8Base64(const QString& text)
{
    return CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, CryptographicBuffer::DecodeFromBase64String(text));
}

// Names match exactly, including case; -1 means absent.
qsizetype IndexOf(const PasswordVaultManager::Table& table, const QString& name)
{
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table[i].first == name)
            return i;
    }
    return -1;
}

// Keeps names unique. DecodeTable uses it as well, so a stored text with the same name twice fails
// as a whole instead of one entry silently winning.
void AddEntry(PasswordVaultManager::Table& table, const QString& name, const QString& password)
{
    if (IndexOf(table, name) >= 0)
        throw platform::ArgumentException(QStringLiteral("A password is already saved under this name."), platform::hresult::AlreadyExists);
    table.append({name, password});
}
} // namespace

PasswordCipherSettings PasswordCipherSettings::Shipped()
{
    return {QString::fromLatin1(shippedKeyText), QString::fromLatin1(shippedIvText)};
}

PasswordVaultManager::PasswordVaultManager(QString storageName, QString recordName)
    : _storageName(std::move(storageName)), _recordName(std::move(recordName))
{
}

PasswordCipherSettings PasswordVaultManager::CipherSettings()
{
    QMutexLocker lock(&settingsMutex);
    return settings;
}

// Both texts are checked before the lock is taken, so a rejected value leaves the current settings
// untouched.
void PasswordVaultManager::CipherSettings(const PasswordCipherSettings& value)
{
    if (value.keyText.size() != 32 || !IsAscii(value.keyText))
        throw platform::ArgumentException(QStringLiteral("The key text of saved passwords must be 32 ASCII characters."));
    if (value.ivText.size() < 16 || !IsAscii(value.ivText))
        throw platform::ArgumentException(QStringLiteral("The IV text of saved passwords must be at least 16 ASCII characters."));
    QMutexLocker lock(&settingsMutex);
    settings = value;
}

// The result is Base64 because the credential stores text. For example, 11 bytes of plain text are
// padded to 16 and become 24 characters.
QString PasswordVaultManager::Encrypt(const QString& text)
{
    const Cipher c = MakeCipher();
    const QByteArray plain = CryptographicBuffer::ConvertStringToBinary(text, BinaryStringEncoding::Utf8);
    return CryptographicBuffer::EncodeToBase64String(CryptographicEngine::Encrypt(c.key, plain, c.iv));
}

// Undoes Encrypt step by step in reverse; a failure in any step reaches the caller.
QString PasswordVaultManager::Decrypt(const QString& text)
{
    const Cipher c = MakeCipher();
    const QByteArray sealed = CryptographicBuffer::DecodeFromBase64String(text);
    return CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, CryptographicEngine::Decrypt(c.key, sealed, c.iv));
}

// Name "a" with password "b" gives "|YQ==:Yg==|", and an empty table gives "|". Base64 uses
// neither "|" nor ":", so names and passwords may contain both.
QString PasswordVaultManager::EncodeTable(const Table& table)
{
    QString text = QStringLiteral("|");
    for (const auto& [name, password] : table)
        text += Utf8Base64(name) + QLatin1Char(':') + Utf8Base64(password) + QLatin1Char('|');
    return text;
}

PasswordVaultManager::Table PasswordVaultManager::DecodeTable(const QString& text)
{
    Table table;
    for (const QString& piece : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList parts = piece.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Pieces without exactly two non-empty parts are skipped: "YQ==:" yields one part and adds
        // no entry.
        if (parts.size() != 2)
            continue;
        AddEntry(table, FromUtf8Base64(parts[0]), FromUtf8Base64(parts[1]));
    }
    return table;
}

// Throws when the record is missing or cannot be decoded; the two callers turn that into "not
// found".
PasswordVaultManager::Table PasswordVaultManager::ReadTable() const
{
    PasswordCredential credential = PasswordVault().Retrieve(_storageName, _recordName);
    // The credential has to load its password before Password() can be read.
    credential.RetrievePassword();
    return DecodeTable(Decrypt(credential.Password()));
}

// Empty text covers a missing record, a failed decryption and an unknown name alike, which lets
// PasswordStorageManager move on to the next record.
QString PasswordVaultManager::RetrievePassword(const QString& name) const
{
    try {
        const Table table = ReadTable();
        const qsizetype i = IndexOf(table, name);
        return i >= 0 ? table[i].second : QString();
    } catch (...) {
        qCDebug(lcSaved) << "No saved password read from record" << _recordName << ":" << platform::MessageOf(std::current_exception());
        return QString();
    }
}

bool PasswordVaultManager::IsPasswordExists(const QString& name) const
{
    try {
        return IndexOf(ReadTable(), name) >= 0;
    } catch (...) {
        return false;
    }
}

// Reads the whole table, adds the entry and writes it back. Decoding errors and duplicate names
// throw before vault.Add, so the stored record stays as it was.
void PasswordVaultManager::SavePassword(const QString& password, const QString& name)
{
    PasswordVault vault;
    std::optional<PasswordCredential> found;
    try {
        for (const PasswordCredential& c : vault.FindAllByResource(_storageName)) {
            if (c.UserName() == _recordName) {
                found = c;
                break;
            }
        }
    } catch (const platform::PlatformError& e) {
        // Only "none yet" counts as not found: on any other failure a new one-entry table would
        // replace this device's record and lose its other saved passwords.
        if (e.Code() != platform::security::ElementNotFound)
            throw;
    }
    if (found) {
        found->RetrievePassword();
        Table table = DecodeTable(Decrypt(found->Password()));
        AddEntry(table, name, password);
        found->Password(Encrypt(EncodeTable(table)));
    } else {
        // The first save under this record name starts a table with this one entry.
        found = PasswordCredential(_storageName, _recordName, Encrypt(EncodeTable(Table{{name, password}})));
    }
    // Adding a credential with the same storage and record name replaces the stored one, so this
    // serves both new and updated records.
    vault.Add(*found);
}

// Failures are logged and not reported to the caller. An unknown name returns without rewriting
// the record, and removing the last entry leaves a credential that holds an empty table.
void PasswordVaultManager::RemovePassword(const QString& name)
{
    try {
        PasswordVault vault;
        PasswordCredential credential = vault.Retrieve(_storageName, _recordName);
        credential.RetrievePassword();
        Table table = DecodeTable(Decrypt(credential.Password()));
        const qsizetype i = IndexOf(table, name);
        if (i < 0)
            return;
        table.removeAt(i);
        credential.Password(Encrypt(EncodeTable(table)));
        vault.Add(credential);
    } catch (...) {
        qCDebug(lcSaved) << "Removing a saved password failed:" << platform::MessageOf(std::current_exception());
    }
}

} // namespace archive_ops
