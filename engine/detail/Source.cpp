#include "engine/detail/Source.h"

#include "engine/Errors.h"
#include "engine/detail/VolumeStream.h"
#include "engine/detail/GunzipStream.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace vestrel::detail {

using platform::PlatformError;
using platform::storage::IRandomAccessStreamPtr;

std::shared_ptr<const zip::CentralDirectory> ArchiveSource::TakeZipDirectory() const
{
    std::lock_guard lock(_pendingZip->mutex);
    return std::exchange(_pendingZip->directory, nullptr);
}

void ArchiveSource::KeepZipDirectory(std::shared_ptr<const zip::CentralDirectory> directory)
{
    std::lock_guard lock(_pendingZip->mutex);
    _pendingZip->directory = std::move(directory);
}

uint64_t ArchiveSource::TotalSize() const
{
    uint64_t total = 0;
    for (const auto& v : volumes)
        total += v ? v->Size() : 0;
    return total;
}

IRandomAccessStreamPtr ArchiveSource::OneStream() const
{
    if (volumes.size() == 1)
        return volumes.front()->CloneStream();
    std::vector<IRandomAccessStreamPtr> parts;
    for (const auto& v : volumes)
        parts.push_back(v->CloneStream());
    return std::make_shared<VolumeStream>(std::move(parts));
}

struct Reader::Volume {
    Reader* owner = nullptr;
    IRandomAccessStreamPtr stream;
    GunzipStream* inflated = nullptr; // `stream`, when it is inflated ahead: its blocks go to libarchive as they are
    std::vector<char> buffer;
    size_t chunk = 0; // bytes handed to libarchive per read
};

namespace {
constexpr size_t ReadBlock = 64 * 1024;
constexpr size_t FirstReadBlock = 4 * 1024;
}

// libarchive's client callbacks. None of them lets an exception out: a stream failure is kept on
// the reader (and rethrown by Fail) and libarchive is told the read failed.
struct ReaderCallbacks {
    static void Keep(Reader::Volume* v, struct archive* a, const char* what) noexcept
    {
        try {
            if (!v->owner->_streamError)
                v->owner->_streamError = std::current_exception();
        } catch (...) {
        }
        archive_set_error(a, EIO, "%s", what);
    }

    static la_ssize_t Read(struct archive* a, void* clientData, const void** buffer) noexcept
    {
        auto* v = static_cast<Reader::Volume*>(clientData);
        try {
            if (Cancelled(*v->owner)) {
                v->owner->_streamError = std::make_exception_ptr(platform::OperationCanceledException());
                archive_set_error(a, ECANCELED, "Cancelled");
                return -1;
            }
            if (v->inflated) {
                // A whole block of bytes inflated on their own thread, without a copy; the work
                // per read is bounded by the block, so no pacing is needed.
                const size_t n = v->inflated->NextBlock(buffer);
                v->owner->_lastRead = std::chrono::steady_clock::now();
                return static_cast<la_ssize_t>(n);
            }
            Pace(*v);
            const size_t n = v->stream->Read(v->buffer.data(), v->chunk);
            v->owner->_lastRead = std::chrono::steady_clock::now();
            *buffer = v->buffer.data();
            return static_cast<la_ssize_t>(n);
        } catch (...) {
            Keep(v, a, "Reading the archive failed");
            return -1;
        }
    }

    // When libarchive takes long over what it read last (much output from little input, as in a
    // stream that expands a thousandfold), the next read is smaller, so a cancel poll still comes
    // every few dozen milliseconds; when it is quick, reads grow to the full block. The time the
    // stream itself takes does not count (a slow disk keeps its large reads). Only while a cancel
    // is polled; the first read is small then.
    static void Pace(Reader::Volume& v)
    {
        Reader& r = *v.owner;
        if (r._cancelPoll && r._lastRead != std::chrono::steady_clock::time_point{}) {
            const auto gap = std::chrono::steady_clock::now() - r._lastRead;
            if (gap > std::chrono::milliseconds(20))
                v.chunk = std::max<size_t>(v.chunk / 4, 512);
            else if (gap < std::chrono::milliseconds(2))
                v.chunk = std::min(v.chunk * 2, v.buffer.size());
        }
    }

