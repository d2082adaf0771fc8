/*
 * Reads metadata and thumbnails from media files through Qt's image reader, TagLib and
 * libavformat. The property readers start from an empty object and fill in what they find, so an
 * unreadable file yields defaults and no error. ExifDateTaken works on a byte buffer: it accepts a
 * bare TIFF block or walks JPEG segments to one, and DateInTiff then looks up tags through Ifd.
 * Offsets in that block come from the file itself, so they are checked against the block's size
 * before they are followed.
 */
#include "platform/storage/detail/MediaProperties.h"

#include "platform/graphics/imaging/detail/PixelOps.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform::storage::detail {

namespace {

// Pictures with more pixels than this are not decoded for a thumbnail (the reader's own limit
// guards the allocation as well).
constexpr int ReaderAllocationLimitMiB = 256;
// Bounds the search for a date: a TIFF file whose directory lies beyond these leading bytes
// reports no date.
constexpr qint64 ExifHeadBytes = 256 * 1024;

QString FromTag(const TagLib::String& s)
{
    return QString::fromStdString(s.to8Bit(true)).trimmed();
}

// The bytes 01 02 read as 258 when `big` is set and as 513 otherwise. The caller must make sure
// that both bytes lie in the buffer.
uint16_t Get16(const uchar* p, bool big)
{
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t Get32(const uchar* p, bool big)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
    // overflow into the sign.
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Looks through one IFD of a TIFF block for ASCII `tag` (or the offset of the EXIF IFD).
struct Ifd {
    // Start of the TIFF header, from which offsets in the block are counted. The memory is
    // borrowed and must outlive the Ifd.
    const uchar* tiff;
    uint32_t size;
    bool big;

    // The value of `tag` in the IFD at `offset`: for ASCII the text, else the number as text.
    bool Find(uint32_t offset, uint16_t tag, QByteArray& text, uint32_t& number) const
    {
        // The first 8 bytes are the header, so no directory can start there; this also refuses an
        // offset left at 0. The sums are 64-bit so that a huge offset cannot wrap past the check.
        if (offset < 8 || uint64_t(offset) + 2 > size)
            return false;
        const uint16_t count = Get16(tiff + offset, big);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries take 12 bytes after the 2-byte count: tag 2, type 2, count 4, value 4. In a
            // directory at offset 8, entry 2 starts at 8 + 2 + 24 = 34.
            const uint64_t at = uint64_t(offset) + 2 + uint64_t(i) * 12;
            if (at + 12 > size)
                return false;
            const uchar* e = tiff + at;
            if (Get16(e, big) != tag)
                continue;
            const uint16_t type = Get16(e + 2, big);
            const uint32_t n = Get32(e + 4, big);
            if (type == 2) { // ASCII
                // Text of up to 4 bytes sits in the value field itself; longer text, such as a
                // 20-byte date, is stored elsewhere and the field holds its offset.
                const uint32_t where = n <= 4 ? uint32_t(at + 8) : Get32(e + 8, big);
                if (uint64_t(where) + n > size)
                    return false;
                text = QByteArray(reinterpret_cast<const char*>(tiff + where), int(n));
                text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
                return true;
            }
            // A 16-bit value fills only the first half of the field; read as 32 bits in big-endian
            // order, 1 would come out as 65536.
            number = type == 3 ? Get16(e + 8, big) : Get32(e + 8, big);
            return true;
        }
        return false;
    }
};

QDateTime ParseExifDate(const QByteArray& text)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(text.trimmed()), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return date.isValid() ? date : QDateTime();
}

QDateTime DateInTiff(const uchar* tiff, uint32_t size)
{
    if (size < 8)
        return {};
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return {};
    Ifd ifd{tiff, size, big};
    const uint32_t first = Get32(tiff + 4, big);
    QByteArray text;
    uint32_t exifOffset = 0;
    // The first lookup gives the offset of the EXIF IFD, the second the date inside it. The offset
    // is passed by value, so reusing the variable as output does no harm. A missing or unparsable
    // date falls through to the one in the first directory.
    if (ifd.Find(first, 0x8769, text, exifOffset) && ifd.Find(exifOffset, 0x9003, text, exifOffset))
        if (auto d = ParseExifDate(text); d.isValid())
            return d;
    uint32_t unused = 0;
    if (ifd.Find(first, 0x0132, text, unused))
        return ParseExifDate(text);
    return {};
}

} // namespace

QDateTime ExifDateTaken(const QByteArray& head)
{
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const qsizetype n = head.size();
    if (n >= 8 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0))
        return DateInTiff(p, uint32_t(n));
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return {};
    // JPEG: walk the segments before the image data for APP1 "Exif".
    qsizetype at = 2;
    while (at + 4 <= n && p[at] == 0xFF) {
        const uchar marker = p[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 2 + 2 + 16 = 20. A length under 2 is malformed and ends the walk.
        const qsizetype length = qsizetype(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > n)
            break;
        // The 8 bytes are the length field and the six-byte "Exif" header. The TIFF block follows
        // at `at` + 10, so a length of 100 leaves 92 bytes for it.
        if (marker == 0xE1 && length >= 8 && std::memcmp(p + at + 4, "Exif\0\0", 6) == 0)
            return DateInTiff(p + at + 10, uint32_t(length - 8));
        at += 2 + length;
    }
    return {};
}

