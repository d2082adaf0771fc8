/*
 * Connects libarchive's C callbacks to the platform's streams for reading and writing. Each handle
 * gets a heap-allocated context as callback data, holding the stream and any exception raised in a
 * callback. A callback catches everything, keeps the exception there and returns an error code,
 * because C++ exceptions must not unwind through C frames. When a libarchive call then fails,
 * `Fail` rethrows the kept exception or builds an error from libarchive's text. A writer is
 * configured through its handle first, then opened, and closed last so that the end of the archive
 * is written.
 */
#include "engine/update/LibarchiveIo.h"

#include "engine/Errors.h"
#include "platform/foundation/Error.h"

#include <cstdio>

namespace vestrel::update {

using platform::PlatformError;

namespace {

constexpr size_t BlockSize = 64 * 1024;

la_ssize_t ReadCallback(struct archive* a, void* data, const void** buffer) noexcept
{
    auto ctx = static_cast<LibarchiveReader::Context*>(data);
    try {
        // A count of 0 tells libarchive that the data has ended. The bytes stay in the context's
        // buffer because libarchive uses them after the callback has returned.
        size_t n = ctx->stream->Read(ctx->buffer.data(), ctx->buffer.size());
        *buffer = ctx->buffer.data();
        return static_cast<la_ssize_t>(n);
    } catch (...) {
        ctx->error = std::current_exception();
        archive_set_error(a, EIO, "The archive stream could not be read.");
        return -1;
    }
}

la_int64_t SeekCallback(struct archive* a, void* data, la_int64_t offset, int whence) noexcept
{
    auto ctx = static_cast<LibarchiveReader::Context*>(data);
    try {
        // SEEK_SET leaves the base at 0. With SEEK_END, a size of 1000 and an offset of -22 the
        // target is 978.
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<int64_t>(ctx->stream->Position());
        else if (whence == SEEK_END)
            base = static_cast<int64_t>(ctx->stream->Size());
        int64_t target = base + offset;
        if (target < 0)
            return ARCHIVE_FATAL;
        ctx->stream->Seek(static_cast<uint64_t>(target));
        return target;
    } catch (...) {
        ctx->error = std::current_exception();
        archive_set_error(a, EIO, "The archive stream could not be positioned.");
        return ARCHIVE_FATAL;
    }
}

la_int64_t SkipCallback(struct archive* a, void* data, la_int64_t request) noexcept
{
    auto ctx = static_cast<LibarchiveReader::Context*>(data);
    try {
        uint64_t pos = ctx->stream->Position();
        uint64_t size = ctx->stream->Size();
        // Skips no further than the end: at position 900 of 1000, a request for 500 moves 100 and
        // reports 100. The comparison keeps the unsigned subtraction from wrapping when the
        // position is already past the end.
        uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(request), size > pos ? size - pos : 0);
        ctx->stream->Seek(pos + skip);
        return static_cast<la_int64_t>(skip);
    } catch (...) {
        ctx->error = std::current_exception();
        archive_set_error(a, EIO, "The archive stream could not be positioned.");
        return ARCHIVE_FATAL;
    }
}

la_ssize_t WriteCallback(struct archive* a, void* data, const void* buffer, size_t length) noexcept
{
    auto ctx = static_cast<LibarchiveWriter::Context*>(data);
    try {
        ctx->stream->Write(buffer, length);
        // `Write` returns no count and signals failure by throwing, so returning normally means
        // the whole block was taken.
        return static_cast<la_ssize_t>(length);
    } catch (...) {
        // Keeps the first exception, since a later write, such as one made while closing, may fail
        // merely as a consequence.
        if (!ctx->error)
            ctx->error = std::current_exception();
        archive_set_error(a, EIO, "The new archive could not be written.");
        return -1;
    }
}

QString ErrorText(struct archive* a)
{
    const char* s = a ? archive_error_string(a) : nullptr;
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// Freeing an open writer may still call `WriteCallback`. Both classes declare `_a` after `_ctx`,
// so the handle is destroyed while its context still exists; keep that order.
void ArchiveDeleter::operator()(struct archive* a) const noexcept
{
    // Both kinds of handle are freed by archive_free, which closes them first.
    archive_free(a);
}

LibarchiveReader::LibarchiveReader(platform::storage::IRandomAccessStreamPtr stream, bool raw)
    : _ctx(std::make_unique<Context>()), _a(archive_read_new())
{
    _ctx->stream = std::move(stream);
    _ctx->buffer.resize(BlockSize);
    // Reading starts at the beginning, wherever the caller left the stream.
    _ctx->stream->Seek(0);
    struct archive* a = _a.get();
    archive_read_support_filter_all(a);
    if (raw) {
        // A compressed stream of no bytes is an empty single-file archive (what a new one holds).
        archive_read_support_format_empty(a);
        archive_read_support_format_raw(a);
    } else {
        archive_read_support_format_all(a);
    }
    archive_read_set_read_callback(a, ReadCallback);
    archive_read_set_seek_callback(a, SeekCallback);
    archive_read_set_skip_callback(a, SkipCallback);
    archive_read_set_callback_data(a, _ctx.get());
    if (archive_read_open1(a) != ARCHIVE_OK)
        Fail(QStringLiteral("The archive could not be opened"));
}

void LibarchiveReader::Fail(const QString& what) const
{
    // The stream's own exception says more than the general text the callback gave libarchive, so
    // it comes first.
    if (_ctx->error)
        std::rethrow_exception(_ctx->error);
    QString detail = ErrorText(_a.get());
    throw PlatformError(errors::DamagedArchive, detail.isEmpty() ? what + QLatin1Char('.') : what + QStringLiteral(": ") + detail);
}

LibarchiveWriter::LibarchiveWriter() : _ctx(std::make_unique<Context>()), _a(archive_write_new())
{
}

void LibarchiveWriter::Open(platform::storage::IRandomAccessStreamPtr stream)
{
    _ctx->stream = std::move(stream);
    if (archive_write_open2(_a.get(), _ctx.get(), nullptr, WriteCallback, nullptr, nullptr) != ARCHIVE_OK)
        Fail(QStringLiteral("The new archive could not be started"));
}

void LibarchiveWriter::Close()
{
    // Closing writes out what is still buffered and the archive's end. A failure here can be
    // reported, whereas the deleter ignores the result of freeing.
    if (archive_write_close(_a.get()) != ARCHIVE_OK)
        Fail(QStringLiteral("The new archive could not be finished"));
}

void LibarchiveWriter::Fail(const QString& what) const
{
    if (_ctx->error)
        std::rethrow_exception(_ctx->error);
    QString detail = ErrorText(_a.get());
    throw PlatformError(platform::hresult::E_Fail,
                        detail.isEmpty() ? what + QLatin1Char('.') : what + QStringLiteral(": ") + detail);
}

void LibarchiveWriter::Option(const char* module, const char* name, const char* value)
{
    // Anything but ARCHIVE_OK counts as a refusal, including the warning libarchive gives for an
    // option it does not know.
    int r = archive_write_set_option(_a.get(), module, name, value);
    if (r != ARCHIVE_OK)
        throw PlatformError(errors::UnsupportedContent,
                            QStringLiteral("The option %1=%2 is not supported by this format's writer: %3")
                                .arg(QString::fromUtf8(name), QString::fromUtf8(value), ErrorText(_a.get())));
}

} // namespace vestrel::update
