// Extraction: folders first (parents before children), then files in archive order, each written
// through the delegate's stream while progress and cancel are answered every 64 KiB.
#include "engine/Errors.h"
#include "engine/detail/ArchiveCore.h"
#include "engine/detail/Zisofs.h"
#include "engine/sevenzip/SevenZipEngine.h"
#include "engine/zip/Deflate64.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>
#include <archive.h>
#include <archive_entry.h>
#include <vector>
#include <zlib.h>

namespace vestrel::detail {

namespace {

using platform::OperationCanceledException;
using platform::PlatformError;
using platform::storage::IRandomAccessStreamPtr;

constexpr size_t Chunk = 64 * 1024;

struct Work {
    IArchiveItemPtr item;
    QString relativePath; // native, "/"-separated
    const NodeData* data = nullptr;
    const NodeData* linkTarget = nullptr; // a hard link's earlier file, whose data it shares
    QString target;                       // a 7z symbolic link's target, read from its data
};

// The regular file an archive's hard link names: an entry before it with that (cleaned) path.
const NodeData* ResolveHardLink(const FolderNode& root, const NodeData& link)
{
    const QStringList parts = CleanPathParts(link.LinkTarget());
    if (parts.isEmpty())
        return nullptr;
    const FolderNode* folder = &root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        auto next = folder->FindFolder(parts.at(i));
        if (!next)
            return nullptr;
        folder = next.get();
    }
    const NodeData* found = nullptr;
    for (const auto& child : folder->Children()) {
        const NodeData* d = NodeOf(child);
        if (d && !IsFolderNode(child) && d->kind == EntryKind::File && d->NameIs(parts.back()) && d->ordinal < link.ordinal)
            found = d; // the last one before the link
    }
    return found;
}

void ThrowIfCancel(DelegateResult r)
{
    if (r == DelegateResult::DelegateResultCancel)
        throw OperationCanceledException();
}

// The relative path of `item` below `base` (the parent of the entry that was selected).
QString RelativeTo(const IArchiveItemPtr& item, const IArchiveFolderPtr& base)
{
    QStringList parts;
    parts.prepend(item->Name());
    auto parent = item->ParentFolder();
    while (parent && parent != base) {
        if (!parent->ParentFolder())
            break; // the root
        parts.prepend(parent->Name());
        parent = parent->ParentFolder();
    }
    return parts.join(QLatin1Char('/'));
}

class Extraction {
public:
    Extraction(const ArchiveSource& source, const EntryTree& tree, const IExtractArchiveDelegatePtr& delegate)
        : _source(source), _root(*tree.root), _headers(tree.byOrdinal.size()), _traits(TraitsOf(source.format)), _delegate(delegate),
          _passwords(std::dynamic_pointer_cast<IRequestPasswordDelegate>(delegate)),
          _special(std::dynamic_pointer_cast<IExtractSpecialEntryDelegate>(delegate))
    {
    }

    void Collect(const std::vector<IArchiveItemPtr>& items)
    {
        for (const auto& item : items) {
            if (!item)
                continue;
            auto base = item->ParentFolder();
            if (!base) {
                // The root: its children, relative to the root.
                if (auto root = std::dynamic_pointer_cast<FolderNode>(item))
                    for (const auto& child : root->Children())
                        Add(child, root);
                continue;
            }
            Add(item, base);
        }
    }