    static bool Cancelled(Reader& r)
    {
        if (!r._cancelPoll)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - r._lastPoll < std::chrono::milliseconds(50))
            return false;
        r._lastPoll = now;
        return r._cancelPoll();
    }

    static la_int64_t Seek(struct archive* a, void* clientData, la_int64_t offset, int whence) noexcept
    {
        auto* v = static_cast<Reader::Volume*>(clientData);
        try {
            const int64_t size = static_cast<int64_t>(v->stream->Size());
            int64_t base = 0;
            if (whence == SEEK_CUR)
                base = static_cast<int64_t>(v->stream->Position());
            else if (whence == SEEK_END)
                base = size;
            int64_t target = base + offset;
            if (target < 0)
                return ARCHIVE_FATAL;
            v->stream->Seek(static_cast<uint64_t>(target));
            return target;
        } catch (...) {
            Keep(v, a, "Seeking in the archive failed");
            return ARCHIVE_FATAL;
        }
    }

    static la_int64_t Skip(struct archive* a, void* clientData, la_int64_t request) noexcept
    {
        auto* v = static_cast<Reader::Volume*>(clientData);
        try {
            const uint64_t pos = v->stream->Position();
            const uint64_t size = v->stream->Size();
            const uint64_t room = size > pos ? size - pos : 0;
            const uint64_t n = std::min<uint64_t>(room, request > 0 ? static_cast<uint64_t>(request) : 0);
            v->stream->Seek(pos + n);
            return static_cast<la_int64_t>(n);
        } catch (...) {
            Keep(v, a, "Seeking in the archive failed");
            return 0;
        }
    }

    static int Switch(struct archive* a, void*, void* next) noexcept
    {
        auto* v = static_cast<Reader::Volume*>(next);
        if (!v)
            return ARCHIVE_OK;
        try {
            v->stream->Seek(0);
            return ARCHIVE_OK;
        } catch (...) {
            Keep(v, a, "Opening the next volume failed");
            return ARCHIVE_FATAL;
        }
    }

    static int Close(struct archive*, void*) noexcept { return ARCHIVE_OK; }

    // libarchive asks when it needs a passphrase and has none left to try; the password given last
    // is offered once (libarchive keeps it for the later entries).
    static const char* Passphrase(struct archive*, void* clientData) noexcept
    {
        auto* r = static_cast<Reader*>(clientData);
        if (!r->_passwordFresh || r->_password.empty())
            return nullptr;
        r->_passwordFresh = false;
        return r->_password.c_str();
    }
};

namespace {

// The readers libarchive offers that are safe on untrusted input. Left out: mtree (its entries
// name files on this computer, which the reader would open) and the filters that run an external
// program (lzop, grzip, lrzip).
void EnableFormats(struct archive* a)
{
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_compress(a);
    archive_read_support_filter_rpm(a);
    archive_read_support_filter_uu(a);

    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_warc(a);
    archive_read_support_format_raw(a);
    // A compressed stream of no bytes (a new, empty .gz, .bz2 or .xz) is read as an empty archive;
    // without a compression filter an empty stream is still not an archive (see FormatFromReader).
    archive_read_support_format_empty(a);
}

} // namespace

std::unique_ptr<Reader> Reader::Open(const ArchiveSource& source, std::function<bool()> cancelPoll)
{
    if (source.volumes.empty() || !source.volumes.front())
        throw PlatformError(errors::NotOpen, QStringLiteral("No archive is open."));
    std::unique_ptr<Reader> r(new Reader());
    r->_a = archive_read_new();
    if (!r->_a)
        throw PlatformError(platform::hresult::E_OutOfMemory, QStringLiteral("Out of memory."));
    EnableFormats(r->_a);

    std::vector<IRandomAccessStreamPtr> streams;
    if (source.join == VolumeJoin::Single && source.volumes.size() > 1) {
        std::vector<IRandomAccessStreamPtr> parts;
        for (const auto& v : source.volumes)
            parts.push_back(v->CloneStream());
        streams.push_back(std::make_shared<VolumeStream>(std::move(parts)));
    } else {
        for (const auto& v : source.volumes)
            streams.push_back(v->CloneStream());
    }
    bool forwardOnly = false;
    for (auto& s : streams) {
        auto v = std::make_unique<Volume>();
        v->owner = r.get();
        v->inflated = dynamic_cast<GunzipStream*>(s.get());
        forwardOnly = forwardOnly || v->inflated;
        v->stream = std::move(s);
        v->buffer.resize(ReadBlock);
        v->chunk = cancelPoll ? FirstReadBlock : ReadBlock;
        r->_volumes.push_back(std::move(v));
    }

    r->_cancelPoll = std::move(cancelPoll);
    archive_read_set_read_callback(r->_a, &ReaderCallbacks::Read);
    if (!forwardOnly) { // else libarchive skips by reading, and formats that must seek do not bid
        archive_read_set_seek_callback(r->_a, &ReaderCallbacks::Seek);
        archive_read_set_skip_callback(r->_a, &ReaderCallbacks::Skip);
    }
    archive_read_set_close_callback(r->_a, &ReaderCallbacks::Close);
    archive_read_set_passphrase_callback(r->_a, r.get(), &ReaderCallbacks::Passphrase);
    if (r->_volumes.size() > 1)
        archive_read_set_switch_callback(r->_a, &ReaderCallbacks::Switch);
    archive_read_set_callback_data(r->_a, r->_volumes.front().get());
    for (size_t i = 1; i < r->_volumes.size(); ++i)
        archive_read_append_callback_data(r->_a, r->_volumes[i].get());
    if (archive_read_open1(r->_a) != ARCHIVE_OK) {
        // libarchive stops stacking filters at its own limit; that is the nesting limit too.
        if (r->ErrorString().contains(QLatin1String("too many filters"), Qt::CaseInsensitive))
            ThrowTooDeep();
        r->Fail(errors::DamagedArchive, QStringLiteral("The file is not an archive that can be read"));
    }
    r->CheckFilterDepth();
    return r;
}

