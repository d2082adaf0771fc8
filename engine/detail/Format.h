#pragma once
// The formats the engine tells apart, and what each one supports. The table in Format.cpp is the
// one place that decides a format's description, defaults and whether it can be updated.
#include "engine/CompressionOptions.h"

#include <QString>

struct archive;

namespace vestrel::detail {

enum class FormatId {
    Unknown,
    Zip,
    SevenZip,
    Tar,
    TarGz,
    TarBz2,
    TarXz,
    Gzip,  // one gzip-compressed file
    Bzip2, // one bzip2-compressed file
    Xz,    // one xz-compressed file
    Rar,
    Rar5,
    Cab,
    Iso,
    Lha,
    Cpio,
    Ar,
    Xar,
    Rpm,
    Warc,
    OtherCompressedFile, // one file compressed by another filter (lzma, zstd, lz4, lzip, compress)
    OtherReadOnly,       // any other container libarchive reads (tar.zst, tar.lz4 ...)
};

struct FormatTraits {
    FormatId id = FormatId::Unknown;
    QString name;
    bool updateEnabled = false;   // create, add, delete, rename, move are offered
    bool singleFile = false;      // holds one file (a compressed single stream)
    bool hasItemPath = true;      // entries carry their own paths
    bool supportsPassword = false; // entries may be decrypted with a password (zip)
    CompressorDescription description;
    CompressionOptions defaults;
};

const FormatTraits& TraitsOf(FormatId id);

// The format of a new archive named `fileName` ("a.tar.gz" → TarGz); Unknown when none fits.
FormatId FormatFromFileName(const QString& fileName);

// The format of an archive libarchive has just read the first header of (by its format and
// filter codes).
FormatId FormatFromReader(struct archive* a);

} // namespace vestrel::detail
