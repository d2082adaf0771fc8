/*
 * Each archived class below joins a fake from FakeItems.h with ArchivedContent and answers its
 * stream requests through Open. Open reads the recorded temporary copy when there is one and
 * otherwise hands the entry to the loader, whose file it then opens. The path of the copy, guarded
 * by the mutex, is the shared state: extraction sets it, removal empties it, and an empty path
 * means that the next Open goes to the loader again.
 */
#pragma once
// Entries as an archive hands them to the viewer: their content reaches the viewer only through
// a temporary file that the viewer files loader extracts (here: written from the entry's bytes
// into a folder of its own) and deletes again when the viewer cleans up.
#include "archive_ops/IArchiveFileItem.h"
#include "archive_ops/ViewerFilesLoader.h"
#include "platform/storage/StorageFile.h"
#include "viewer/tests/support/FakeItems.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <atomic>
#include <mutex>

namespace viewertests {

class ArchivedContent : public archive_ops::IArchiveFileItem {
public:
    ArchivedContent(QString root, QString name, QByteArray bytes) : _root(std::move(root)), _name(std::move(name)), _bytes(std::move(bytes)) {}

    QCoro::Task<platform::storage::StorageFilePtr> ExtractTempItemAsync(platform::threading::CancellationToken) override
    {
        // A new folder for each extraction lets the copy keep the entry's own name without
        // colliding with another entry of that name, and lets removal delete the folder as a
        // whole.
        const QString folder = _root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + _name;
        QFile f(path);
        // A short write fails just as a failed opening does. The throw comes before the path and
        // the counter change, so a failed extraction is neither recorded nor counted.
        if (!f.open(QIODevice::WriteOnly) || f.write(_bytes) != _bytes.size())
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("cannot write the temporary copy"));
        // Closing writes out what QFile still buffers, so the copy is complete before its path is
        // published.
        f.close();
        std::lock_guard lock(_mutex);
        _path = path;
        ++extractions;
        co_return platform::storage::StorageFile::GetFileFromPath(path);
    }
    QCoro::Task<void> RemoveTempFileAsync() override
    {
        // The refusal comes before the path is taken, so the copy stays recorded and a later call
        // can still delete it.
        if (failRemoval)
            throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("cannot delete the temporary copy"));
        QString path;
        {
            std::lock_guard lock(_mutex);
            // Reading and clearing the path under one lock gives it to a single caller; a second
            // removal finds it empty and deletes nothing.
            path = std::exchange(_path, QString());
        }
        if (!path.isEmpty())
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
        co_return;
    }
    QString TempPath()
    {
        std::lock_guard lock(_mutex);
        return _path;
    }

    // The temporary copy through the loader, opened for reading; none when there is none.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> Open(std::shared_ptr<archive_ops::IArchiveFileItem> self)
    {
        // Extracted once; later requests reuse the copy until the loader cleans up.
        if (const QString path = TempPath(); !path.isEmpty()) {
            auto opening = platform::storage::StorageFile::GetFileFromPath(path)->OpenReadAsync();
            co_return co_await std::move(opening);
        }
        auto loading = archive_ops::ViewerFilesLoader::Instance()->LoadFileAsync(std::move(self));
        auto file = co_await std::move(loading);
        // No file from the loader becomes a null stream, not an exception.
        if (!file)
            co_return platform::storage::IRandomAccessStreamPtr();
        auto opening = file->OpenReadAsync();
        co_return co_await std::move(opening);
    }

    int extractions = 0;
    std::atomic<bool> failRemoval = false;

private:
    QString _root, _name;
    QByteArray _bytes;
    std::mutex _mutex;
    QString _path;
};

class ArchivedPicture : public FakePicture, public ArchivedContent, public std::enable_shared_from_this<ArchivedPicture> {
public:
    // The name and bytes are copied into both bases, not moved, because ArchivedContent is built
    // after FakePicture and still needs them.
    ArchivedPicture(QString root, QString name, QByteArray bytes) : FakePicture(name, bytes), ArchivedContent(root, name, bytes) {}
    // The entry must already be owned by a shared_ptr, or shared_from_this throws. FakePicture's
    // gate and stream counter play no part here, since this override replaces the method that uses
    // them.
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override { return Open(shared_from_this()); }
    QString Resolution() override { return resolution; }
    QString resolution;
};

class ArchivedSong : public FakeSong, public ArchivedContent, public std::enable_shared_from_this<ArchivedSong> {
public:
    // FakeSong gets the name alone, so its content field keeps the default bytes; the bytes given
    // here are reached through Open.
    ArchivedSong(QString root, QString name, QByteArray bytes) : FakeSong(name), ArchivedContent(root, name, bytes) {}
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override { return Open(shared_from_this()); }
    QString Title() override { return title; }
    QString Artist() override { return artist; }
    QString Album() override { return album; }
    QString title, artist, album;
};

class ArchivedVideo : public FakeVideo, public ArchivedContent, public std::enable_shared_from_this<ArchivedVideo> {
public:
    ArchivedVideo(QString root, QString name, QByteArray bytes) : FakeVideo(name), ArchivedContent(root, name, bytes) {}
    QCoro::Task<platform::storage::IRandomAccessStreamPtr> GetStreamAsync() override { return Open(shared_from_this()); }
};

class PlainEntry : public FakeEntry {
public:
    using FakeEntry::FakeEntry;
};

class Document : public FakeEntry, public viewer::IDocItem {
public:
    using FakeEntry::FakeEntry;
    QCoro::Task<platform::storage::StorageFilePtr> GetContentAsync() override { co_return platform::storage::StorageFilePtr(); }
    QCoro::Task<void> SaveAsync(platform::storage::StorageFilePtr) override { co_return; }
};

} // namespace viewertests
