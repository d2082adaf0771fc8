/*
 * Sorts archives into format ids and looks up what each id offers. An id comes either from a file
 * name's suffix, for an archive about to be made, or from the format and filter codes of a
 * libarchive reader, for one being read. The id is then the key into one table of traits, built at
 * the first lookup and unchanged afterwards. The reader must have got as far as its first header
 * before it is asked, as its codes are settled only then.
 */
#include "engine/detail/Format.h"


#include <archive.h>
#include <array>
#include <vector>

namespace vestrel::detail {

namespace {

using CM = CompressionMethod;
using CL = CompressionLevel;

// BuildTable reads both lists, so TraitsOf must not be called before this file's own statics are
// initialised, for instance from a static initialiser elsewhere.
const std::vector<CompressionLevel> AllLevels{CL::Store, CL::Fastest, CL::Fast, CL::Normal, CL::Maximum, CL::Ultra};
// gzip, bzip2 and xz have no "store" setting that means no compression.
const std::vector<CompressionLevel> StreamLevels{CL::Fastest, CL::Fast, CL::Normal, CL::Maximum, CL::Ultra};

CompressionOptions Defaults(CompressionMethod method, CompressionLevel level, EncryptionMethod encryption)
{
    CompressionOptions o;
    o.Method(method);
    o.Level(level);
    o.EncryptMethod(encryption);
    return o;
}

FormatTraits Make(FormatId id, QString name, bool updatable, bool singleFile, CompressorDescription description,
                  CompressionOptions defaults, bool password = false)
{
    FormatTraits t;
    t.id = id;
    t.name = name;
    t.updateEnabled = updatable;
    t.singleFile = singleFile;
    // Derived, not passed in: an entry has a path of its own exactly when the format is not a
    // single compressed stream.
    t.hasItemPath = !singleFile;
    t.supportsPassword = password;
    // The last use of name, so it may be moved. The copy into t.name has to come first, or t.name
    // would receive a moved-from string.
    t.description = std::move(description.Name(std::move(name)));
    t.defaults = defaults;
    return t;
}

std::vector<FormatTraits> BuildTable()
{
    // For formats that leave nothing to choose. Plain tar uses it too: it can be updated but has
    // no compression to set.
    const auto none = Defaults(CM::Undefined, CL::Undefined, EncryptionMethod::Undefined);
    // The method stays undefined because the format id already fixes it (TarGz is gzip); only the
    // level is open.
    const auto stream = Defaults(CM::Undefined, CL::Normal, EncryptionMethod::Undefined);
    std::vector<FormatTraits> t;
    // Must stay the first row: TraitsOf falls back to the front of the table.
    t.push_back(Make(FormatId::Unknown, QString(), false, false, {}, none));
    t.push_back(Make(FormatId::Zip, QStringLiteral("Zip"), true, false,
                     CompressorDescription()
                         .Methods({CM::Deflate})
                         .Levels(AllLevels)
                         .EncryptionMethods({EncryptionMethod::ZipCrypto, EncryptionMethod::Aes256})
                         .SupportsEncryption(true),
                     Defaults(CM::Deflate, CL::Normal, EncryptionMethod::Aes256), true));
    // Our own 7z writer: solid blocks or one folder per file, AES-256 of the data and optionally
    // of the names.
    CompressionOptions sevenZipDefaults = Defaults(CM::LZMA2, CL::Normal, EncryptionMethod::Aes256);
    // Set apart from the others because Defaults takes no argument for it. Header encryption is
    // offered below but not switched on here.
    sevenZipDefaults.Solid(true);
    t.push_back(Make(FormatId::SevenZip, QStringLiteral("7z"), true, false,
                     CompressorDescription()
                         .Methods({CM::LZMA2, CM::LZMA, CM::BZip2, CM::Deflate})
                         .Levels(AllLevels)
                         .EncryptionMethods({EncryptionMethod::Aes256})
                         .SupportsEncryption(true)
                         .SupportsHeaderEncryption(true)
                         .SupportsSolidCompression(true)
                         .SupportsUnicodePassword(true),
                     sevenZipDefaults, true));
    t.push_back(Make(FormatId::Tar, QStringLiteral("tar"), true, false, {}, none));
    t.push_back(Make(FormatId::TarGz, QStringLiteral("tar.gz"), true, false, CompressorDescription().Levels(StreamLevels), stream));
    t.push_back(Make(FormatId::TarBz2, QStringLiteral("tar.bz2"), true, false, CompressorDescription().Levels(StreamLevels), stream));
    t.push_back(Make(FormatId::TarXz, QStringLiteral("tar.xz"), true, false, CompressorDescription().Levels(StreamLevels), stream));
    t.push_back(Make(FormatId::Gzip, QStringLiteral("gz"), true, true, CompressorDescription().Levels(StreamLevels), stream));
    t.push_back(Make(FormatId::Bzip2, QStringLiteral("bz2"), true, true, CompressorDescription().Levels(StreamLevels), stream));
    t.push_back(Make(FormatId::Xz, QStringLiteral("xz"), true, true, CompressorDescription().Levels(StreamLevels), stream));
    // From here to the end the rows are read-only: updatable is false and the defaults are none.
    t.push_back(Make(FormatId::Rar, QStringLiteral("rar"), false, false, {}, none));
    t.push_back(Make(FormatId::Rar5, QStringLiteral("rar5"), false, false, {}, none));
    t.push_back(Make(FormatId::Cab, QStringLiteral("cab"), false, false, {}, none));
    t.push_back(Make(FormatId::Iso, QStringLiteral("iso"), false, false, {}, none));
    t.push_back(Make(FormatId::Lha, QStringLiteral("lzh"), false, false, {}, none));
    t.push_back(Make(FormatId::Cpio, QStringLiteral("cpio"), false, false, {}, none));
    t.push_back(Make(FormatId::Ar, QStringLiteral("ar"), false, false, {}, none));
    t.push_back(Make(FormatId::Xar, QStringLiteral("xar"), false, false, {}, none));
    t.push_back(Make(FormatId::Rpm, QStringLiteral("rpm"), false, false, {}, none));
    t.push_back(Make(FormatId::Warc, QStringLiteral("warc"), false, false, {}, none));
    t.push_back(Make(FormatId::OtherCompressedFile, QStringLiteral("compressed file"), false, true, {}, none));
    t.push_back(Make(FormatId::OtherReadOnly, QStringLiteral("archive"), false, false, {}, none));
    return t;
}

// Looks through the raw filter list because FilterChain drops the RPM code, the very one
// FormatFromReader has to find.
bool HasFilter(struct archive* a, int code)
{
    const int n = archive_filter_count(a);
    for (int i = 0; i < n; ++i)
        if (archive_filter_code(a, i) == code)
            return true;
    return false;
}

// The filters of the stream, outermost last, without the pass-through of the file itself and
// without RPM's header (it frames a cpio; it does not change how the cpio is written).
std::vector<int> FilterChain(struct archive* a)
{
    // A tar.gz read from a file reports gzip and the pass-through, which leaves one entry; a plain
    // tar leaves none. An RPM with a gzip-compressed cpio also leaves just gzip.
    std::vector<int> chain;
    const int n = archive_filter_count(a);
    for (int i = 0; i < n; ++i) {
        const int code = archive_filter_code(a, i);
        if (code != ARCHIVE_FILTER_NONE && code != ARCHIVE_FILTER_RPM)
            chain.push_back(code);
    }
    return chain;
}

// The one compression of the stream when it has exactly one filter (ARCHIVE_FILTER_NONE when it
// has none); -1 when there are more, or when the one is something else than a compression our
// writers make (uuencode, say). Only such streams can be written back in the form they came.
int SoleFilter(struct archive* a)
{
    const std::vector<int> chain = FilterChain(a);
    if (chain.empty())
        return ARCHIVE_FILTER_NONE;
    // A single filter's code is passed on whichever it is; the switches in FormatFromReader send
    // those without an id of their own to their default branch. Gzip inside gzip has two entries
    // and gives -1, which matches no filter code and ends up there as well.
    return chain.size() == 1 ? chain.front() : -1;
}

} // namespace

const FormatTraits& TraitsOf(FormatId id)
{
    // Built once, on the first call, and never changed, so the returned references stay valid
    // until the program ends. A new FormatId without a row in BuildTable would silently get the
    // traits of Unknown.
    static const std::vector<FormatTraits> table = BuildTable();
    for (const auto& t : table)
        if (t.id == id)
            return t;
    return table.front();
}

FormatId FormatFromFileName(const QString& fileName)
{
    // Lower case on this side only, so the suffixes in the table must be written in lower case.
    const QString n = fileName.toLower();
    struct Suffix {
        const char* text;
        FormatId id;
    };
    // Longer suffixes first, so "a.tar.gz" is tar.gz and not gz.
    static const std::array<Suffix, 16> suffixes{{
        {".tar.gz", FormatId::TarGz},   {".tgz", FormatId::TarGz},     {".tar.bz2", FormatId::TarBz2},
        {".tbz2", FormatId::TarBz2},    {".tbz", FormatId::TarBz2},    {".tar.xz", FormatId::TarXz},
        {".txz", FormatId::TarXz},      {".tar", FormatId::Tar},       {".zip", FormatId::Zip},
        {".jar", FormatId::Zip},        {".apk", FormatId::Zip},       {".7z", FormatId::SevenZip},
        {".gz", FormatId::Gzip},        {".bz2", FormatId::Bzip2},     {".xz", FormatId::Xz},
        {".zipx", FormatId::Zip},
    }};
    // The first match wins. The name must be longer than the suffix: "a.zip" (5 characters against
    // 4) is Zip, while a bare ".zip" is Unknown. The listed suffixes lead only to formats the
    // table marks as updatable, so "a.rar" is Unknown here although such archives can be read.
    for (const auto& s : suffixes)
        if (n.endsWith(QLatin1String(s.text)) && n.size() > static_cast<qsizetype>(qstrlen(s.text)))
            return s.id;
    return FormatId::Unknown;
}

FormatId FormatFromReader(struct archive* a)
{
    // The mask removes the variant from the code: ustar, pax and GNU tar all become
    // ARCHIVE_FORMAT_TAR and share one branch.
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    const int filter = SoleFilter(a);
    switch (format) {
    // For containers that compress their entries themselves the outer filter is not looked at.
    case ARCHIVE_FORMAT_ZIP: return FormatId::Zip;
    case ARCHIVE_FORMAT_7ZIP: return FormatId::SevenZip;
    case ARCHIVE_FORMAT_TAR:
        switch (filter) {
        case ARCHIVE_FILTER_NONE: return FormatId::Tar;
        case ARCHIVE_FILTER_GZIP: return FormatId::TarGz;
        case ARCHIVE_FILTER_BZIP2: return FormatId::TarBz2;
        case ARCHIVE_FILTER_XZ: return FormatId::TarXz;
        // A tar under another filter, such as zstd, or under several at once can be read but not
        // written back in the same form, so it gets a read-only id.
        default: return FormatId::OtherReadOnly;
        }
    // Raw means that no container was recognised in the data, so the filter alone decides.
    case ARCHIVE_FORMAT_RAW:
        switch (filter) {
        case ARCHIVE_FILTER_NONE: return FormatId::Unknown; // plain data is not an archive
        case ARCHIVE_FILTER_GZIP: return FormatId::Gzip;
        case ARCHIVE_FILTER_BZIP2: return FormatId::Bzip2;
        case ARCHIVE_FILTER_XZ: return FormatId::Xz;
        default: return FormatId::OtherCompressedFile;
        }
    case ARCHIVE_FORMAT_RAR: return FormatId::Rar;
    case ARCHIVE_FORMAT_RAR_V5: return FormatId::Rar5;
    case ARCHIVE_FORMAT_CAB: return FormatId::Cab;
    case ARCHIVE_FORMAT_ISO9660: return FormatId::Iso;
    case ARCHIVE_FORMAT_LHA: return FormatId::Lha;
    // An RPM reaches this point as a cpio; only the filter that took off its header tells the two
    // apart.
    case ARCHIVE_FORMAT_CPIO: return HasFilter(a, ARCHIVE_FILTER_RPM) ? FormatId::Rpm : FormatId::Cpio;
    case ARCHIVE_FORMAT_AR: return FormatId::Ar;
    case ARCHIVE_FORMAT_XAR: return FormatId::Xar;
    case ARCHIVE_FORMAT_WARC: return FormatId::Warc;
    // No content came out of the filters. A gzip file made from an empty file is still a Gzip
    // archive with one file in it, whereas an empty file without a filter is no archive at all.
    case ARCHIVE_FORMAT_EMPTY:
        switch (filter) {
        case ARCHIVE_FILTER_NONE: return FormatId::Unknown;
        case ARCHIVE_FILTER_GZIP: return FormatId::Gzip;
        case ARCHIVE_FILTER_BZIP2: return FormatId::Bzip2;
        case ARCHIVE_FILTER_XZ: return FormatId::Xz;
        default: return FormatId::OtherCompressedFile;
        }
    default: return FormatId::OtherReadOnly;
    }
}

} // namespace vestrel::detail
