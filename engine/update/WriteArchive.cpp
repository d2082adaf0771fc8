/*
 * Writes an archive anew: the source entries that `job.keep` lets through, then those in
 * `job.added`. WriteArchive checks the job and picks a path by container. The zip path copies kept
 * entries in their stored form and compresses the added ones into a scratch zip first; 7z goes to
 * WriteSevenZipArchive; tar and single compressed files are decoded and encoded again through
 * libarchive. The zip and libarchive paths each own a Progress and send new content through
 * WriteNewEntry. Failures leave as exceptions, possibly after part of the output has been written.
 */
#include "engine/update/UpdateJob.h"

#include "engine/Errors.h"
#include "engine/update/FileStream.h"
#include "engine/update/LibarchiveIo.h"
#include "engine/sevenzip/SevenZipUpdate.h"
#include "engine/zip/ZipContainer.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace vestrel::update {

using platform::PlatformError;

namespace {

// Size of the copy buffers, and so the largest step by which progress moves while a new file is
// read.
constexpr size_t BlockSize = 64 * 1024;

// Progress in bytes over the whole write.
class Progress {
public:
    explicit Progress(const UpdateJob& job) : _job(job) {}
    // Has to run before the first Done: until then `_total` is 0 and any report would be clamped
    // to 0.
    void Total(uint64_t total)
    {
        _total = total;
        if (_job.setTotal)
            _job.setTotal(total);
    }
    // `done` is clamped to the total so the receiver never sees more done than there is, and
    // never goes back (a reader that seeks to the end first counts those bytes early).
    void Done(uint64_t done)
    {
        // With a total of 100, calls with 40, 130 and 60 report 40, 100 and 100: the min cuts 130
        // down and the max holds the figure when 60 arrives.
        _reported = std::max(_reported, std::min(done, _total));
        if (_job.setDone)
            _job.setDone(_reported);
    }
    // Counts on from `_done`, which Done does not move. A caller that has reported absolute
    // positions has to set DoneSoFar before it starts adding.
    void Add(uint64_t bytes)
    {
        _done += bytes;
        Done(_done);
    }
    uint64_t DoneSoFar() const { return _done; }
    void DoneSoFar(uint64_t v) { _done = v; }

private:
    // A reference, so the job has to outlive this object; both users keep it as a local of the
    // function that received the job.
    const UpdateJob& _job;
    uint64_t _total = 0;
    uint64_t _done = 0;
    uint64_t _reported = 0;
};

[[noreturn]] void Unreadable(const QString& name)
{
    throw PlatformError(platform::hresult::FileNotFound,
                        QStringLiteral("The file \"%1\" could not be read.").arg(name));
}

// Opens a new entry's content, hands it over a block at a time, then closes it. Exactly
// `expected` bytes are handed over: a file that shrank or grew while it was read fails the
// update rather than writing a header that lies about the data.
template <typename Sink>
void CopyContent(const NewEntry& entry, const IRandomAccessStreamPtr& in, uint64_t expected, Sink&& sink)
{
    std::vector<char> block(BlockSize);
    uint64_t left = expected;
    try {
        // Starts at the beginning, wherever the opener left the stream.
        in->Seek(0);
        while (left > 0) {
            // The last block is shorter: 150000 bytes are asked for as 65536, 65536 and 18928. A
            // read may bring less than was asked, so `left` goes down by what arrived.
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, BlockSize));
            size_t n = in->Read(block.data(), want);
            if (n == 0)
                throw PlatformError(platform::hresult::E_Fail,
                                    QStringLiteral("The file \"%1\" changed while it was read.").arg(entry.name));
            sink(block.data(), n);
            left -= n;
        }
    } catch (...) {
        // Closes the stream on failure too, including one thrown by `sink`, before the exception
        // travels on.
        in->Close();
        throw;
    }
    in->Close();
}

// Returns a usable stream or throws; a missing opener and an opener that yields nothing are
// treated alike. Closing the stream is up to the caller.
IRandomAccessStreamPtr OpenContent(const NewEntry& entry)
{
    IRandomAccessStreamPtr in = entry.open ? entry.open() : nullptr;
    if (!in)
        Unreadable(entry.name);
    return in;
}

