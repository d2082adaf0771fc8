// Opening: collects the volumes of a set, finds the format, and refuses what cannot be read.
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/detail/IsoCheck.h"
#include "engine/detail/VolumeStream.h"
#include "engine/sevenzip/SevenZipEngine.h"
#include "engine/detail/FileStamp.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>

namespace vestrel::detail {

namespace {

using platform::PlatformError;
using platform::storage::IRandomAccessStreamPtr;

constexpr int MaxVolumes = 999;

QString FileNameOf(const IOpenArchiveHandlerPtr& handler)
{
    QString name = handler->GetFileName();
    if (name.isEmpty()) {
        name = handler->GetFileFullPath();
        const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
        if (slash >= 0)
            name = name.mid(slash + 1);
    }
    return name;
}

bool MentionsEncryption(const QString& text)
{
    return text.contains(QLatin1String("encrypt"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("passphrase"), Qt::CaseInsensitive);
}

// A plain zip: one volume, a local header at offset 0, the end record (and its comment) ending the
// file, no data in front of the archive, and a central directory whose records all read. Such a
// file is what libarchive reads as a zip too, and its listing then comes straight from the
// directory found here (kept for the first reading of the tree, which walks the records again a
// block at a time). Anything else goes to libarchive.
std::shared_ptr<const zip::CentralDirectory> TryReadPlainZip(const ArchiveSource& source)
{
    if (source.volumes.size() != 1)
        return nullptr;
    try {
        auto stream = source.volumes.front()->CloneStream();
        char head[4] = {};
        stream->Seek(0);
        if (stream->Read(head, 4) != 4 || std::memcmp(head, "PK\x03\x04", 4) != 0)
            return nullptr;
        auto directory = std::make_shared<zip::CentralDirectory>(zip::ReadCentralDirectory(*stream, false));
        // The file our own writer has just finished (an update's result) comes with its records.
        std::shared_ptr<const zip::CentralDirectory> written;
        if (const std::optional<FileStamp> stamp = StampOf(*stream))
            written = zip::TakeWrittenDirectory(*stamp, *directory);
        if (!directory->endAtEnd || directory->baseShift != 0 || directory->count == 0)
            return nullptr;
        if (written)
            return written;
        zip::RecordWalker walker(*directory, stream.get());
        zip::RecordView r;
        uint64_t records = 0;
        bool fileOrder = true;
        uint64_t last = 0;
        while (walker.Next(r)) {
            if (r.localHeaderOffset >= directory->offset || r.diskStart != 0)
                return nullptr;
            if (records > 0 && r.localHeaderOffset <= last)
                fileOrder = false;
            last = r.localHeaderOffset;
            ++records;
        }
        if (records != directory->count)
            return nullptr;
        directory->checked = true;
        directory->fileOrder = fileOrder;
        return directory;
    } catch (const zip::ZipFormatError&) {
        return nullptr;
    }
}

} // namespace

bool OpenArchive(ArchiveCore& core, const IRandomAccessStreamPtr& stream, const IOpenArchiveHandlerPtr& handler)
{
    if (!stream)
        throw platform::ArgumentNullException(QStringLiteral("stream"));
    if (!handler)
        throw platform::ArgumentNullException(QStringLiteral("handler"));

    bool ended = false;
    auto end = [&](bool success) {
        if (ended)
            return;
        ended = true;
        handler->OnOperationEnded(success);
    };

    try {
        auto source = std::make_shared<ArchiveSource>();
        source->fileName = FileNameOf(handler);
        source->volumes.push_back(stream);
        if (stream->Size() == 0) {
            end(false);
            return false;
        }

        const RarHeaderInfo rar = ReadRarHeader(*stream);
        const VolumeNaming naming = DetectVolumeNaming(source->fileName, rar);
        if (naming != VolumeNaming::None) {
            for (int i = 1; i < MaxVolumes; ++i) {
                const QString name = VolumeName(naming, source->fileName, i);
                if (name.isEmpty())
                    break;
                IRandomAccessStreamPtr next;
                const DelegateResult r = handler->GetSubStream(name, next);
                if (r == DelegateResult::DelegateResultCancel || !next)
                    break;
                source->volumes.push_back(std::move(next));
            }
        }
        source->join = rar.isRar ? VolumeJoin::NativeVolumes : VolumeJoin::Single;

        // 7z is read by our own container code, which also opens encrypted names.
        if (const std::optional<bool> opened = TryOpenSevenZip(core, source, handler)) {
            end(*opened);
            return *opened;
        }

        if (auto directory = TryReadPlainZip(*source)) {
            source->format = FormatId::Zip;
            source->probing = false;
            source->zipListing = true;
            source->KeepZipDirectory(std::move(directory));
            {
                std::lock_guard lock(core.state);
                core.source = std::move(source);
                core.tree.reset();
                core.format = FormatId::Zip;
                core.options = TraitsOf(FormatId::Zip).defaults.Clone();
                core.fileName = core.source->fileName;
            }
            end(true);
            return true;
        }

        if (rar.headersEncrypted) {
            {
                std::lock_guard lock(core.state);
                core.headersEncrypted = true;
            }
            throw PlatformError(errors::UnsupportedContent,
                                QStringLiteral("The names in \"%1\" are encrypted. Reading RAR archives with encrypted names is not supported.")
                                    .arg(source->fileName));
        }

        // libarchive can loop without end on a disc image whose continuation areas point back at
        // themselves: such an image is refused before libarchive reads it.
        if (source->volumes.size() == 1 && LooksLikeIso9660(*stream)) {
            auto probe = stream->CloneStream();
            CheckIso9660Structure(*probe);
        }

        FormatId format = FormatId::Unknown;
        try {
            auto reader = Reader::Open(*source);
            struct archive_entry* e = nullptr;
            reader->Next(e); // the first header (none in an empty archive) fixes the format
            format = FormatFromReader(reader->Handle());
            if (format == FormatId::OtherReadOnly && (archive_format(reader->Handle()) & ARCHIVE_FORMAT_BASE_MASK) == 0)
                format = FormatId::Unknown;
        } catch (const PlatformError& e) {
            if (MentionsEncryption(e.Message())) {
                {
                    std::lock_guard lock(core.state);
                    core.headersEncrypted = true;
                }
                throw PlatformError(errors::UnsupportedContent,
                                    QStringLiteral("The names in \"%1\" are encrypted. Reading archives with encrypted names is not "
                                                   "supported.")
                                        .arg(source->fileName),
                                    std::current_exception());
            }
            if (e.Code() != errors::DamagedArchive)
                throw; // the stream itself failed, or the file exceeds a limit: not "no archive"
            format = FormatId::Unknown;
        }
        if (format == FormatId::Unknown) {
            end(false);
            return false;
        }

        source->format = format;
        source->probing = false;
        const FormatTraits& traits = TraitsOf(format);
        {
            std::lock_guard lock(core.state);
            core.source = std::move(source);
            core.tree.reset();
            core.format = format;
            core.options = traits.defaults.Clone();
            core.fileName = core.source->fileName;
        }
        end(true);
        return true;
    } catch (...) {
        try {
            end(false);
        } catch (...) {
        }
        throw;
    }
}

} // namespace vestrel::detail
