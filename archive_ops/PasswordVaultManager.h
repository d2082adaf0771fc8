#pragma once
// One device's record of saved passwords in the password vault: a credential whose resource is
// the storage name, whose user name is the device id, and whose password is the device's table
// of (name, password) entries, enciphered.
//
// Table text: "|" then, per entry, Base64(UTF-8 name) ":" Base64(UTF-8 password) "|"; the empty
// table is "|". Enciphered with AES-CBC-PKCS7, key = UTF-8 of the key text (32 characters), IV =
// UTF-8 of the IV text cut to 16 bytes, and stored as Base64. Key and IV texts are a setting of
// this component that must be the same wherever the records are read.
#include <QList>
#include <QPair>
#include <QString>

namespace archive_ops {

struct PasswordCipherSettings {
    QString keyText; // 32 ASCII characters
    QString ivText;  // at least 16 ASCII characters; the first 16 are used
    // The values the application ships with.
    static PasswordCipherSettings Shipped();
};

class PasswordVaultManager {
public:
    using Table = QList<QPair<QString, QString>>; // name, password; in table order

    PasswordVaultManager(QString storageName, QString recordName);

    const QString& StorageName() const { return _storageName; }
    const QString& RecordName() const { return _recordName; }

    // Reading never fails: a missing record or a table that cannot be read gives nothing.
    QString RetrievePassword(const QString& name) const;
    bool IsPasswordExists(const QString& name) const;
    // Adds the entry to this record (creating the record when there is none); fails when the
    // name is already in the table or the vault cannot be written.
    void SavePassword(const QString& password, const QString& name);
    // Removes the entry if present; failures are ignored. The record stays, even when empty.
    void RemovePassword(const QString& name);

    static QString Encrypt(const QString& text);
    static QString Decrypt(const QString& text);
    static QString EncodeTable(const Table& table);
    // Pieces that are not exactly name and password are skipped (so an entry with an empty
    // password is lost); a name that occurs twice, or a field that is not Base64 of UTF-8 text,
    // fails.
    static Table DecodeTable(const QString& text);

    static PasswordCipherSettings CipherSettings();
    // Validates and installs other key and IV texts (an ArgumentException for wrong ones).
    static void CipherSettings(const PasswordCipherSettings& settings);

private:
    Table ReadTable() const;

    QString _storageName;
    QString _recordName;
};

} // namespace archive_ops
