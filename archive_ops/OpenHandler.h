#pragma once
// The engine's callbacks while it opens an existing archive (OpenHandler) or creates a new,
// empty one (CreateHandler). Each handler belongs to one open or create; its callbacks come on
// an engine thread and block while the user is asked. Nothing they raise reaches the engine.
#include "archive_ops/PasswordProvider.h"

#include "engine/Delegates.h"
#include "platform/storage/StorageFolder.h"

#include <QString>
#include <cstdint>

namespace archive_ops {

class OpenHandler : public vestrel::IOpenArchiveHandler {
public:
    OpenHandler(QString filePath, uint64_t fileSize, PasswordProviderPtr passwordProvider,
                platform::storage::StorageFolderPtr multiVolumeFolder);

    QString GetExtension() override { return _extension; }
    QString GetFileName() override { return _fileName; }
    QString GetFileFullPath() override { return _filePath; }
    uint64_t GetFileLength() override { return _fileSize; }
    // Marks the names as encrypted; the provider's decrypt password (empty with success without a
    // provider). A failing prompt answers Cancel.
    vestrel::DelegateResult GetPassword(QString& password) override;
    // The volume `fileName` from the folder of the volumes, asking the user for that folder while
    // none is known; Cancel when no folder is chosen. A volume that cannot be found or opened
    // gives no stream with success: the engine decides what follows.
    vestrel::DelegateResult GetSubStream(const QString& fileName,
                                         platform::storage::IRandomAccessStreamPtr& inputStream) override;
    // With encrypted names, tells the provider whether the password was right.
    void OnOperationEnded(bool success) override;

    // Set once the engine asked for the password of the names.
    bool EncryptedHeaders = false;

private:
    QString _extension;
    QString _fileName;
    QString _filePath;
    platform::storage::StorageFolderPtr _multiVolumeFolder;
    uint64_t _fileSize = 0;
    PasswordProviderPtr _passwordProvider;
};

class CreateHandler : public vestrel::IOpenArchiveHandler {
public:
    explicit CreateHandler(QString filePath);

    QString GetExtension() override { return _extension; }
    QString GetFileName() override { return _fileName; }
    QString GetFileFullPath() override { return _filePath; }
    uint64_t GetFileLength() override { return 0; }
    // A new archive asks for nothing: an empty password with success, no volumes.
    vestrel::DelegateResult GetPassword(QString& password) override;
    vestrel::DelegateResult GetSubStream(const QString& fileName,
                                         platform::storage::IRandomAccessStreamPtr& inputStream) override;
    void OnOperationEnded(bool) override {}

private:
    QString _filePath;
    QString _fileName;
    QString _extension;
};

// The file-name part of a path ("/" or "\" separated) and its extension without the point.
QString FileNameOfPath(const QString& path);
QString ExtensionOfName(const QString& fileName);

} // namespace archive_ops