    bool Run()
    {
        const bool ownDecoder = _source.sevenZip && SevenZipDecodable();
        // Encrypted data of a format that cannot be decrypted here (RAR): say so before
        // anything is written, rather than failing entry by entry.
        if (!ownDecoder && !_traits.supportsPassword) {
            for (const auto& w : _files) {
                if (w.data->encrypted && w.data->kind == EntryKind::File)
                    throw PlatformError(errors::UnsupportedContent,
                                        QStringLiteral("\"%1\" is encrypted. Decrypting encrypted %2 data is not supported.")
                                            .arg(w.item->Path(), _traits.name));
            }
        }
        if (_source.format == FormatId::Zip)
            RefuseUndecryptableZipEntries();
        _delegate->SetItemsCount(static_cast<uint32_t>(std::min<size_t>(_folders.size() + _files.size(), UINT32_MAX)));
        for (const auto& w : _files)
            _total += w.linkTarget ? w.linkTarget->length : w.data->length;
        ThrowIfCancel(_delegate->SetTotal(_total));
        ThrowIfCancel(_delegate->SetDone(0));

        for (const auto& w : _folders)
            ThrowIfCancel(_delegate->CreateFolder(w.item, w.relativePath));

        if (!_files.empty()) {
            if (ownDecoder)
                ExtractSevenZipFiles();
            else
                ExtractFiles();
        }
        ThrowIfCancel(_delegate->SetDone(_total));
        return !_failed;
    }

private:
    // libarchive decrypts zip data only when it is stored or deflated, and never the strong
    // encryption scheme; other encrypted data would decode as garbage and pass for a wrong
    // password. Such entries are refused before anything is written, as encrypted 7z data are.
    void RefuseUndecryptableZipEntries()
    {
        if (std::none_of(_files.begin(), _files.end(), [](const Work& w) { return w.data->encrypted; }))
            return;
        const std::vector<zip::ZipEntry> entries = ZipEntriesByOrdinal(_source, _headers);
        for (const Work& w : _files) {
            const int64_t ordinal = w.data->ordinal;
            if (!w.data->encrypted || ordinal < 0 || static_cast<size_t>(ordinal) >= entries.size())
                continue;
            const zip::ZipEntry& z = entries[static_cast<size_t>(ordinal)];
            if (!z.IsEncrypted())
                continue;
            if (z.flags & zip::flags::StrongEncryption)
                throw PlatformError(errors::UnsupportedContent,
                                    QStringLiteral("\"%1\" is encrypted with the strong encryption scheme. Decrypting it is not supported.")
                                        .arg(w.item->Path()));
            const bool aes = z.method == 99;
            const uint16_t method = aes ? z.AesActualMethod().value_or(0xFFFF) : z.method;
            if (method == 0 || method == 8)
                continue;
            throw PlatformError(errors::UnsupportedContent,
                                QStringLiteral("\"%1\" is encrypted (%2) and compressed with %3. Decrypting such data is not supported.")
                                    .arg(w.item->Path(), aes ? QStringLiteral("AES") : QStringLiteral("ZipCrypto"), ZipMethodName(method)));
        }
    }

    static QString ZipMethodName(uint16_t method)
    {
        switch (method) {
        case 9: return QStringLiteral("Deflate64");
        case 12: return QStringLiteral("bzip2");
        case 14: return QStringLiteral("LZMA");
        case 93: return QStringLiteral("Zstandard");
        case 95: return QStringLiteral("XZ");
        case 98: return QStringLiteral("PPMd");
        case 0xFFFF: return QStringLiteral("an unknown method");
        default: return QStringLiteral("method %1").arg(method);
        }
    }

    void Add(const IArchiveItemPtr& item, const IArchiveFolderPtr& base)
    {
        if (_seen.contains(item.get()))
            return;
        _seen.insert(item.get());
        const NodeData* d = NodeOf(item);
        if (!d)
            return;
        Work w{item, RelativeTo(item, base), d, nullptr, {}};
        if (auto folder = std::dynamic_pointer_cast<FolderNode>(item)) {
            _folders.push_back(w);
            for (const auto& child : folder->Children())
                Add(child, base);
        } else if (d->ordinal >= 0) {
            if (d->kind == EntryKind::HardLink)
                w.linkTarget = ResolveHardLink(_root, *d);
            _byOrdinal.insert(d->ordinal, _files.size());
            _files.push_back(w);
        }
    }

    // ---- 7z, decoded by our own container code -------------------------------------------------

