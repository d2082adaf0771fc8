#include "archive_ops/ResourceTexts.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace archive_ops {

namespace {

QMutex g_sourceMutex;

ResourceTexts::StringSource& Source()
{
    static ResourceTexts::StringSource source;
    return source;
}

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

void ResourceTexts::SetStringSource(StringSource source)
{
    QMutexLocker lock(&g_sourceMutex);
    Source() = std::move(source);
}

QString ResourceTexts::GetString(const QString& key) const
{
    StringSource source;
    {
        QMutexLocker lock(&g_sourceMutex);
        source = Source();
    }
    if (source) {
        try {
            QString text = source(key);
            if (!text.isEmpty())
                return text;
        } catch (...) {
            // A loader that fails is treated as one that does not know the key.
        }
    }
    return BuiltIn().value(key);
}

} // namespace archive_ops
