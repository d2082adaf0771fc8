#pragma once
// The bindable items of the archive workspace: one per entry of the folder on screen (or of a
// search result). They carry the texts the pages show (name, subtitle, size, date, compression,
// the file type's icon), are what selection and commands work on, and file items extract
// themselves to temporary files for the viewer. Items keep the archive model they were made
// from, so an item never acts on another archive than its own.
//
// The texts are worked out on first read: a folder of 200 000 entries makes 200 000 items, and
// only the few on screen are ever asked for their texts.
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/IArchiveFileItem.h"
#include "engine/ArchiveItems.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "platform/xaml/media/Imaging.h"
#include "ui_kit/BindableBase.h"
#include "viewer/Items.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

namespace workspace {

class DataItem : public ui_kit::BindableBase,
                 public platform::xaml::data::ICustomPropertyProvider,
                 public viewer::IItem,
                 public std::enable_shared_from_this<DataItem> {
public:
    // `properties` is the entry's snapshot when the caller has one already (none: asked here).
    DataItem(QString uniqueId, QString name, QString subtitle, vestrel::IArchiveItemPtr entry,
             archive_ops::ArchiveModelPtr model, std::optional<vestrel::ArchiveEntryPropertiesPtr> properties = std::nullopt);
    ~DataItem() override = default;

    const QString& UniqueId() const { return _uniqueId; }
    void UniqueId(const QString& value) { SetProperty(_uniqueId, value, QStringLiteral("UniqueId")); }
    virtual QString Subtitle() const { return _subtitle; }
    void Subtitle(const QString& value);
    const vestrel::IArchiveItemPtr& ArchiveEntry() const { return _archiveEntry; }
    // The model of the archive the entry belongs to.
    const archive_ops::ArchiveModelPtr& Model() const { return _model; }
    // The entry's modification time in the short date and time pattern of the current culture;
    // empty when the entry has no properties or no time.
    QString DateModifiedText() const;
    virtual QString Name() const { return _name; }
    virtual void Name(const QString& value) { SetProperty(_name, value, QStringLiteral("Name")); }
    const QString& DisplayType() const { return _displayType; }
    void DisplayType(const QString& value) override { SetProperty(_displayType, value, QStringLiteral("DisplayType")); }
    bool RetrievingContent() const { return _retrievingContent; }
    void RetrievingContent(bool value) override { SetProperty(_retrievingContent, value, QStringLiteral("RetrievingContent")); }
    virtual QString Size() const { return _size.value_or(QString()); }
    void Size(const QString& value);

    // Opens the entry with an application the user picks; nothing for a folder.
    QCoro::Task<void> OpenWithAsync() override;
    // Reads what the viewer shows of the temporary copy; nothing here.
    virtual QCoro::Task<void> LoadInfo(platform::storage::StorageFilePtr file);

    // What the viewer asks of every item. The entries have no file of their own (GetFile fails
    // with E_NOTIMPL) and no path the viewer could use; their content comes through the kinds'
    // own interfaces.
    platform::storage::IStorageItemPtr GetFile() override;
    QCoro::Task<QString> GetTextContentAsync() override { co_return QString(); }
    QString GetPath() override { return {}; }
    QString GetItemDate() override { return DateModifiedText(); }
    void RefreshLabels() override {}
    QCoro::Task<void> UpdateThumbnailAsync() override { co_return; }
    QString Name() override { return std::as_const(*this).Name(); }
    QString DisplayType() override { return _displayType; }
    bool RetrievingContent() override { return _retrievingContent; }
    QString Size() override { return std::as_const(*this).Size(); }

    // The entry's properties snapshot (none for made-up folders).
    const vestrel::ArchiveEntryPropertiesPtr& EntryProperties() const { return _properties; }

    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

protected:
    QString _uniqueId;
    QString _subtitle;
    vestrel::IArchiveItemPtr _archiveEntry;
    archive_ops::ArchiveModelPtr _model;
    vestrel::ArchiveEntryPropertiesPtr _properties;
    mutable std::optional<QString> _dateModifiedText;
    QString _name;
    QString _displayType;
    bool _retrievingContent = false;
    // None until first read (file items work it out then).
    mutable std::optional<QString> _size;
};

using DataItemPtr = std::shared_ptr<DataItem>;

class FolderItem : public DataItem {
public:
    FolderItem(vestrel::IArchiveFolderPtr folder, vestrel::ArchivePtr archive, archive_ops::ArchiveModelPtr model,
               std::optional<vestrel::ArchiveEntryPropertiesPtr> properties = std::nullopt);
    // The number of direct children (files and folders) as decimal text.
    const QString& ItemsCount() const { return _itemsCount; }
    const vestrel::IArchiveFolderPtr& Folder() const { return _folder; }

