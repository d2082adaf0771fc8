/*
 * Reads and writes GIF data held in memory, with giflib calling back into ReadBytes and
 * WriteBytes. ReadGif walks the records in file order, joins each graphics control block to the
 * image after it and gathers the frames as palette indices; FrameImage turns one such frame into
 * pixels. WriteGif goes the other way: it reduces a picture to a palette, sets one entry aside for
 * transparency if needed and writes a single image. Failures of giflib leave here as
 * PlatformError.
 */
#include "platform/graphics/imaging/detail/GifCodec.h"

#include "platform/foundation/Error.h"
#include "platform/graphics/imaging/BitmapTypes.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace platform::graphics::imaging::detail {

namespace {

// The read position over the caller's bytes, which are not copied and must stay alive while giflib
// reads.
struct Source {
    const QByteArray* bytes;
    qsizetype position = 0;
};

// Near the end of the data it returns fewer bytes than asked, which giflib takes as a read error.
// The position cannot pass the end, so `left` is never negative.
int ReadBytes(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const qsizetype left = source->bytes->size() - source->position;
    const int n = static_cast<int>(std::min<qsizetype>(std::max(length, 0), left));
    std::memcpy(buffer, source->bytes->constData() + source->position, static_cast<size_t>(n));
    source->position += n;
    return n;
}

int WriteBytes(GifFileType* gif, const GifByteType* buffer, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(buffer), length);
    return length;
}

[[noreturn]] void Damaged(const QString& detail)
{
    throw PlatformError(hresult::ImageBadData, QStringLiteral("The GIF picture is damaged: %1").arg(detail));
}

QString GifError(int code)
{
    const char* text = GifErrorString(code);
    return text ? QString::fromLatin1(text) : QStringLiteral("error %1").arg(code);
}

// Closes the reader on every way out of ReadGif, including the exceptions thrown halfway through.
struct Closer {
    GifFileType* gif;
    ~Closer()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// The result has at least 256 entries, so FrameImage can look up any byte index without a range
// check.
QList<QRgb> PaletteOf(const ColorMapObject* map)
{
    QList<QRgb> palette;
    if (map) {
        palette.reserve(map->ColorCount);
        for (int i = 0; i < map->ColorCount; ++i)
            palette.push_back(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    }
    // Indices beyond the palette (or a picture without any) read as black, as decoders commonly do.
    while (palette.size() < 256)
        palette.push_back(qRgb(0, 0, 0));
    return palette;
}

// Reads the rows of the current image into `frame.indices`; false when the data ends early.
bool ReadRows(GifFileType* gif, GifFrame& frame, bool interlaced)
{
    const int w = frame.width;
    const int h = frame.height;
    auto row = [&](int y) { return DGifGetLine(gif, frame.indices.data() + size_t(y) * size_t(w), w) != GIF_ERROR; };
    if (interlaced) {
        // Interlaced rows arrive in four passes, and each is stored at its final place. For a
        // height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int start[] = {0, 4, 2, 1};
        static constexpr int step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < h; y += step[pass])
                if (!row(y))
                    return false;
        return true;
    }
    for (int y = 0; y < h; ++y)
        if (!row(y))
            return false;
    return true;
}

} // namespace

GifPicture ReadGif(const QByteArray& bytes, uint64_t pixelBudget)
{
    Source source{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadBytes, &error);
    if (!gif)
        Damaged(GifError(error));
    Closer closer{gif};

    GifPicture picture;
    picture.screenWidth = gif->SWidth;
    picture.screenHeight = gif->SHeight;
    // A running total over the frames, so many small frames use up the budget just as one large
    // frame does.
    uint64_t pixels = 0;
    GraphicsControlBlock control{};
    bool hasControl = false;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Set when reading stops early. Frames already gathered are still returned; the flag only
    // picks the message when there are none.
    bool cutShort = false;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            cutShort = true;
            break;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                cutShort = true;
                break;
            }
            const GifImageDesc& desc = gif->Image;
            if (desc.Width <= 0 || desc.Height <= 0) {
                cutShort = true;
                break;
            }
            pixels += uint64_t(desc.Width) * uint64_t(desc.Height);
            // Tested before the index buffer is allocated, so a huge size in a descriptor costs no
            // memory. The frame number in the message counts from 1.
            if (pixels > pixelBudget)
                throw PlatformError(hresult::ImageTooLarge,
                                    QStringLiteral("The GIF picture is too large to decode (%1 x %2 in frame %3)")
                                        .arg(desc.Width)
                                        .arg(desc.Height)
                                        .arg(picture.frames.size() + 1));
            GifFrame frame;
            frame.left = desc.Left;
            frame.top = desc.Top;
            frame.width = desc.Width;
            frame.height = desc.Height;
            // A frame's own palette takes precedence over the one shared by the whole picture.
            frame.palette = PaletteOf(desc.ColorMap ? desc.ColorMap : gif->SColorMap);
            // A control block applies only to the next image, so it is used up here. Without the
            // reset, a later frame lacking a block would inherit this delay and transparent index.
            if (hasControl) {
                frame.delay = control.DelayTime;
                frame.transparentIndex = control.TransparentColor;
                frame.disposal = control.DisposalMode;
                hasControl = false;
            }
            frame.indices.assign(size_t(desc.Width) * size_t(desc.Height), 0);
            if (!ReadRows(gif, frame, desc.Interlace)) {
                cutShort = true;
                break;
            }
            // Reached only when all rows were read, so a half-read frame never enters the list.
            picture.frames.push_back(std::move(frame));
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                cutShort = true;
                break;
            }
            // The first byte of a giflib block is its length and the data follows it, hence `block
            // + 1`.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                hasControl = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK;
            }
            // The remaining sub-blocks have to be read to the end before the next record type can
            // be asked for. giflib sets `block` to null after the last one.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    cutShort = true;
                    block = nullptr;
                }
            }
            if (cutShort)
                break;
        }
    } while (type != TERMINATE_RECORD_TYPE);

    if (picture.frames.empty())
        Damaged(cutShort ? QStringLiteral("no complete frame") : QStringLiteral("it holds no frame"));
    return picture;
}