ImageProperties ReadImageProperties(const QString& path)
{
    ImageProperties props;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return props;
    const QByteArray head = file.read(ExifHeadBytes);
    // The reader shares this file object and must start at its first byte.
    file.seek(0);
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return props;
    const auto orientation = reader.transformation();
    // The size above is that of the stored pixels. A quarter turn swaps the sides: 4000 x 3000 is
    // reported as 3000 x 4000.
    const bool quarter = orientation.testFlag(QImageIOHandler::TransformationRotate90);
    props.Width(uint32_t(quarter ? size.height() : size.width()));
    props.Height(uint32_t(quarter ? size.width() : size.height()));
    props.Orientation(PhotoOrientation(graphics::imaging::detail::ExifOrientation(orientation)));
    props.DateTaken(ExifDateTaken(head));
    props.Title(reader.text(QStringLiteral("Title")));
    return props;
}

MusicProperties ReadMusicProperties(const QString& path)
{
    MusicProperties props;
    const QByteArray native = QFile::encodeName(path);
    TagLib::FileRef ref(native.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return props;
    if (TagLib::Tag* tag = ref.tag()) {
        props.Title(FromTag(tag->title()));
        props.Artist(FromTag(tag->artist()));
        props.Album(FromTag(tag->album()));
        props.TrackNumber(tag->track());
        props.Year(tag->year());
        const TagLib::PropertyMap map = ref.file()->properties();
        // Files spell this key in two ways; the first spelling that has a value wins.
        for (const char* key : {"ALBUMARTIST", "ALBUM ARTIST"}) {
            auto it = map.find(key);
            if (it != map.end() && !it->second.isEmpty()) {
                props.AlbumArtist(FromTag(it->second.front()));
                break;
            }
        }
        QStringList genres;
        if (auto it = map.find("GENRE"); it != map.end())
            for (const auto& g : it->second)
                if (const QString text = FromTag(g); !text.isEmpty())
                    genres << text;
        props.Genre(genres);
    }
    if (const TagLib::AudioProperties* audio = ref.audioProperties()) {
        props.Duration(std::chrono::duration_cast<TimeSpan>(std::chrono::milliseconds(std::max(0, audio->lengthInMilliseconds()))));
        // TagLib gives kilobits per second, so 320 becomes 320000. Negative values are raised to 0
        // before the unsigned conversion.
        props.Bitrate(uint32_t(std::max(0, audio->bitrate())) * 1000);
    }
    return props;
}

VideoProperties ReadVideoProperties(const QString& path)
{
    VideoProperties props;
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, native.constData(), nullptr, nullptr) < 0)
        return props;
    // Declared only after a successful open, since avformat_open_input frees the context itself on
    // failure. From here on each return closes the input.
    struct Closer {
        AVFormatContext** context;
        ~Closer() { avformat_close_input(context); }
    } closer{&context};
    if (avformat_find_stream_info(context, nullptr) < 0)
        return props;
    // The container's duration is in microseconds, and can be unset even after the streams were
    // probed.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        props.Duration(std::chrono::duration_cast<TimeSpan>(std::chrono::microseconds(context->duration)));
    if (context->bit_rate > 0)
        props.Bitrate(uint32_t(std::min<int64_t>(context->bit_rate, UINT32_MAX)));
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVCodecParameters* codec = context->streams[video]->codecpar;
        props.Width(uint32_t(std::max(0, codec->width)));
        props.Height(uint32_t(std::max(0, codec->height)));
    }
    if (const AVDictionaryEntry* title = av_dict_get(context->metadata, "title", nullptr, 0))
        props.Title(QString::fromUtf8(title->value).trimmed());
    return props;
}

QImage PictureThumbnail(const QString& path, int edge)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(ReaderAllocationLimitMiB);
    if (!reader.canRead() || reader.format().startsWith("svg"))
        return {};
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const auto t = reader.transformation();
        // The scale comes from the upright picture, but the reader scales before it rotates, so
        // the size set below uses the stored sides. For 4000 x 3000 with a quarter turn and an
        // edge of 256, the scale is 0.064: it reads 256 x 192 and shows 192 x 256.
        const QSize shown = t.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
        const double scale = std::min(1.0, double(edge) / std::max(shown.width(), shown.height()));
        if (scale < 1.0)
            reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                       std::max(1, int(std::lround(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches pictures whose size was not known before decoding, so that the edge limit holds for
    // them too.
    if (std::max(image.width(), image.height()) > edge)
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace platform::storage::detail
