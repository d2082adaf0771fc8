#pragma once
// GIF pictures written with giflib for the animation tests: frames of palette indices at their
// places, with or without a control block (delay, transparent index), and hostile ones that
// declare more than they hold.
#include <QByteArray>
#include <QList>
#include <QRgb>
#include <cstdint>
#include <gif_lib.h>
#include <optional>
#include <vector>

namespace viewertests {

struct GifFrameSpec {
    int left = 0, top = 0, width = 1, height = 1;
    // width x height palette indices, rows top to bottom; empty: all index 1
    std::vector<uint8_t> indices;
    std::optional<int> delay; // none: no control block
    int transparentIndex = -1;
};

// Palette: 0 transparent stand-in (black), 1 red, 2 green, 3 blue.
inline QRgb GifColour(int index)
{
    static const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    return colours[index & 3];
}

// `truncateAfter`: bytes of the file kept (0 keeps all); `declaredOnly`: frames whose rows are
// not written (a descriptor and nothing else).
inline QByteArray WriteGifFrames(int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames, bool declaredOnly = false)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
        static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
    }, &error);
    if (!gif)
        return {};
    GifColorType colours[4];
    for (int i = 0; i < 4; ++i)
        colours[i] = {GifByteType(qRed(GifColour(i))), GifByteType(qGreen(GifColour(i))), GifByteType(qBlue(GifColour(i)))};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 2, 0, map);
    for (const auto& f : frames) {
        if (f.delay) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.DelayTime = *f.delay;
            gcb.TransparentColor = f.transparentIndex;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        if (declaredOnly)
            break;
        std::vector<GifPixelType> row(size_t(f.width));
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x)
                row[size_t(x)] = f.indices.empty() ? 1 : f.indices[size_t(y * f.width + x)];
            EGifPutLine(gif, row.data(), f.width);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

// A frame of one colour.
inline GifFrameSpec Solid(int left, int top, int width, int height, uint8_t index, std::optional<int> delay, int transparent = -1)
{
    GifFrameSpec f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indices.assign(size_t(width * height), index);
    f.delay = delay;
    f.transparentIndex = transparent;
    return f;
}

} // namespace viewertests
