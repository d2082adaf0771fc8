/*
 * Turns an update job into the write job the 7z writer takes, then runs that writer. When there is
 * a source archive, its database is read first and the job's keep callback decides entry by entry
 * what stays and under which name; added entries and settings are translated after that. The
 * database is a local that the write job points to, so it has to live until WriteSevenZip returns.
 */
#include "engine/sevenzip/SevenZipUpdate.h"

#include "engine/Errors.h"
#include "engine/sevenzip/SevenZipArchive.h"
#include "platform/foundation/Error.h"

namespace vestrel::update {

namespace {

using sevenzip::WriteMethod;

WriteMethod MethodOf(const WriteSettings& s)
{
    // The level is tested before the method, so Store with LZMA chosen still gives Copy.
    if (s.level == CompressionLevel::Store)
        return WriteMethod::Copy;
    switch (s.method) {
    case CompressionMethod::Undefined:
    case CompressionMethod::LZMA2: return WriteMethod::Lzma2;
    case CompressionMethod::LZMA: return WriteMethod::Lzma;
    case CompressionMethod::BZip2: return WriteMethod::Bzip2;
    case CompressionMethod::Deflate: return WriteMethod::Deflate;
    case CompressionMethod::Copy: return WriteMethod::Copy;
    case CompressionMethod::PPMd:
    case CompressionMethod::Deflate64: break;
    }
    throw platform::PlatformError(errors::UnsupportedContent,
                                  QStringLiteral("7z archives are written with LZMA2, LZMA, BZip2, Deflate or stored; the chosen method is not available."));
}

int LevelOf(CompressionLevel level)
{
    if (level == CompressionLevel::Undefined)
        return 5;
    return std::clamp(static_cast<int>(level), 0, 9);
}

// An invalid date becomes no value, so the header leaves that time undefined instead of storing a
// made-up one.
std::optional<uint64_t> FileTime(const QDateTime& t)
{
    if (!t.isValid())
        return std::nullopt;
    return sevenzip::MsToFileTime(t.toMSecsSinceEpoch());
}

bool IsLink(const sevenzip::FileEntry& f)
{
    // Bit 0x8000 says the high 16 bits hold a Unix mode: 0xA1FF8000 has mode 0120777, whose type
    // bits are 0120000, a symbolic link.
    return f.attributes && (*f.attributes & 0x8000) && ((*f.attributes >> 16) & 0170000) == 0120000;
}

} // namespace

void WriteSevenZipArchive(const UpdateJob& job)
{
    sevenzip::WriteJob w;
    sevenzip::Database db;
    std::optional<QString> sourcePassword = job.sourcePassword;
    if (job.source) {
        db = sevenzip::ReadDatabase(job.source->CloneStream(), sourcePassword, nullptr);
        w.source = job.source;
        w.sourceDb = &db;
        for (size_t i = 0; i < db.files.size(); ++i) {
            const sevenzip::FileEntry& f = db.files[i];
            QString name = f.name;
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            const SourceEntry se{i, name, f.isDir, f.isDir || IsLink(f) ? 0 : f.size};
            const std::optional<QString> kept = job.keep ? job.keep(se) : std::optional<QString>(name);
            // An unchanged name goes back in its stored spelling: "dir\a.txt" is offered as
            // "dir/a.txt" and, returned as such, is still written with the backslash.
            if (kept)
                w.kept.push_back({i, *kept == name ? f.name : *kept});
        }
    }
    w.sourcePassword = sourcePassword;
    w.askSourcePassword = job.askSourcePassword;
    for (const NewEntry& n : job.added) {
        sevenzip::NewFile f;
        f.name = n.name;
        f.isDir = n.isFolder;
        f.size = n.isFolder ? 0 : n.size;
        f.mtime = FileTime(n.modified.isValid() ? n.modified : QDateTime::currentDateTimeUtc());
        f.ctime = FileTime(n.created);
        f.atime = FileTime(n.accessed);
        f.open = n.open;
        w.added.push_back(std::move(f));
    }
    const WriteSettings& s = job.settings;
    w.options.method = MethodOf(s);
    w.options.level = LevelOf(s.level);
    w.options.solid = s.solid;
    if (s.encrypt)
        w.options.password = s.password;
    w.options.encryptHeader = s.encrypt && s.encryptHeader;
    w.output = job.output;
    w.setTotal = job.setTotal;
    w.setDone = job.setDone;
    sevenzip::WriteSevenZip(w);
}

} // namespace vestrel::update