    // True when every folder the selected files need decodes here. A chain only libarchive
    // decodes (PPMd, BCJ2) goes there, unless it is encrypted: libarchive decrypts no 7z.
    bool SevenZipDecodable() const
    {
        const sevenzip::Database& db = *_source.sevenZip;
        bool all = true;
        for (const Work& w : _files) {
            const int64_t folder = SevenZipFolderOf(_source, *w.data);
            if (folder < 0)
                continue;
            const sevenzip::Folder& f = db.folders[static_cast<size_t>(folder)];
            if (f.Decodable())
                continue;
            if (f.IsEncrypted() || _source.password)
                throw PlatformError(errors::UnsupportedContent,
                                    QStringLiteral("\"%1\" is compressed with %2. Decoding it is not supported.")
                                        .arg(w.item->Path(), f.MethodNames()));
            all = false;
        }
        return all;
    }

    // Runs a callback for an entry that was given a stream: when it throws, the entry is finished
    // as failed first.
    template <typename F>
    auto FinishingOnThrow(const Work& w, F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (...) {
            _delegate->OperationFinished(w.item, false);
            throw;
        }
    }

    static ExtractionError SevenZipErrorKind(const sevenzip::Error& e, bool encrypted)
    {
        switch (e.Kind()) {
        case sevenzip::Failure::WrongPassword:
        case sevenzip::Failure::NeedPassword: return ExtractionError::ExtractionErrorWrongPassword;
        case sevenzip::Failure::Crc:
            // Encrypted data that decode but fail their CRC were decrypted with the wrong key.
            return encrypted ? ExtractionError::ExtractionErrorWrongPassword : ExtractionError::ExtractionErrorCRCCheckFailed;
        case sevenzip::Failure::Unsupported: return ExtractionError::ExtractionErrorUnsupportedMethod;
        case sevenzip::Failure::Damaged: break;
        }
        return ExtractionError::ExtractionErrorWrongData;
    }

    // Each folder (a solid block) is decoded once, from its start, in order; the selected files
    // are written as their data come by, the others read past. A folder is opened again only to
    // retry an entry or after its decoder failed.
    void ExtractSevenZipFiles()
    {
        const sevenzip::Database& db = *_source.sevenZip;
        const IRandomAccessStreamPtr stream = _source.OneStream();
        _buffer.resize(Chunk);
        std::vector<const Work*> order;
        for (const Work& w : _files)
            order.push_back(&w);
        auto placeOf = [&](const Work* w) {
            const auto& f = db.files[static_cast<size_t>(w->data->ordinal)];
            return std::pair<int64_t, uint64_t>(f.folder, f.offset);
        };
        std::stable_sort(order.begin(), order.end(), [&](const Work* a, const Work* b) { return placeOf(a) < placeOf(b); });
        std::optional<QString> password = _source.password;

        size_t i = 0;
        while (i < order.size() && placeOf(order[i]).first < 0) {
            // Files without data: empty files (and links or special files without a target).
            const Work& w = *order[i++];
            if (w.data->kind != EntryKind::File) {
                SevenZipSpecial(w, QString());
                continue;
            }
            IRandomAccessStreamPtr out;
            const DelegateResult r = _delegate->GetOutputStreamForEntry(w.item, w.relativePath, out);
            ThrowIfCancel(r);
            if (r == DelegateResult::DelegateResultSuccess && out)
                _delegate->OperationFinished(w.item, true);
        }
        while (i < order.size()) {
            const int64_t folderIndex = placeOf(order[i]).first;
            size_t end = i;
            while (end < order.size() && placeOf(order[end]).first == folderIndex)
                ++end;
            ExtractSevenZipFolder(stream, static_cast<size_t>(folderIndex), order, i, end, password);
            i = end;
        }
        for (const Work& w : _specials)
            ThrowIfCancel(_special->ExtractSpecialEntry(w.item, w.relativePath, w.data->kind, w.target));
    }

    void SevenZipSpecial(const Work& w, const QString& target)
    {
        if (_special) {
            Work copy = w;
            copy.target = target;
            _specials.push_back(copy);
            return;
        }
        ThrowIfCancel(_delegate->HandleError(w.item, ExtractionError::ExtractionErrorUnsupportedMethod));
        _failed = true;
    }

