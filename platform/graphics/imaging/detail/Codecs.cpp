/*
 * Looks codecs up by their short id in one constant table and builds the public information
 * objects from it. CodecInformation also answers for ids outside the table, so a caller that needs
 * a listed codec has to ask IsNamedCodec first.
 */
#include "platform/graphics/imaging/detail/Codecs.h"

namespace platform::graphics::imaging::detail {

namespace {

struct Codec {
    const char* id;
    const char* label;
    const char* mime;
    // Separated by single spaces, because CodecInformation splits on them.
    const char* extensions;
};
constexpr Codec Table[] = {
    {"bmp", "BMP", "image/bmp", ".bmp .dib"},
    {"jpeg", "JPEG", "image/jpeg", ".jpeg .jpg .jpe .jfif"},
    {"png", "PNG", "image/png", ".png"},
    {"gif", "GIF", "image/gif", ".gif"},
    {"tiff", "TIFF", "image/tiff", ".tiff .tif"},
    {"webp", "WebP", "image/webp", ".webp"},
    {"ico", "ICO", "image/x-icon", ".ico"},
};

QString RoleName(CodecRole role)
{
    return role == CodecRole::Decoder ? QStringLiteral(" Decoder") : QStringLiteral(" Encoder");
}

} // namespace

bool IsNamedCodec(const QString& id)
{
    // The comparison is case-sensitive: "png" is found, "PNG" is not.
    for (const Codec& c : Table)
        if (id == QLatin1String(c.id))
            return true;
    return false;
}

BitmapCodecInformation CodecInformation(const QString& id, CodecRole role)
{
    for (const Codec& c : Table)
        if (id == QLatin1String(c.id))
            return {id, QString::fromLatin1(c.label) + RoleName(role), {QString::fromLatin1(c.mime)},
                    QString::fromLatin1(c.extensions).split(u' ')};
    // An unlisted id such as "abc" becomes "ABC Encoder", "image/abc" and ".abc".
    return {id, id.toUpper() + RoleName(role), {QStringLiteral("image/") + id}, {QLatin1Char('.') + id}};
}

QStringList NamedCodecs()
{
    QStringList ids;
    for (const Codec& c : Table)
        ids << QString::fromLatin1(c.id);
    return ids;
}

} // namespace platform::graphics::imaging::detail