// Called before a writer is chosen, so the refusal comes before anything reaches the output.
void RefuseEmptyPassword(const WriteSettings& s)
{
    if (s.encrypt && s.password.isEmpty())
        throw PlatformError(platform::hresult::E_InvalidArg,
                            QStringLiteral("An empty password cannot protect an archive; nothing was written."));
}

void SetEntryTimes(struct archive_entry* e, const NewEntry& n)
{
    // An entry always gets a modification time, the current one if need be, while invalid access
    // and creation times are left unset.
    const QDateTime modified = n.modified.isValid() ? n.modified : QDateTime::currentDateTimeUtc();
    auto set = [](const QDateTime& t, auto setter) {
        qint64 ms = t.toMSecsSinceEpoch();
        // Rounds down rather than towards zero, so that the nanosecond part is never negative for
        // times before 1970. For ms = -1500, (-1500 - 999) / 1000 is -2, and the remainder is
        // -1500 + 2000 = 500 ms, or 500000000 ns.
        qint64 secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        setter(static_cast<time_t>(secs), static_cast<long>((ms - secs * 1000) * 1000000));
    };
    set(modified, [e](time_t s, long ns) { archive_entry_set_mtime(e, s, ns); });
    if (n.accessed.isValid())
        set(n.accessed, [e](time_t s, long ns) { archive_entry_set_atime(e, s, ns); });
    if (n.created.isValid())
        set(n.created, [e](time_t s, long ns) { archive_entry_set_birthtime(e, s, ns); });
}

