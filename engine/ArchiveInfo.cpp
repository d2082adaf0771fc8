/*
 * Provides the table of archive formats with their extensions and whether each can be written.
 * Names and extensions are fixed here, while write support is asked of the engine's traits and
 * updaters, so the table follows the writers that exist. It is built on the first request and then
 * shared by later callers.
 */
#include "engine/ArchiveInfo.h"

#include "engine/detail/Format.h"
#include "engine/detail/Updater.h"

#include <algorithm>

namespace vestrel {

// Trims, lowers the case and removes one leading dot, so " .ZIP" is looked up as "zip". The whole
// text must match: "tar.gz" finds the tar.gz row, not gz. Text that ends up empty, such as ".",
// matches nothing.
bool ArchiveFormat::ContainsExtension(const QString& ext) const
{
    QString e = ext.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    return !e.isEmpty() && _extensions.contains(e);
}

namespace {

// Both tests are needed, since a format may be marked updatable while CreateUpdater returns null
// for it. The updater made here is discarded.
bool Writable(detail::FormatId id)
{
    return detail::TraitsOf(id).updateEnabled && detail::CreateUpdater(id) != nullptr;
}

std::vector<ArchiveFormat> BuildFormats()
{
    using detail::FormatId;
    auto L = [](std::initializer_list<const char*> list) {
        QStringList r;
        for (const char* s : list)
            r << QString::fromLatin1(s);
        return r;
    };
    // Extensions must be lower case and without a leading dot, because ContainsExtension
    // normalises just its argument; hence "z" for the format named "Z". Row order matters within
    // each group: if gz had no writer, it would move behind the writable rows but stay ahead of
    // rar.
    std::vector<ArchiveFormat> all{
        {QStringLiteral("Zip"), L({"zip", "jar", "apk", "zipx"}), Writable(FormatId::Zip), false},
        {QStringLiteral("7z"), L({"7z"}), Writable(FormatId::SevenZip), false},
        {QStringLiteral("tar"), L({"tar"}), Writable(FormatId::Tar), false},
        {QStringLiteral("tar.gz"), L({"tar.gz", "tgz"}), Writable(FormatId::TarGz), false},
        {QStringLiteral("tar.bz2"), L({"tar.bz2", "tbz2", "tbz"}), Writable(FormatId::TarBz2), false},
        {QStringLiteral("tar.xz"), L({"tar.xz", "txz"}), Writable(FormatId::TarXz), false},
        {QStringLiteral("gz"), L({"gz"}), Writable(FormatId::Gzip), true},
        {QStringLiteral("bz2"), L({"bz2"}), Writable(FormatId::Bzip2), true},
        {QStringLiteral("xz"), L({"xz"}), Writable(FormatId::Xz), true},
        {QStringLiteral("rar"), L({"rar"}), false, false},
        {QStringLiteral("cab"), L({"cab"}), false, false},
        {QStringLiteral("iso"), L({"iso"}), false, false},
        {QStringLiteral("lzh"), L({"lzh", "lha"}), false, false},
        {QStringLiteral("cpio"), L({"cpio"}), false, false},
        {QStringLiteral("ar"), L({"ar", "deb", "a"}), false, false},
        {QStringLiteral("xar"), L({"xar", "pkg"}), false, false},
        {QStringLiteral("rpm"), L({"rpm"}), false, false},
        {QStringLiteral("warc"), L({"warc"}), false, false},
        // Read-only stream filters, around one file or a tar ("a.tar.zst" is a tar).
        {QStringLiteral("Z"), L({"z", "taz"}), false, true},
        {QStringLiteral("lz"), L({"lz"}), false, true},
        {QStringLiteral("lzma"), L({"lzma", "tlz"}), false, true},
        {QStringLiteral("lz4"), L({"lz4"}), false, true},
        {QStringLiteral("zst"), L({"zst", "tzst"}), false, true},
        {QStringLiteral("uu"), L({"uu", "uue"}), false, true},
    };
    // Writable formats first, each group in the order above.
    std::stable_partition(all.begin(), all.end(), [](const ArchiveFormat& f) { return f.UpdateEnabled(); });
    return all;
}

} // namespace

const std::vector<ArchiveFormat>& ArchiveInfo::GetFormats()
{
    // Initialised once, even with several threads calling, so the returned reference stays valid
    // and write support is settled at the first call.
    static const std::vector<ArchiveFormat> formats = BuildFormats();
    return formats;
}

} // namespace vestrel