QImage FrameImage(const GifFrame& frame)
{
    QImage image(frame.width, frame.height, QImage::Format_ARGB32);
    if (image.isNull())
        throw PlatformError(hresult::ImageTooLarge, QStringLiteral("Not enough memory for a %1 x %2 frame").arg(frame.width).arg(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* in = frame.indices.data() + size_t(y) * size_t(frame.width);
        // A transparentIndex of -1 never equals a byte index, so such a frame comes out fully
        // opaque.
        for (int x = 0; x < frame.width; ++x)
            out[x] = in[x] == frame.transparentIndex ? qRgba(0, 0, 0, 0) : frame.palette[in[x]];
    }
    return image;
}

// Works in two passes over the pixels: the colours are reduced with alpha left out, then the
// original alpha decides which pixels get the transparent index.
QByteArray WriteGif(const QImage& source)
{
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    bool anyTransparent = false;
    QImage opaque(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            anyTransparent |= qAlpha(in[x]) < 128;
            // Alpha is forced to 255 so that the palette is built from colour alone.
            out[x] = in[x] | 0xff000000u;
        }
    }
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QList<QRgb> table = indexed.colorTable();
    // A palette index is one byte, so a full table has no room for the transparent entry. It gives
    // up its last colour, and the picture is mapped again onto the 255 that remain, leaving index
    // 255 free.
    if (anyTransparent && table.size() >= 256) {
        table.resize(255);
        indexed = opaque.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
        table = indexed.colorTable();
    }
    int transparent = -1;
    if (anyTransparent) {
        transparent = int(table.size());
        table.push_back(qRgba(0, 0, 0, 0));
    }
    // GIF palettes have a power-of-two length. Five colours and a transparent entry make 6, which
    // gives 3 bits and 8 entries; the unused ones stay black.
    int bits = 1;
    while ((1 << bits) < table.size())
        ++bits;
    const int count = 1 << bits;
    std::vector<GifColorType> colours(size_t(count), GifColorType{0, 0, 0});
    for (int i = 0; i < table.size(); ++i)
        colours[size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};

    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteBytes, &error);
    if (!gif)
        throw PlatformError(hresult::ImageBadData, QStringLiteral("The GIF writer could not start: %1").arg(GifError(error)));
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    bool ok = map != nullptr;
    // Selects the GIF89 header, which the control extension belongs to. It has to come before the
    // screen descriptor, as the header is written with it.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) != GIF_ERROR;
    if (ok && transparent >= 0) {
        // Written before the image descriptor, because a control block governs the image that
        // follows it.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(size_t(std::max(indexed.width(), 1)));
    for (int y = 0; ok && y < indexed.height(); ++y) {
        const uchar* in = indexed.constScanLine(y);
        const auto* alpha = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < indexed.width(); ++x)
            line[size_t(x)] = (transparent >= 0 && qAlpha(alpha[x]) < 128) ? GifPixelType(transparent) : in[x];
        ok = EGifPutLine(gif, line.data(), indexed.width()) != GIF_ERROR;
    }
    // Read before closing, since EGifCloseFile frees `gif`. The close runs even after a failed
    // step, and on success it adds the trailer that completes `out`.
    const int code = gif->Error;
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        ok = false;
    // giflib works on its own copy of the map, so this one has to be freed here.
    if (map)
        GifFreeMapObject(map);
    if (!ok)
        throw PlatformError(hresult::ImageBadData, QStringLiteral("The GIF picture could not be written: %1").arg(GifError(code ? code : error)));
    return out;
}

} // namespace platform::graphics::imaging::detail
