#pragma once
// Whole-file helpers over StorageFile. Text is UTF-8 (a leading byte-order mark is skipped on
// reading; bytes that are not UTF-8 raise an error rather than turning into replacement
// characters). Every write goes to a temporary file beside the target, is flushed and then
// renamed over it, so a reader never sees a half-written file and a failed write leaves the old
// content.
#include "platform/storage/StorageFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform::storage {

class FileIO {
public:
    static QCoro::Task<QString> ReadTextAsync(StorageFilePtr file);
    static QCoro::Task<void> WriteTextAsync(StorageFilePtr file, QString contents);
    static QCoro::Task<void> AppendTextAsync(StorageFilePtr file, QString contents);
    // Lines split at "\n", "\r\n" or "\r"; a final line break ends the last line.
    static QCoro::Task<QStringList> ReadLinesAsync(StorageFilePtr file);
    // Each line followed by "\n".
    static QCoro::Task<void> WriteLinesAsync(StorageFilePtr file, QStringList lines);
    static QCoro::Task<void> AppendLinesAsync(StorageFilePtr file, QStringList lines);
    static QCoro::Task<QByteArray> ReadBufferAsync(StorageFilePtr file);
    static QCoro::Task<void> WriteBufferAsync(StorageFilePtr file, QByteArray buffer);
    static QCoro::Task<void> WriteBytesAsync(StorageFilePtr file, QByteArray buffer);

    // Synchronous forms for worker threads.
    static QString ReadText(const StorageFile& file);
    static void WriteText(const StorageFile& file, const QString& contents);
    static QByteArray ReadBuffer(const StorageFile& file);
    static void WriteBuffer(const StorageFile& file, const QByteArray& buffer);
};

} // namespace platform::storage
