#pragma once
// What the viewer knows of the entries it shows: one general interface every entry implements
// and one per kind of content. The archive workspace implements them on its entry items; the
// viewer never sees an archive.
#include "platform/storage/IRandomAccessStream.h"
#include "platform/storage/StorageItem.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/media/Imaging.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace viewer {

class IItem : public virtual platform::IInspectable {
public:
    // Opens the entry in another application the user picks.
    virtual QCoro::Task<void> OpenWithAsync() = 0;
    // The entry as a file of the file system; an item that has none fails.
    virtual platform::storage::IStorageItemPtr GetFile() = 0;
    // The content as plain text, for the text view.
    virtual QCoro::Task<QString> GetTextContentAsync() = 0;
    // The entry's path; the viewer uses only its extension.
    virtual QString GetPath() = 0;
    // The entry's date as display text.
    virtual QString GetItemDate() = 0;
    // Reads the display texts again after the content changed.
    virtual void RefreshLabels() = 0;
    virtual QCoro::Task<void> UpdateThumbnailAsync() = 0;
    virtual QString Name() = 0;
    virtual QString DisplayType() = 0;
    virtual void DisplayType(const QString& value) = 0;
    // True while the entry's content is being fetched (the views show it busy).
    virtual bool RetrievingContent() = 0;
    virtual void RetrievingContent(bool value) = 0;
    // The size as display text.
    virtual QString Size() = 0;
};

// Audio and video entries.
class IStreamItem : public virtual platform::IInspectable {
public:
    virtual QString AdditionalInfo() = 0;
    virtual void AdditionalInfo(const QString& value) = 0;
    // The content to play, opened for reading.
    virtual QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() = 0;
    // A link to play instead of a stream; empty when there is none.
    virtual QCoro::Task<QString> GetSourceAsync() = 0;
    // The content type handed to the player; empty lets the player find it.
    virtual QString GetContentType() = 0;
    virtual QString GetBytesDownloaded() = 0;
    virtual QString Duration() = 0;
    virtual void Duration(const QString& value) = 0;
};

class IImageItem : public virtual platform::IInspectable {
public:
    virtual QCoro::Task<platform::xaml::media::ImageSourcePtr> GetContentAsync() = 0;
    // The encoded picture, opened for reading.
    virtual QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() = 0;
    // A stream the re-encoded picture is written into; it replaces the entry's content once the
    // stream is released.
    virtual QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetWriteStreamAsync() = 0;
    virtual QString Resolution() = 0;
    virtual void Resolution(const QString& value) = 0;
};

class IAudioItem : public virtual platform::IInspectable {
public:
    virtual QCoro::Task<platform::xaml::media::ImageSourcePtr> GetThumbnailAsync() = 0;
    // The album cover, none when the track has none.
    virtual QCoro::Task<platform::xaml::media::ImageSourcePtr> GetCoverAsync() = 0;
    virtual QString Title() = 0;
    virtual void Title(const QString& value) = 0;
    virtual QString Album() = 0;
    virtual void Album(const QString& value) = 0;
    virtual QString Artist() = 0;
    virtual void Artist(const QString& value) = 0;
};

// One subtitle outside the media stream: an SRT file, or a VobSub pair (".idx" then ".sub").
class ExternalSubtitle {
public:
    enum class TypeEnum { Srt = 0, VobSub = 1 };

    ExternalSubtitle(TypeEnum type, QString id, QString title, std::vector<platform::storage::StorageFilePtr> files)
        : _type(type), _id(std::move(id)), _title(std::move(title)), _files(std::move(files))
    {
    }
    TypeEnum Type() const { return _type; }
    // SRT: the label from the file name; VobSub: the track's index text from the index file.
    const QString& Id() const { return _id; }
    // The menu text; empty lets the menu number the entry.
    const QString& Title() const { return _title; }
    const std::vector<platform::storage::StorageFilePtr>& Files() const { return _files; }

private:
    TypeEnum _type;
    QString _id;
    QString _title;
    std::vector<platform::storage::StorageFilePtr> _files;
};

using ExternalSubtitleList = std::vector<ExternalSubtitle>;

class IVideoItem : public virtual platform::IInspectable {
public:
    // The subtitle files that belong to the video; none when the item keeps no list.
    virtual QCoro::Task<std::shared_ptr<ExternalSubtitleList>> GetExternalSubtitlesAsync() = 0;
    virtual QString Resolution() = 0;
    virtual void Resolution(const QString& value) = 0;
};

class IDocItem : public virtual platform::IInspectable {
public:
    // A local copy of the document, which the document view loads and saves into.
    virtual QCoro::Task<platform::storage::StorageFilePtr> GetContentAsync() = 0;
    // Takes the saved copy back as the entry's new content.
    virtual QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr tmpFile) = 0;
};

class IPdfItem : public virtual platform::IInspectable {
public:
    virtual QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() = 0;
};

// Entries shown as plain data; no members.
class IDataItem : public virtual platform::IInspectable {};

using IItemPtr = std::shared_ptr<IItem>;

} // namespace viewer