    // Asks for the password of an encrypted folder; false: skip the folder's entries.
    bool AskSevenZipPassword(const Work& w, std::optional<QString>& password)
    {
        if (!_passwords)
            return true; // decoding fails with a wrong-password error, which the delegate is told
        QString given;
        const DelegateResult r = _passwords->GetPassword(w.item, given);
        ThrowIfCancel(r);
        if (r == DelegateResult::DelegateResultSkip)
            return false;
        password = given;
        return true;
    }

    void ExtractSevenZipFolder(const IRandomAccessStreamPtr& stream, size_t folderIndex, const std::vector<const Work*>& order,
                               size_t from, size_t to, std::optional<QString>& password)
    {
        const sevenzip::Database& db = *_source.sevenZip;
        const sevenzip::Folder& folder = db.folders[folderIndex];
        const bool encrypted = folder.IsEncrypted();
        if (encrypted && !password && !AskSevenZipPassword(*order[from], password)) {
            for (size_t k = from; k < to; ++k)
                _done += order[k]->data->length;
            Progress();
            return;
        }
        std::unique_ptr<sevenzip::ByteSource> decoder;
        uint64_t position = 0; // in the folder's unpacked stream
        auto reopen = [&] {
            decoder = sevenzip::OpenFolder(stream, db, folderIndex, password);
            position = 0;
        };
        // Reads exactly `count` bytes (or until the data end) into `sink`.
        auto pump = [&](uint64_t count, const std::function<void(const char*, size_t)>& sink) {
            while (count > 0) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(count, _buffer.size()));
                const size_t n = decoder->Read(reinterpret_cast<uint8_t*>(_buffer.data()), want);
                if (n == 0)
                    sevenzip::Fail(sevenzip::Failure::Damaged, QStringLiteral("The 7z archive's data end early."));
                position += n;
                count -= n;
                sink(_buffer.data(), n);
            }
        };
        auto seekTo = [&](uint64_t offset) {
            if (!decoder || position > offset)
                reopen();
            pump(offset - position, [&](const char*, size_t) { Progress(); });
        };