namespace {

// Each compression can multiply the size by a thousand and more: a file compressed inside a
// compressed file is read, more layers are refused before anything is decoded. uuencode and RPM's
// header only frame the data and count towards the overall limit alone.
constexpr int MaxCompressionLayers = 2;
constexpr int MaxFilters = 4;

} // namespace

void Reader::ThrowTooDeep()
{
    throw PlatformError(errors::UnsupportedContent,
                        QStringLiteral("The file is compressed inside itself more than %1 times; such files are not read.")
                            .arg(MaxCompressionLayers));
}

void Reader::CheckFilterDepth() const
{
    int filters = 0, compressions = 0;
    const int n = archive_filter_count(_a);
    for (int i = 0; i < n; ++i) {
        const int code = archive_filter_code(_a, i);
        if (code == ARCHIVE_FILTER_NONE)
            continue;
        ++filters;
        if (code != ARCHIVE_FILTER_UU && code != ARCHIVE_FILTER_RPM)
            ++compressions;
    }
    if (compressions > MaxCompressionLayers || filters > MaxFilters)
        ThrowTooDeep();
}

Reader::~Reader()
{
    if (_a)
        archive_read_free(_a);
}

bool Reader::Next(struct archive_entry*& entry)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        _entry = nullptr;
        const int rc = archive_read_next_header(_a, &entry);
        if (rc == ARCHIVE_EOF)
            return false;
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            ++_ordinal;
            _entry = entry;
            return true;
        }
        if (rc == ARCHIVE_RETRY)
            continue;
        const QString text = ErrorString();
        const bool unsupported = text.contains(QLatin1String("encrypt"), Qt::CaseInsensitive)
                                 || text.contains(QLatin1String("passphrase"), Qt::CaseInsensitive);
        Fail(unsupported ? errors::UnsupportedContent : errors::DamagedArchive,
             unsupported ? QStringLiteral("The archive is encrypted in a way that cannot be read")
                         : QStringLiteral("The archive is damaged"));
    }
    Fail(errors::DamagedArchive, QStringLiteral("The archive is damaged"));
}

size_t Reader::ReadData(void* buffer, size_t size)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const la_ssize_t n = archive_read_data(_a, buffer, size);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (n == ARCHIVE_RETRY)
            continue;
        // A warning from the data (a CRC that does not match) means the bytes are not right.
        break;
    }
    Fail(errors::DamagedArchive, QStringLiteral("The data of an entry cannot be read"));
}

bool Reader::ReadDataBlock(const void*& data, size_t& size, int64_t& offset)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        la_int64_t at = 0;
        const int rc = archive_read_data_block(_a, &data, &size, &at);
        offset = static_cast<int64_t>(at);
        if (rc == ARCHIVE_OK)
            return true;
        if (rc == ARCHIVE_EOF)
            return false;
        if (rc == ARCHIVE_RETRY)
            continue;
        break;
    }
    Fail(errors::DamagedArchive, QStringLiteral("The data of an entry cannot be read"));
}

void Reader::SkipData()
{
    if (archive_read_data_skip(_a) < ARCHIVE_WARN)
        Fail(errors::DamagedArchive, QStringLiteral("The archive is damaged"));
}

void Reader::AddPassword(const QString& password)
{
    // An empty password is never offered; the entry then fails as needing one.
    _password = password.toUtf8().toStdString();
    _passwordFresh = true;
}

uint64_t Reader::BytesConsumed() const noexcept
{
    if (_volumes.size() == 1 && _volumes.front()->inflated)
        return _volumes.front()->inflated->CompressedPosition();
    const la_int64_t n = archive_filter_bytes(_a, -1);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

QString Reader::ErrorString() const
{
    const char* e = archive_error_string(_a);
    return e ? QString::fromUtf8(e) : QString();
}

void Reader::Fail(platform::HResult code, const QString& context) const
{
    if (_streamError)
        std::rethrow_exception(_streamError);
    const QString detail = ErrorString();
    throw PlatformError(code, detail.isEmpty() ? context + QLatin1Char('.') : context + QStringLiteral(": ") + detail);
}

} // namespace vestrel::detail
