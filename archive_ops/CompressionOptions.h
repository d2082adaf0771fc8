#pragma once
// The bindable view of how entries added to the open archive are written: compression method and
// level, encryption and its method, encryption of entry names, solid compression. Every property
// reads or writes the engine's options object of the archive directly, so the next update uses
// exactly what the panel shows. Choices are exchanged as localised texts and converted to and
// from the engine's enumeration values here.
//
// Choices the archive's format does not support are never offered and writes of them are
// ignored: the engine's options object only ever holds what the format can write.
//
// UI thread only.
#include "archive_ops/ResourceTexts.h"
#include "engine/Archive.h"
#include "engine/CompressionOptions.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace archive_ops {

// What the options model reads of the open archive. The engine's archive object is the one the
// application uses (see the constructor taking a vestrel::ArchivePtr).
class ICompressionSettings {
public:
    virtual ~ICompressionSettings() = default;
    virtual vestrel::CompressorDescription CompressionDescription() const = 0;
    // The options the next update writes with; may be null while nothing is open.
    virtual vestrel::CompressionOptionsPtr Options() const = 0;
    virtual bool HeadersEncrypted() const = 0;
};

using ICompressionSettingsPtr = std::shared_ptr<ICompressionSettings>;

// Observable: PropertyChanged (of INotifyPropertyChanged) carries the name of the property that
// may have changed; bindings reach the properties by name through ICustomPropertyProvider.
class CompressionOptions : public platform::xaml::data::INotifyPropertyChanged,
                           public platform::xaml::data::ICustomPropertyProvider,
                           public std::enable_shared_from_this<CompressionOptions> {
public:
    // Answers the state to apply for the wanted encryption state (asks for a password when
    // switching on; switching off answers false).
    using SetEncryptionCallback = std::function<QCoro::Task<bool>(bool wanted)>;
    using ErrorCallback = std::function<void(std::exception_ptr error)>;

    CompressionOptions(vestrel::ArchivePtr archiveObject, SetEncryptionCallback setEncryption, ErrorCallback onError);
    CompressionOptions(ICompressionSettingsPtr archive, SetEncryptionCallback setEncryption, ErrorCallback onError);
    ~CompressionOptions() override = default;
    CompressionOptions(const CompressionOptions&) = delete;
    CompressionOptions& operator=(const CompressionOptions&) = delete;

    // Raises PropertyChanged for `propertyName`.
    void OnPropertyChanged(const QString& propertyName);

    // The properties below by name: booleans as bool, texts as QString, the lists as QStringList
    // (invalid when absent), the engine values as int. Writable: IsSolidArchive,
    // IsEncryptionEnabled, IsNamesEncryptionEnabled and the three Selected texts.
    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

    const ResourceTexts& Loader() const { return _loader; }

    vestrel::CompressionOptionsPtr Options() const;
    vestrel::CompressorDescription Description() const;

    bool IsSolidArchive() const;
    void IsSolidArchive(bool value);
    bool IsSolidArchiveAvaliable() const;

    bool IsEncryptionEnabled() const;
    // Starts switching encryption (see SetEncryption).
    void IsEncryptionEnabled(bool value);
    bool IsEncryptionAvaliable() const;
    bool CanChangeEncryption() const;
    bool IsUnicodePasswordAllowed() const;

    bool IsNamesEncryptionEnabled() const;
    void IsNamesEncryptionEnabled(bool value);
    bool IsNamesEncryptionAvaliable() const;

    // Texts of the choices, in the engine's order; a new list on every read. Absent where the
    // choice does not exist (see the individual conditions).
    std::optional<QStringList> CompressionMethods() const;
    bool IsCompressionMethodsAvaliable() const;
    // A method can be chosen only when the format has levels and the level is not Store.
    bool IsCompressionMethodsEnabled() const;
    std::optional<QStringList> CompressionLevels() const;
    bool IsCompressionLevelsAvaliable() const;
    std::optional<QStringList> EncryptionMethods() const;

    // The engine values themselves; writes raise nothing.
    vestrel::CompressionMethod CompressionMethod() const;
    void CompressionMethod(vestrel::CompressionMethod value);
    vestrel::CompressionLevel CompressionLevel() const;
    void CompressionLevel(vestrel::CompressionLevel value);
    vestrel::EncryptionMethod EncryptionMethod() const;
    void EncryptionMethod(vestrel::EncryptionMethod value);

    QString SelectedCompressionMethod() const;
    void SelectedCompressionMethod(const QString& text);
    QString SelectedCompressionLevel() const;
    // Raises "IsCompressionMethodsEnabled" and "CompressionMethods" when the level moves to or
    // from Store, and "SelectedCompressionMethod" too when it moves away from Store.
    void SelectedCompressionLevel(const QString& text);
    QString SelectedEncryptionMethod() const;
    void SelectedEncryptionMethod(const QString& text);

    // Starts switching encryption to `wanted`; returns at once. The encryption callback decides
    // the state (switching on without giving a password leaves encryption off); a failure goes
    // to the error callback and changes nothing.
    void SetEncryption(bool wanted);
    // The same, for callers that want to know when it has finished. Never fails.
    QCoro::Task<void> SetEncryptionAsync(bool wanted);

    // Raises "CanChangeEncryption" (after the archive was re-read and may now have encrypted names).
    void UpdateCanChangeEncryption();

private:
    QString GetCompressionMethod(vestrel::CompressionMethod value) const;
    vestrel::CompressionMethod GetCompressionMethod(const QString& text) const;
    QString GetCompressionLevel(vestrel::CompressionLevel value) const;
    vestrel::CompressionLevel GetCompressionLevel(const QString& text) const;
    QString GetEncryptionMethod(vestrel::EncryptionMethod value) const;
    vestrel::EncryptionMethod GetEncryptionMethod(const QString& text) const;

    const ResourceTexts _loader;
    ICompressionSettingsPtr _archiveObject;
    SetEncryptionCallback _setEncryption;
    ErrorCallback _onError;
};

using CompressionOptionsPtr = std::shared_ptr<CompressionOptions>;

} // namespace archive_ops