        for (size_t k = from; k < to; ++k) {
            const Work& w = *order[k];
            const sevenzip::FileEntry& entry = db.files[static_cast<size_t>(w.data->ordinal)];
            if (w.data->kind != EntryKind::File) {
                // A symbolic link stores its target as its data.
                QByteArray target;
                try {
                    seekTo(entry.offset);
                    if (entry.size > 64 * 1024)
                        sevenzip::Fail(sevenzip::Failure::Damaged, QStringLiteral("A link's target is too long."));
                    pump(entry.size, [&](const char* p, size_t n) { target.append(p, static_cast<qsizetype>(n)); });
                } catch (const sevenzip::Error& e) {
                    decoder.reset();
                    ThrowIfCancel(_delegate->HandleError(w.item, SevenZipErrorKind(e, encrypted)));
                    _failed = true;
                    continue;
                }
                SevenZipSpecial(w, QString::fromUtf8(target));
                continue;
            }
            IRandomAccessStreamPtr out;
            const DelegateResult r = _delegate->GetOutputStreamForEntry(w.item, w.relativePath, out);
            ThrowIfCancel(r);
            if (r != DelegateResult::DelegateResultSuccess || !out) {
                _done += entry.size;
                continue;
            }
            const uint64_t startDone = _done;
            const uint64_t base = out->Position();
            for (;;) {
                ExtractionError kind;
                try {
                    seekTo(entry.offset);
                    uint32_t crc = 0;
                    pump(entry.size, [&](const char* p, size_t n) {
                        out->Write(p, n);
                        crc = sevenzip::Crc32(crc, reinterpret_cast<const uint8_t*>(p), n);
                        _done += n;
                        Progress();
                    });
                    if (entry.crc && crc != *entry.crc)
                        sevenzip::Fail(sevenzip::Failure::Crc, QStringLiteral("The CRC of \"%1\" does not match.").arg(w.item->Path()));
                    _delegate->OperationFinished(w.item, true);
                    break;
                } catch (const sevenzip::Error& e) {
                    kind = SevenZipErrorKind(e, encrypted);
                    if (e.Kind() != sevenzip::Failure::Crc)
                        decoder.reset(); // its state is unknown now
                } catch (...) {
                    // The output or the archive file failed (a full disk, a read error), or a cancel.
                    _delegate->OperationFinished(w.item, false);
                    throw;
                }
                const DelegateResult answer = FinishingOnThrow(w, [&] { return _delegate->HandleError(w.item, kind); });
                if (answer == DelegateResult::DelegateResultRetry) {
                    if (encrypted) {
                        if (!FinishingOnThrow(w, [&] { return AskSevenZipPassword(w, password); })) {
                            _delegate->OperationFinished(w.item, false);
                            _failed = true;
                            _done = startDone + entry.size;
                            break;
                        }
                    }
                    decoder.reset();
                    out->Size(base);
                    out->Seek(base);
                    _done = startDone;
                    continue;
                }
                _delegate->OperationFinished(w.item, false);
                ThrowIfCancel(answer);
                _failed = true;
                _done = startDone + entry.size;
                break;
            }
        }
    }

    // Opens a reader and reads headers up to (and including) `ordinal`; false when the archive
    // ends first.
    bool OpenAt(int64_t ordinal, struct archive_entry*& e)
    {
        _reader = Reader::Open(_source);
        while (_reader->Next(e)) {
            if (_reader->Ordinal() == ordinal)
                return true;
        }
        return false;
    }

    void Progress()
    {
        ThrowIfCancel(_delegate->SetDone(std::min(_done, _total)));
    }

    // Skips the current entry's data. Where skipping means decompressing, it is read in chunks
    // so a cancel is still answered.
    void SkipCurrent()
    {
        // An entry without data (a folder, a link, an empty file) is skipped by libarchive, never
        // read: RAR 5 refuses to read an entry its header marks as a folder.
        if (struct archive_entry* e = _reader->Current();
            e && (archive_entry_filetype(e) != AE_IFREG || (archive_entry_size_is_set(e) && archive_entry_size(e) == 0))) {
            _reader->SkipData();
            Progress();
            return;
        }
        switch (_source.format) {
        case FormatId::Zip:
        case FormatId::Tar:
        case FormatId::Iso:
        case FormatId::Ar:
        case FormatId::Cpio:
            _reader->SkipData();
            Progress();
            return;
        default:
            break;
        }
        while (_reader->ReadData(_buffer.data(), _buffer.size()) > 0)
            Progress();
    }

    void ExtractFiles()
    {
        _buffer.resize(Chunk);
        size_t remaining = _files.size();
        struct archive_entry* e = nullptr;
        _reader = Reader::Open(_source);
        bool haveHeader = false;
        while (remaining > 0) {
            if (!haveHeader && !_reader->Next(e))
                break;
            haveHeader = false;
            auto it = _byOrdinal.constFind(_reader->Ordinal());
            if (it == _byOrdinal.constEnd()) {
                SkipCurrent();
                continue;
            }
            --remaining;
            const int64_t ordinal = _reader->Ordinal();
            CheckSameEntry(*_files[it.value()].data, e);
            const bool readerSpoilt = ExtractOne(_files[it.value()], ordinal);
            if (readerSpoilt) {
                // After a failed entry the reader's state is unknown: start again after it.
                if (!OpenAt(ordinal, e))
                    break;
            }
        }
        if (remaining > 0)
            throw PlatformError(errors::DamagedArchive, QStringLiteral("The archive ended before all of its entries were read."));

        // Hard links get a copy of their file's data (never a link), read again from the archive.
        for (const Work& link : _links) {
            Work copy = link;
            copy.data = link.linkTarget;
            struct archive_entry* e = nullptr;
            if (!OpenAt(copy.data->ordinal, e))
                throw PlatformError(errors::DamagedArchive, QStringLiteral("The archive ended before all of its entries were read."));
            ExtractOne(copy, copy.data->ordinal);
        }

        // Links and special files last: nothing is written after a link is placed.
        for (const Work& w : _specials)
            ThrowIfCancel(_special->ExtractSpecialEntry(w.item, w.relativePath, w.data->kind, w.data->LinkTarget()));
    }

    // A zip's tree comes from its central directory, its data through libarchive's reader: the
    // header met must be the entry the tree made from it (the file did not change since).
    void CheckSameEntry(const NodeData& d, struct archive_entry* e) const
    {
        if (!_source.zipListing || d.kind != EntryKind::File || !e || !archive_entry_size_is_set(e))
            return;
        if (static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(e), 0)) != d.length)
            throw PlatformError(errors::DamagedArchive, QStringLiteral("The archive changed since it was read."));
    }

    // A wrong password is what the format's own check says (libarchive then asks for another
    // passphrase): the ZipCrypto header's check byte, the AES password verifier. Data that fail
    // after a password passed that check are damaged (a bad CRC, a bad AES authentication code,
    // broken compressed data), never a wrong password, so the password is not asked again.
    static ExtractionError Classify(const QString& message)
    {
        const auto has = [&](const char* s) { return message.contains(QLatin1String(s), Qt::CaseInsensitive); };
        if (has("passphrase") || has("password"))
            return ExtractionError::ExtractionErrorWrongPassword;
        if (has("unsupported") || has("not supported"))
            return ExtractionError::ExtractionErrorUnsupportedMethod;
        if (has("crc"))
            return ExtractionError::ExtractionErrorCRCCheckFailed;
        return ExtractionError::ExtractionErrorWrongData;
    }

    // Answers true when the reader must be reopened (the entry failed part way).
    bool ExtractOne(const Work& w, int64_t ordinal)
    {
        const NodeData& d = *w.data;
        if (d.kind == EntryKind::HardLink && w.linkTarget) {
            _links.push_back(w);
            SkipCurrent();
            return false;
        }
        if (d.kind != EntryKind::File && _special) {
            _specials.push_back(w);
            SkipCurrent();
            return false;
        }
        if (d.kind != EntryKind::File) {
            // Links and special files are never created.
            const DelegateResult r = _delegate->HandleError(w.item, ExtractionError::ExtractionErrorUnsupportedMethod);
            ThrowIfCancel(r);
            _failed = true;
            SkipCurrent();
            return false;
        }

        IRandomAccessStreamPtr out;
        const DelegateResult r = _delegate->GetOutputStreamForEntry(w.item, w.relativePath, out);
        ThrowIfCancel(r);
        if (r != DelegateResult::DelegateResultSuccess || !out) {
            _done += d.length;
            SkipCurrent();
            return false;
        }

        const uint64_t startDone = _done;
        bool reopen = false;
        for (;;) {
            if (reopen) {
                struct archive_entry* e = nullptr;
                if (!OpenAt(ordinal, e)) {
                    _delegate->OperationFinished(w.item, false);
                    throw PlatformError(errors::DamagedArchive, QStringLiteral("The archive ended before all of its entries were read."));
                }
                out->Size(0);
                out->Seek(0);
                _done = startDone;
            }
            if (d.encrypted && _passwords) {
                QString password;
                const DelegateResult pr = FinishingOnThrow(w, [&] { return _passwords->GetPassword(w.item, password); });
                if (pr == DelegateResult::DelegateResultCancel) {
                    _delegate->OperationFinished(w.item, false);
                    throw OperationCanceledException();
                }
                if (pr == DelegateResult::DelegateResultSkip) {
                    _delegate->OperationFinished(w.item, false);
                    _done = startDone + d.length;
                    SkipCurrent();
                    return false;
                }
                _reader->AddPassword(password);
            }

            QString error;
            try {
                if (const zip::ZipEntry* z = Deflate64Entry(ordinal))
                    WriteDeflate64(*z, *out);
                else
                    WriteData(*out);
                _delegate->OperationFinished(w.item, true);
                return false;
            } catch (const OperationCanceledException&) {
                _delegate->OperationFinished(w.item, false);
                throw;
            } catch (const PlatformError& e) {
                if (e.Code() != errors::DamagedArchive && e.Code() != errors::UnsupportedContent) {
                    // The output or the archive file itself failed (a full disk, a read error):
                    // the operation cannot go on.
                    _delegate->OperationFinished(w.item, false);
                    throw;
                }
                error = e.Message();
            } catch (...) {
                _delegate->OperationFinished(w.item, false);
                throw;
            }

            const ExtractionError kind = Classify(error);
            const DelegateResult answer = FinishingOnThrow(w, [&] { return _delegate->HandleError(w.item, kind); });
            if (answer == DelegateResult::DelegateResultRetry) {
                reopen = true;
                continue;
            }
            _delegate->OperationFinished(w.item, false);
            ThrowIfCancel(answer);
            _failed = true;
            _done = startDone + d.length;
            return true;
        }
    }

    // The central directory record of a zip entry compressed with Deflate64 (libarchive does not
    // decode it); none for every other entry.
    const zip::ZipEntry* Deflate64Entry(int64_t ordinal)
    {
        if (_source.format != FormatId::Zip)
            return nullptr;
        if (!_zipEntriesRead) {
            _zipEntriesRead = true;
            _zipEntries = ZipEntriesByOrdinal(_source, _headers);
        }
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= _zipEntries.size())
            return nullptr;
        const zip::ZipEntry& z = _zipEntries[static_cast<size_t>(ordinal)];
        return z.method == 9 && !z.IsEncrypted() ? &z : nullptr;
    }

    // Decodes a Deflate64 entry from its stored bytes with our own decoder and checks its CRC;
    // libarchive's reader then skips the entry.
    void WriteDeflate64(const zip::ZipEntry& z, platform::storage::IRandomAccessStream& out)
    {
        zip::ZipReader::Span span;
        std::optional<zip::ZipReader> reader;
        try {
            reader.emplace(_source.volumes.front()->CloneStream());
            span = reader->LocateEntry(z);
        } catch (const zip::ZipFormatError& e) {
            throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
        }
        uint64_t offset = span.headerOffset + span.headerLength;
        uint64_t left = span.dataLength;
        uint32_t crc = 0;
        uint64_t written = 0;
        try {
            zip::InflateDeflate64(
                [&](uint8_t* buffer, size_t size) -> size_t {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
                    if (n == 0)
                        return 0;
                    reader->ReadInto(offset, reinterpret_cast<char*>(buffer), n);
                    offset += n;
                    left -= n;
                    return n;
                },
                [&](const uint8_t* p, size_t n) {
                    while (n > 0) {
                        const size_t piece = std::min(n, Chunk);
                        out.Write(p, piece);
                        crc = static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(piece)));
                        p += piece;
                        n -= piece;
                        written += piece;
                        _done += piece;
                        Progress();
                    }
                },
                z.uncompressedSize);
        } catch (const zip::Deflate64Error& e) {
            throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
        } catch (const zip::ZipFormatError& e) {
            throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
        }
        if (written != z.uncompressedSize)
            throw PlatformError(errors::DamagedArchive, QStringLiteral("The data of an entry end before its stored size."));
        if (crc != z.crc32)
            throw PlatformError(errors::DamagedArchive, QStringLiteral("The entry's CRC does not match."));
        _reader->SkipData();
    }

    // Writes the current entry's data, each block at its offset. The holes of a sparse entry are
    // never written: the stream is moved over them and extended at the end, which leaves holes in
    // a file. A sparse entry's last hole runs up to its stored size, never beyond. Data that come
    // out of order or end before the stored size are damaged. A file of an ISO image that
    // libarchive hands over still compressed (zisofs, see Zisofs.h) is decoded on the way.
    void WriteData(platform::storage::IRandomAccessStream& out)
    {
        struct archive_entry* entry = _reader->Current();
        const bool sized = entry && archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
        const uint64_t size = sized ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
        const bool sparse = entry && archive_entry_sparse_count(entry) > 0;
        const uint64_t base = out.Position();
        uint64_t end = 0; // the data so far, holes included
        const auto skipTo = [&](uint64_t to) {
            _done += to - end;
            end = to;
            out.Seek(base + end);
            Progress();
        };
        const auto put = [&](const char* p, size_t n, uint64_t at) {
            if (at < end)
                throw PlatformError(errors::DamagedArchive, QStringLiteral("The data of an entry come out of order."));
            if (at > end)
                skipTo(at);
            while (n > 0) {
                const size_t piece = std::min(n, Chunk);
                out.Write(p, piece);
                p += piece;
                n -= piece;
                end += piece;
                _done += piece;
                Progress();
            }
        };

        // An ISO file's first bytes are held until they tell whether it is compressed.
        bool deciding = _source.format == FormatId::Iso && sized && size >= 16;
        QByteArray head;
        std::optional<ZisofsDecoder> zisofs;
        uint64_t fed = 0;
        const auto feed = [&](const char* p, size_t n, int64_t at) {
            if (!zisofs) {
                put(p, n, static_cast<uint64_t>(at));
                return;
            }
            if (static_cast<uint64_t>(at) != fed)
                throw PlatformError(errors::DamagedArchive, QStringLiteral("The data of an entry come out of order."));
            fed += n;
            zisofs->Feed(p, n);
        };
        const auto decide = [&] {
            deciding = false;
            if (const auto header = ParseZisofsHeader(head.constData(), static_cast<size_t>(head.size()), size))
                zisofs.emplace(*header, size, put);
            feed(head.constData(), static_cast<size_t>(head.size()), 0);
        };

        const void* block = nullptr;
        size_t n = 0;
        int64_t offset = 0;
        while (_reader->ReadDataBlock(block, n, offset)) {
            if (offset < 0)
                throw PlatformError(errors::DamagedArchive, QStringLiteral("The data of an entry come out of order."));
            const char* p = static_cast<const char*>(block);
            if (deciding && offset == head.size()) {
                head.append(p, static_cast<qsizetype>(n));
                if (static_cast<size_t>(head.size()) >= ZisofsHeaderBytes)
                    decide();
                continue;
            }
            if (deciding)
                decide();
            feed(p, n, offset);
        }
        if (deciding)
            decide();

        uint64_t expected = sized ? size : 0;
        if (zisofs) {
            zisofs->Finish();
            expected = zisofs->Header().uncompressedSize;
            if (end < expected)
                skipTo(expected); // blocks of zeros at the end
        } else if (sparse && sized && offset > 0 && static_cast<uint64_t>(offset) > end) {
            skipTo(std::min(static_cast<uint64_t>(offset), size));
        }
        if (out.Size() < base + end)
            out.Size(base + end);
        if ((sized || zisofs) && end < expected)
            throw PlatformError(errors::DamagedArchive, QStringLiteral("The data of an entry end before its stored size."));
    }

    const ArchiveSource& _source;
    const FolderNode& _root;
    size_t _headers = 0;
    const FormatTraits& _traits;
    IExtractArchiveDelegatePtr _delegate;
    std::shared_ptr<IRequestPasswordDelegate> _passwords;
    std::shared_ptr<IExtractSpecialEntryDelegate> _special;
    std::vector<Work> _folders;
    std::vector<Work> _files;
    std::vector<Work> _links;
    std::vector<Work> _specials; // placed by the delegate after everything else
    QHash<int64_t, size_t> _byOrdinal;
    QSet<const IArchiveItem*> _seen;
    std::unique_ptr<Reader> _reader;
    std::vector<zip::ZipEntry> _zipEntries;
    bool _zipEntriesRead = false;
    std::vector<char> _buffer;
    uint64_t _total = 0;
    uint64_t _done = 0;
    bool _failed = false;
};

} // namespace

bool ExtractEntries(const ArchiveSource& source, const EntryTree& tree, const std::vector<IArchiveItemPtr>& items,
                    const IExtractArchiveDelegatePtr& delegate)
{
    if (!delegate)
        throw platform::ArgumentNullException(QStringLiteral("delegate"));
    for (const auto& item : items)
        if (item)
            ArchiveCore::CheckCurrent(tree, item);
    Extraction x(source, tree, delegate);
    x.Collect(items);
    return x.Run();
}

} // namespace vestrel::detail
