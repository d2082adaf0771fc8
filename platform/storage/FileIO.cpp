/*
 * Reads and writes whole files as bytes, text or lines. The synchronous functions do the work:
 * text is decoded from or encoded to UTF-8 around ReadBuffer and WriteBuffer, and lines are split
 * or joined on top of that. The asynchronous forms check for a null file and run the same
 * functions on the thread pool. Appending reads the old content and replaces the file with the
 * longer one.
 */
#include "platform/storage/FileIO.h"

#include "platform/foundation/Error.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/threading/ThreadPool.h"

#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

using threading::ThreadPool;

namespace {

// ERROR_NO_UNICODE_TRANSLATION: the bytes are not text in the expected encoding.
constexpr HResult NoUnicodeTranslation = static_cast<HResult>(0x80070459);

QString DecodeUtf8(const QByteArray& bytes, const QString& path)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and storing it in a QString runs the conversion. hasError()
    // therefore has to be asked after this line.
    QString text = decoder.decode(view);
    if (decoder.hasError())
        throw PlatformError(NoUnicodeTranslation, QStringLiteral("The file is not UTF-8 text: %1").arg(path));
    return text;
}

QStringList SplitLines(const QString& text)
{
    QString unified = text;
    // Pairs go first; replacing "\r" alone beforehand would turn "\r\n" into two breaks and add an
    // empty line.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');
    if (unified.isEmpty())
        return {};
    // "a\r\nb\n" is now "a\nb\n" and splits into "a", "b" and "", whose last entry is dropped. A
    // lone "\n" leaves one empty line, while an empty text returned no lines above.
    QStringList lines = unified.split(u'\n');
    if (unified.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

QString JoinLines(const QStringList& lines)
{
    QString out;
    for (const QString& l : lines) {
        out += l;
        out += u'\n';
    }
    return out;
}

void Append(const StorageFile& file, const QString& more)
{
    // The old bytes are kept as they are, without decoding, so a byte-order mark or text in
    // another encoding survives. The whole file is held in memory and written again, however short
    // the addition.
    const QByteArray old = FileIO::ReadBuffer(file);
    FileIO::WriteBuffer(file, old + more.toUtf8());
}

} // namespace

QByteArray FileIO::ReadBuffer(const StorageFile& file)
{
    const QString path = file.Path();
    // Packaged paths have their own reader and do not go through a descriptor.
    if (detail::IsPackaged(path))
        return detail::ReadPackaged(path);
    const int fd = detail::OpenRegular(path, O_RDONLY);
    QByteArray out;
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may overwrite errno.
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, path);
        }
        if (n == 0)
            break;
        out.append(block, n);
    }
    ::close(fd);
    return out;
}

void FileIO::WriteBuffer(const StorageFile& file, const QByteArray& buffer)
{
    detail::ReplaceContents(file.Path(), buffer);
}

QString FileIO::ReadText(const StorageFile& file)
{
    return DecodeUtf8(ReadBuffer(file), file.Path());
}

void FileIO::WriteText(const StorageFile& file, const QString& contents)
{
    WriteBuffer(file, contents.toUtf8());
}

// Not a coroutine itself, so a null file throws at the call rather than when the task is awaited.
// The lambda holds its own copy of the pointer, since the parameter is gone once this function
// returns. The other asynchronous forms follow the same pattern.
QCoro::Task<QString> FileIO::ReadTextAsync(StorageFilePtr file)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file] { return ReadText(*file); });
}

QCoro::Task<void> FileIO::WriteTextAsync(StorageFilePtr file, QString contents)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file, contents] { WriteText(*file, contents); });
}

QCoro::Task<void> FileIO::AppendTextAsync(StorageFilePtr file, QString contents)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    // Reading and rewriting run in one pool job, so the caller's thread does neither.
    return ThreadPool::RunAsync([file, contents] { Append(*file, contents); });
}

QCoro::Task<QStringList> FileIO::ReadLinesAsync(StorageFilePtr file)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file] { return SplitLines(ReadText(*file)); });
}

QCoro::Task<void> FileIO::WriteLinesAsync(StorageFilePtr file, QStringList lines)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    // Joining and encoding also happen on the pool, which keeps long lists off the caller's
    // thread.
    return ThreadPool::RunAsync([file, lines] { WriteText(*file, JoinLines(lines)); });
}

QCoro::Task<void> FileIO::AppendLinesAsync(StorageFilePtr file, QStringList lines)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file, lines] { Append(*file, JoinLines(lines)); });
}

QCoro::Task<QByteArray> FileIO::ReadBufferAsync(StorageFilePtr file)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file] { return ReadBuffer(*file); });
}

QCoro::Task<void> FileIO::WriteBufferAsync(StorageFilePtr file, QByteArray buffer)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    return ThreadPool::RunAsync([file, buffer] { WriteBuffer(*file, buffer); });
}

QCoro::Task<void> FileIO::WriteBytesAsync(StorageFilePtr file, QByteArray buffer)
{
    return WriteBufferAsync(std::move(file), std::move(buffer));
}

} // namespace platform::storage