// Fills a header for a new entry. Folders carry a trailing '/'.
EntryPtr NewHeader(const NewEntry& n, uint64_t size)
{
    EntryPtr e(archive_entry_new());
    QString name = n.name;
    if (n.isFolder && !name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    archive_entry_set_pathname_utf8(e.get(), name.toUtf8().constData());
    archive_entry_set_filetype(e.get(), n.isFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e.get(), n.isFolder ? 0755 : 0644);
    // The size has to match the content that follows, because readers of a tar find the next
    // header by it.
    archive_entry_set_size(e.get(), n.isFolder ? 0 : static_cast<la_int64_t>(size));
    SetEntryTimes(e.get(), n);
    return e;
}

// Gives folder names one form, so that `docs/` and `docs` compare equal in `job.keep` and in the
// hard link lookups. A name made only of slashes becomes empty.
QString TrimFolderSlash(QString name)
{
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Writes a new entry (header and content) into a libarchive handle.
void WriteNewEntry(LibarchiveWriter& w, const NewEntry& n, Progress& progress)
{
    // A folder is finished with its header; there is no content to open and nothing to add to the
    // progress.
    if (n.isFolder) {
        EntryPtr e = NewHeader(n, 0);
        // libarchive's results grow more negative with severity. ARCHIVE_WARN still means the
        // header was written, so only lower values count as failure.
        if (archive_write_header(w.Handle(), e.get()) < ARCHIVE_WARN)
            w.Fail(QStringLiteral("The folder \"%1\" could not be added").arg(n.name));
        return;
    }
    IRandomAccessStreamPtr in = OpenContent(n);
    // The header takes the size the stream has now, not `n.size`, which only feeds the progress
    // total. If the two differ, Progress clamps an excess and the writer's final Done covers a
    // shortfall.
    const uint64_t size = in->Size();
    EntryPtr e = NewHeader(n, size);
    if (archive_write_header(w.Handle(), e.get()) < ARCHIVE_WARN) {
        // CopyContent, which otherwise closes the stream, is not reached on this path.
        in->Close();
        w.Fail(QStringLiteral("The file \"%1\" could not be added").arg(n.name));
    }
    CopyContent(n, in, size, [&](const char* p, size_t len) {
        if (archive_write_data(w.Handle(), p, len) < 0)
            w.Fail(QStringLiteral("The file \"%1\" could not be added").arg(n.name));
        progress.Add(len);
    });
    if (archive_write_finish_entry(w.Handle()) < ARCHIVE_WARN)
        w.Fail(QStringLiteral("The file \"%1\" could not be added").arg(n.name));
}

// Keeps the level within the single digit that libarchive's `compression-level` option takes.
// Callers skip the option for CompressionLevel::Undefined, which leaves libarchive's default in
// force.
QByteArray LevelText(CompressionLevel level)
{
    int v = static_cast<int>(level);
    return QByteArray::number(std::clamp(v, 0, 9));
}

// ---- zip ------------------------------------------------------------------------------------

QString DecodeZipName(const zip::ZipEntry& z)
{
    // Without the UTF-8 flag the bytes are taken as UTF-8 when they are valid UTF-8 (what
    // current tools write), else byte for byte.
    QString s = QString::fromUtf8(z.name);
    // Invalid UTF-8 decodes to replacement characters, so finding one shows that the guess was
    // wrong. Latin-1 then maps each byte to the character of the same number and cannot fail.
    if (!(z.flags & zip::flags::Utf8) && s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(z.name);
    return s;
}

// Compresses the new entries into a scratch zip with libarchive.
std::shared_ptr<FileStream> CompressNewZipEntries(const UpdateJob& job, Progress& progress)
{
    auto scratch = FileStream::CreateTemporary();
    LibarchiveWriter w;
    archive_write_set_format_zip(w.Handle());
    const WriteSettings& s = job.settings;
    // Either setting is enough: level Store wins even when the method is Deflate.
    const bool store = s.level == CompressionLevel::Store || s.method == CompressionMethod::Copy;
    if (s.method != CompressionMethod::Undefined && s.method != CompressionMethod::Copy &&
        s.method != CompressionMethod::Deflate)
        throw PlatformError(errors::UnsupportedContent,
                            QStringLiteral("Zip archives are written with Deflate or stored; the chosen method is not available."));
    w.Option("zip", "compression", store ? "store" : "deflate");
    if (!store && s.level != CompressionLevel::Undefined)
        w.Option("zip", "compression-level", LevelText(s.level).constData());
    w.Option("zip", "hdrcharset", "UTF-8");
    if (s.encrypt) {
        // AES-256 is the default; only an explicit ZipCrypto selects the older scheme.
        w.Option("zip", "encryption", s.encryptMethod == EncryptionMethod::ZipCrypto ? "zipcrypt" : "aes256");
        if (archive_write_set_passphrase(w.Handle(), s.password.toUtf8().constData()) != ARCHIVE_OK)
            w.Fail(QStringLiteral("The password could not be set"));
    }
    // Format, options and passphrase have to be set before this call, and headers can be written
    // only after it.
    w.Open(scratch);
    for (const NewEntry& n : job.added)
        WriteNewEntry(w, n, progress);
    // Closing writes the scratch zip's central directory, which WriteZip needs to read the entries
    // back.
    w.Close();
    return scratch;
}

// Works in three steps: settle which source entries stay and under which names, compress the added
// ones into a scratch file, then let one ZipWriter copy both sets to the output. The total has to
// be known before the second step, which already reports progress.
void WriteZip(const UpdateJob& job)
{
    Progress progress(job);
    std::optional<zip::ZipReader> source;
    try {
        if (job.source)
            source.emplace(job.source->CloneStream());
    } catch (const zip::ZipFormatError& e) {
        throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
    }

    // What stays, under which name.
    struct Kept {
        // Points into the reader's entry list, so `source` has to stay alive until the copying is
        // done.
        const zip::ZipEntry* entry;
        QByteArray name;
        uint64_t length;
    };
    std::vector<Kept> kept;
    uint64_t total = 0;
    try {
        if (source) {
            // Entries are numbered in the order of their local headers in the file, the order
            // in which libarchive (and so the entry tree) meets them; they are written in the
            // central directory's order.
            const auto& entries = source->Entries();
            std::vector<size_t> byOffset(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                byOffset[i] = i;
            const auto byHeader = [&](size_t a, size_t b) { return entries[a].localHeaderOffset < entries[b].localHeaderOffset; };
            // A directory already in file order needs no sort; entries with equal offsets keep
            // their directory order either way.
            if (!std::is_sorted(byOffset.begin(), byOffset.end(), byHeader))
                std::stable_sort(byOffset.begin(), byOffset.end(), byHeader);
            std::vector<size_t> ordinal(entries.size());
            // Inverts the sorted list, from rank-to-entry into entry-to-rank. Header offsets 500,
            // 0 and 200 give byOffset 1, 2, 0 and therefore ordinals 2, 0, 1.
            for (size_t rank = 0; rank < byOffset.size(); ++rank)
                ordinal[byOffset[rank]] = rank;
            for (size_t i = 0; i < entries.size(); ++i) {
                const zip::ZipEntry& z = entries[i];
                SourceEntry se{ordinal[i], TrimFolderSlash(DecodeZipName(z)), z.IsFolder(), z.uncompressedSize};
                // Without a `keep` callback everything stays under its own name. Otherwise no
                // value drops the entry, and a value is the name it gets.
                std::optional<QString> name = job.keep ? job.keep(se) : std::optional<QString>(se.name);
                if (!name)
                    continue;
                // The stored bytes are reused unless the name really changes, so a name in another
                // encoding passes through untouched. `keep` deals in names without the folder
                // slash, which is why a renamed folder gets it back.
                QByteArray raw = z.name;
                if (*name != se.name) {
                    raw = name->toUtf8();
                    if (z.IsFolder() && !raw.endsWith('/'))
                        raw += '/';
                }
                // The stored size from the central directory is the entry's share of the work;
                // its local header is checked when it is copied.
                const uint64_t length = z.compressedSize;
                kept.push_back({&z, raw, length});
                total += length;
            }
        }
    } catch (const zip::ZipFormatError& e) {
        throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
    }
    for (const NewEntry& n : job.added)
        total += n.size;
    // Kept entries count by stored size and new ones by uncompressed size: 300 and 500 stored
    // bytes plus a new file of 1000 make 1800.
    progress.Total(total);

    // New entries are compressed first (their bytes count as they are read), then the kept
    // entries are copied (their stored bytes count), then the new ones are copied in unmetered.
    std::shared_ptr<FileStream> scratch;
    if (!job.added.empty())
        scratch = CompressNewZipEntries(job, progress);
    // The writer's callback captures this by reference, so clearing it below stops the counting.
    // The new entries were counted while being compressed, and their copy would count them twice.
    bool metered = true;
    std::shared_ptr<const zip::CentralDirectory> written;
    try {
        zip::ZipWriter writer(job.output, [&](uint64_t n) {
            if (metered)
                progress.Add(n);
        });
        for (const Kept& k : kept)
            writer.CopyEntry(*source, *k.entry, k.name);
        if (scratch) {
            metered = false;
            zip::ZipReader added(scratch);
            for (const zip::ZipEntry& z : added.Entries())
                writer.CopyEntry(added, z);
        }
        // The source's archive comment is carried over; an archive without a source gets an empty
        // one.
        writer.Finish(source ? source->Comment() : QByteArray());
        written = writer.TakeDirectory();
    } catch (const zip::ZipFormatError& e) {
        throw PlatformError(errors::DamagedArchive, QString::fromUtf8(e.what()));
    }
    // Brings the receiver to the full total even if a new file turned out smaller than the job
    // said.
    progress.Done(total);
    // The archive is complete: its directory waits for the reading that follows the update, tied
    // to the file as it stands now.
    if (written)
        if (const std::optional<detail::FileStamp> stamp = detail::StampOf(*job.output))
            zip::RememberWrittenDirectory(*stamp, std::move(written));
}

// ---- libarchive's writers: tar family, single compressed files ----------------------------

void AddFilter(LibarchiveWriter& w, Filter filter, CompressionLevel level)
{
    struct archive* a = w.Handle();
    int r = ARCHIVE_OK;
    const char* name = nullptr;
    switch (filter) {
    case Filter::None:
        // Leaves before the option call below, which needs a filter name.
        return;
    case Filter::Gzip:
        r = archive_write_add_filter_gzip(a);
        name = "gzip";
        break;
    case Filter::Bzip2:
        r = archive_write_add_filter_bzip2(a);
        name = "bzip2";
        break;
    case Filter::Xz:
        r = archive_write_add_filter_xz(a);
        name = "xz";
        break;
    }
    if (r != ARCHIVE_OK)
        w.Fail(QStringLiteral("The compression filter is not available"));
    // The name addresses the option to this filter alone.
    if (level != CompressionLevel::Undefined)
        w.Option(name, "compression-level", LevelText(level).constData());
}

QString EntryName(struct archive_entry* e)
{
    // libarchive gives null when it has no UTF-8 form of the name; the bytes are then read in the
    // local encoding. An entry without either yields an empty string.
    if (const char* u = archive_entry_pathname_utf8(e))
        return QString::fromUtf8(u);
    if (const char* p = archive_entry_pathname(e))
        return QString::fromLocal8Bit(p);
    return {};
}

// An empty result tells the caller that the entry is not a hard link. Symbolic links are not
// looked at, so their targets stay as they were.
QString LinkName(struct archive_entry* e)
{
    if (const char* u = archive_entry_hardlink_utf8(e))
        return QString::fromUtf8(u);
    if (const char* p = archive_entry_hardlink(e))
        return QString::fromLocal8Bit(p);
    return {};
}

// Reads the source entry by entry and writes what stays with its own header object, so owner,
// permissions and times carry over; only the name, the link target and the sparse map are touched.
void WriteWithLibarchive(const UpdateJob& job)
{
    Progress progress(job);
    const Container container = job.format.container;
    if (job.settings.encrypt)
        throw PlatformError(errors::UnsupportedContent,
                            QStringLiteral("This archive format is written without encryption; turn encryption off to update it."));

    uint64_t newTotal = 0;
    for (const NewEntry& n : job.added)
        newTotal += n.size;
    const uint64_t sourceSize = job.source ? job.source->Size() : 0;
    // The source counts by its size as stored, compressed or not, and the new files by their
    // uncompressed size.
    progress.Total(sourceSize + newTotal);

    std::optional<LibarchiveReader> reader;
    struct archive_entry* first = nullptr;
    // Starting at ARCHIVE_EOF makes a job without a source look like an archive with no entries,
    // so the copy loop needs no separate case.
    int firstResult = ARCHIVE_EOF;
    if (job.source) {
        reader.emplace(job.source->CloneStream(), container == Container::Raw);
        // The first header is read before the writer is set up, because libarchive knows the tar
        // variant only then and the output format depends on it. The loop below starts with this
        // entry instead of reading one.
        firstResult = archive_read_next_header(reader->Handle(), &first);
        if (firstResult < ARCHIVE_WARN)
            reader->Fail(QStringLiteral("The archive could not be read"));
    }

    LibarchiveWriter w;
    struct archive* out = w.Handle();
    switch (container) {
    case Container::Tar:
        // GNU tar stays GNU tar; everything else becomes pax, which writes plain ustar headers
        // wherever they suffice.
        if (reader && firstResult != ARCHIVE_EOF && archive_format(reader->Handle()) == ARCHIVE_FORMAT_TAR_GNUTAR)
            archive_write_set_format_gnutar(out);
        else
            archive_write_set_format_pax_restricted(out);
        AddFilter(w, job.format.filter, job.settings.level);
        break;
    case Container::Raw:
        archive_write_set_format_raw(out);
        AddFilter(w, job.format.filter, job.settings.level);
        break;
    case Container::Zip:
    case Container::SevenZip: // our own writers
        break;
    }
    // Plain tar is padded to whole records as tar tools expect; a compressed stream
    // ends where its data ends (padding after it would be trailing garbage).
    if (container != Container::Tar || job.format.filter != Filter::None)
        archive_write_set_bytes_in_last_block(out, 1);
    w.Open(job.output);

    size_t filesWritten = 0;
    std::vector<NewEntry> added = job.added;
    if (container == Container::Raw) {
        // A raw stream cannot represent folders, so they are left out before the limit of one file
        // is applied.
        std::erase_if(added, [](const NewEntry& n) { return n.isFolder; });
        if (added.size() > 1)
            throw PlatformError(errors::UnsupportedContent,
                                QStringLiteral("A single compressed file holds exactly one file."));
    }

    if (reader) {
        QHash<QString, QString> renamedTo;   // kept names, old to new (for hard links)
        // A tar hard link names an entry that came before it, so a target that was dropped or
        // renamed is already recorded when the link is met.
        QSet<QString> dropped;
        std::vector<char> block(BlockSize);
        struct archive* in = reader->Handle();
        struct archive_entry* e = first;
        int r = firstResult;
        // `index` advances for dropped entries too, so it stays the entry's position in the
        // source.
        for (size_t index = 0; r != ARCHIVE_EOF; ++index) {
            if (r < ARCHIVE_WARN)
                reader->Fail(QStringLiteral("The archive could not be read"));
            const QString name = EntryName(e);
            SourceEntry se{index, TrimFolderSlash(name), archive_entry_filetype(e) == AE_IFDIR,
                           static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(e), 0))};
            std::optional<QString> newName = job.keep ? job.keep(se) : std::optional<QString>(se.name);
            // A single compressed file holds one file: an empty one gives way to the one added.
            // (The raw reader does not know the size before the data is read.)
            if (newName && container == Container::Raw && !added.empty()) {
                // One read settles it: 0 means the source is empty and gives way, anything else
                // stops the update.
                la_ssize_t n = archive_read_data(in, block.data(), block.size());
                if (n != 0)
                    throw PlatformError(errors::UnsupportedContent,
                                        QStringLiteral("A single compressed file holds exactly one file."));
                newName.reset();
            }
            if (!newName) {
                dropped.insert(TrimFolderSlash(name));
            } else {
                if (archive_entry_is_encrypted(e))
                    throw PlatformError(errors::UnsupportedContent,
                                        QStringLiteral("The entry \"%1\" is encrypted and cannot be re-encoded; the archive was not changed.").arg(se.name));
                if (*newName != se.name) {
                    QString target = *newName;
                    if (se.isFolder)
                        target += QLatin1Char('/');
                    archive_entry_set_pathname_utf8(e, target.toUtf8().constData());
                    // Filed under the old name, which later links still carry: with `a` renamed to
                    // `b`, a link to `a` is pointed at `b`.
                    renamedTo.insert(TrimFolderSlash(name), *newName);
                }
                const QString link = LinkName(e);
                if (!link.isEmpty()) {
                    // A hard link usually has no content of its own, so removing its target would
                    // take the data away.
                    if (dropped.contains(link))
                        throw PlatformError(errors::UnsupportedContent,
                                            QStringLiteral("The entry \"%1\" is a hard link to an entry that would be removed.").arg(se.name));
                    if (auto it = renamedTo.find(link); it != renamedTo.end())
                        archive_entry_set_hardlink_utf8(e, it->toUtf8().constData());
                }
                // archive_read_data fills holes with zeros, so the content is written at full
                // length and the sparse map is dropped.
                archive_entry_sparse_clear(e);
                if (archive_write_header(out, e) < ARCHIVE_WARN)
                    w.Fail(QStringLiteral("The entry \"%1\" could not be written").arg(se.name));
                for (;;) {
                    la_ssize_t n = archive_read_data(in, block.data(), block.size());
                    if (n == 0)
                        break;
                    if (n < 0)
                        throw PlatformError(errors::DamagedArchive,
                                            QStringLiteral("The entry \"%1\" cannot be decoded, so the archive cannot be rewritten: %2")
                                                .arg(se.name, QString::fromUtf8(archive_error_string(in) ? archive_error_string(in) : "")));
                    if (archive_write_data(out, block.data(), static_cast<size_t>(n)) < 0)
                        w.Fail(QStringLiteral("The entry \"%1\" could not be written").arg(se.name));
                    // Filter -1 is the one next to the file, so this is the position in the source
                    // as stored, the same measure as `sourceSize`. Decoded bytes would overrun it
                    // for a compressed tar.
                    progress.Done(static_cast<uint64_t>(archive_filter_bytes(in, -1)));
                }
                if (archive_write_finish_entry(out) < ARCHIVE_WARN)
                    w.Fail(QStringLiteral("The entry \"%1\" could not be written").arg(se.name));
                if (!se.isFolder)
                    ++filesWritten;
            }
            progress.Done(static_cast<uint64_t>(archive_filter_bytes(in, -1)));
            // Also skips whatever content of a dropped entry was left unread.
            r = archive_read_next_header(in, &e);
        }
    }
    // Moves the base for Add past the source. With a source of 1000 bytes and 200 new ones, a
    // first block of 100 reports 1100 of 1200.
    progress.DoneSoFar(sourceSize);
    for (const NewEntry& n : added) {
        WriteNewEntry(w, n, progress);
        if (!n.isFolder)
            ++filesWritten;
    }
    // A single compressed file with nothing in it still is a complete compressed stream (of no
    // bytes).
    if (container == Container::Raw && filesWritten == 0) {
        NewEntry empty;
        empty.name = QStringLiteral("data");
        EntryPtr e = NewHeader(empty, 0);
        if (archive_write_header(out, e.get()) < ARCHIVE_WARN)
            w.Fail(QStringLiteral("The compressed file could not be written"));
    }
    w.Close();
    progress.Done(sourceSize + newTotal);
}

} // namespace

// Ignores case and returns no value when no ending fits.
std::optional<WriteFormat> WriteFormatFromFileName(const QString& fileName)
{
    const QString n = fileName.toLower();
    struct Suffix {
        const char* ext;
        WriteFormat format;
    };
    // The first match wins, so the `.tar.*` endings have to stay ahead of the bare ones.
    // `Backup.TAR.GZ` matches `.tar.gz` and becomes a gzipped tar; with `.gz` tested first it
    // would be a single compressed file.
    static const Suffix suffixes[] = {
        {".tar.gz", {Container::Tar, Filter::Gzip}},   {".tgz", {Container::Tar, Filter::Gzip}},
        {".tar.bz2", {Container::Tar, Filter::Bzip2}}, {".tbz2", {Container::Tar, Filter::Bzip2}},
        {".tbz", {Container::Tar, Filter::Bzip2}},     {".tar.xz", {Container::Tar, Filter::Xz}},
        {".txz", {Container::Tar, Filter::Xz}},        {".tar", {Container::Tar, Filter::None}},
        {".zip", {Container::Zip, Filter::None}},      {".jar", {Container::Zip, Filter::None}},
        {".apk", {Container::Zip, Filter::None}},      {".zipx", {Container::Zip, Filter::None}},
        {".7z", {Container::SevenZip, Filter::None}},  {".gz", {Container::Raw, Filter::Gzip}},
        {".bz2", {Container::Raw, Filter::Bzip2}},     {".xz", {Container::Raw, Filter::Xz}},
    };
    for (const Suffix& s : suffixes)
        if (n.endsWith(QLatin1String(s.ext)))
            return s.format;
    return std::nullopt;
}

// A null output or an empty password is refused before any writer runs. Tar and raw share the last
// branch, where any container without a branch of its own would also land.
void WriteArchive(const UpdateJob& job)
{
    if (!job.output)
        throw platform::ArgumentNullException(QStringLiteral("output"));
    RefuseEmptyPassword(job.settings);
    if (job.format.container == Container::Zip)
        WriteZip(job);
    else if (job.format.container == Container::SevenZip)
        WriteSevenZipArchive(job);
    else
        WriteWithLibarchive(job);
}

} // namespace vestrel::update
