/*
 * Looks a text up in two stages: the platform's string map first, then a built-in English table.
 * The constructor tries once to get the loader, and GetString works with or without it. Neither a
 * failed loader nor a failing lookup reaches the caller as an exception; both lead to the table.
 */
#include "archive_ops/ResourceTexts.h"

#include <QHash>

namespace archive_ops {

namespace {

// The table is filled on the first call, which C++ makes thread-safe for a local static, and is
// const afterwards, so threads can share the reference. Keys match exactly, including case.
const QHash<QString, QString>& BuiltIn()
{
    static const QHash<QString, QString> texts{
        // Compression methods, levels and encryption methods.
        {QStringLiteral("DeflateCompressionMethod"), QStringLiteral("Deflate")},
        {QStringLiteral("Deflate64CompressionMethod"), QStringLiteral("Deflate64")},
        {QStringLiteral("BZip2CompressionMethod"), QStringLiteral("BZip2")},
        {QStringLiteral("LZMACompressionMethod"), QStringLiteral("LZMA")},
        {QStringLiteral("LZMA2CompressionMethod"), QStringLiteral("LZMA2")},
        {QStringLiteral("PPMdCompressionMethod"), QStringLiteral("PPMd")},
        {QStringLiteral("StoreCompressionLevel"), QStringLiteral("Store")},
        {QStringLiteral("FastestCompressionLevel"), QStringLiteral("Fastest")},
        {QStringLiteral("FastCompressionLevel"), QStringLiteral("Fast")},
        {QStringLiteral("NormalCompressionLevel"), QStringLiteral("Normal")},
        {QStringLiteral("MaximumCompressionLevel"), QStringLiteral("Maximum")},
        {QStringLiteral("UltraCompressionLevel"), QStringLiteral("Ultra")},
        {QStringLiteral("ZipCryptoEncryptionMethod"), QStringLiteral("ZipCrypto")},
        {QStringLiteral("AES256EncryptionMethod"), QStringLiteral("AES-256")},
        // Labels of the compression options panel.
        {QStringLiteral("CompressionOptionsTitle"), QStringLiteral("Compression options")},
        {QStringLiteral("CompressionLevelLabel"), QStringLiteral("Compression level")},
        {QStringLiteral("CompressionMethodLabel"), QStringLiteral("Compression method")},
        {QStringLiteral("EncryptionLabel"), QStringLiteral("Encrypt added files")},
        {QStringLiteral("EncryptionMethodLabel"), QStringLiteral("Encryption method")},
        {QStringLiteral("NamesEncryptionLabel"), QStringLiteral("Encrypt file names")},
        {QStringLiteral("SolidArchiveLabel"), QStringLiteral("Solid archive")},
        {QStringLiteral("EncryptionLockedHint"),
         QStringLiteral("The names in this archive are encrypted; encryption cannot be changed.")},
        {QStringLiteral("ToggleOn"), QStringLiteral("On")},
        {QStringLiteral("ToggleOff"), QStringLiteral("Off")},
    };
    return texts;
}

} // namespace

ResourceTexts::ResourceTexts()
{
    try {
        // If this throws, _loader stays null and this object uses the table from then on; the
        // loader is not requested again.
        _loader = platform::resources::ResourceLoader::GetForViewIndependentUse(MapName());
    } catch (...) {
        // Without a loader the built-in texts are used.
    }
}

QString ResourceTexts::GetString(const QString& key) const
{
    if (_loader) {
        try {
            QString text = _loader->GetString(key);
            // An empty text counts as not found: if the map gives "" for "ToggleOn", the result is
            // "On" from the table.
            if (!text.isEmpty())
                return text;
        } catch (...) {
            // A failing lookup is treated as a key the map does not hold.
        }
    }
    // QHash::value returns a default-constructed QString for an unknown key, so the caller gets an
    // empty text.
    return BuiltIn().value(key);
}

} // namespace archive_ops