    QVariant GetPropertyValue(const QString& name) const override;

private:
    vestrel::IArchiveFolderPtr _folder;
    vestrel::ArchivePtr _archive;
    QString _itemsCount;
};

class FileItem : public DataItem, public archive_ops::IArchiveFileItem {
public:
    FileItem(vestrel::IArchiveFilePtr file, archive_ops::ArchiveModelPtr model,
             std::optional<vestrel::ArchiveEntryPropertiesPtr> properties = std::nullopt);

    using DataItem::Name;
    using DataItem::Size;
    // Always the entry's own name; setting it does nothing.
    QString Name() const override;
    void Name(const QString&) override {}
    // The size with its unit ("1.5 MB"); the subtitle shows the same.
    QString Size() const override;
    QString Subtitle() const override;

    // Compressed size in percent of the size (100 when nothing was saved).
    double Compression() const;
    // "Compression ratio: 75%"-like text (the resource "CompressionRatio" as format).
    QString CompressionRatioText() const;
    // The saved percentage as "75%".
    QString ShortCompressionRatioText() const;
    // The extension without its point, upper-cased ("GZ" for a.tar.gz); empty without one.
    const QString& Extension() const { return _extension; }
    const vestrel::IArchiveFilePtr& File() const { return _file; }

    // The file type's icon. The first read (and every read while it is still missing and no
    // request is under way) asks for it without waiting; it arrives through the "Image"
    // notification.
    platform::xaml::media::ImageSourcePtr Image();
    void Image(platform::xaml::media::ImageSourcePtr value) { SetProperty(_image, std::move(value), QStringLiteral("Image")); }

    // The temporary copy the viewer made; none until extracted.
    const platform::storage::StorageFilePtr& TempFile() const { return _tempFile; }
    void TempFile(platform::storage::StorageFilePtr file) { _tempFile = std::move(file); }

    QCoro::Task<void> LoadInfo(platform::storage::StorageFilePtr file) override;
    QCoro::Task<void> OpenWithAsync() override;

    // Into a new temporary folder, through the item's own archive model; cancelling `token`
    // stops the extraction at its next progress report.
    QCoro::Task<platform::storage::StorageFilePtr> ExtractTempItemAsync(platform::threading::CancellationToken token) override;
    // Deletes the temporary copy for good and forgets it; failures reach the caller and keep it.
    QCoro::Task<void> RemoveTempFileAsync() override;

    QVariant GetPropertyValue(const QString& name) const override;

    // Where file-type icons come from: the name and the requested size in, the icon out. The
    // toolkit's thumbnails install theirs; without one no icon is asked for.
    using ThumbnailSource = std::function<QCoro::Task<platform::xaml::media::ImageSourcePtr>(QString name, int size)>;
    static ThumbnailSource SetThumbnailSource(ThumbnailSource source);

protected:
    void SetThumb();

    vestrel::IArchiveFilePtr _file;
    QString _extension;
    platform::xaml::media::ImageSourcePtr _image;
    // A request for the icon is under way: reads meanwhile ask for nothing more.
    bool _imageRequested = false;
    platform::storage::StorageFilePtr _tempFile;

private:
    // The saved percentage (0 to 100) and the ratio of compressed to full size.
    void Ratio(double& ratio, int& saved) const;
};

using FileItemPtr = std::shared_ptr<FileItem>;

// The item of a file entry, of the class its extension (of the path, else of the name,
// lower-cased) selects: image, video, music, document, else a plain file item.
FileItemPtr MakeFileItem(const vestrel::IArchiveItemPtr& entry, const archive_ops::ArchiveModelPtr& model,
                         std::optional<vestrel::ArchiveEntryPropertiesPtr> properties = std::nullopt);

// The template of the item lists: FileItemTemplate for file items, FolderItemTemplate for the rest.
class DataItemTemplateSelector : public platform::xaml::DataTemplateSelector {
public:
    platform::xaml::DataTemplatePtr FileItemTemplate() const { return _fileItemTemplate; }
    void FileItemTemplate(platform::xaml::DataTemplatePtr value) { _fileItemTemplate = std::move(value); }
    platform::xaml::DataTemplatePtr FolderItemTemplate() const { return _folderItemTemplate; }
    void FolderItemTemplate(platform::xaml::DataTemplatePtr value) { _folderItemTemplate = std::move(value); }

protected:
    using platform::xaml::DataTemplateSelector::SelectTemplateCore;
    platform::xaml::DataTemplatePtr SelectTemplateCore(const QVariant& item) override;

private:
    platform::xaml::DataTemplatePtr _fileItemTemplate;
    platform::xaml::DataTemplatePtr _folderItemTemplate;
};

} // namespace workspace
