#pragma once
// GIF pictures through giflib: every frame as it is stored (its own rectangle on the logical
// screen, palette indices, transparent index and delay), not composed, as the animation code
// composes frames itself; and a single-frame writer for the encoder.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <cstdint>
#include <vector>

namespace platform::graphics::imaging::detail {

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices; // width x height, rows top to bottom (interlacing undone)
    QList<QRgb> palette;
    int transparentIndex = -1;
    int delay = -1; // hundredths of a second; -1: the frame has no control block
    int disposal = 0;
};

struct GifPicture {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<GifFrame> frames;
};

// Reads every frame. Fails with BadImage for data that is not a GIF or has no complete frame (a
// damaged later frame ends the list there) and with TooLarge when the frames together hold more
// than `pixelBudget` pixels.
GifPicture ReadGif(const QByteArray& bytes, uint64_t pixelBudget);

// The frame's own pixels as ARGB32 (straight alpha; the transparent index is alpha 0).
QImage FrameImage(const GifFrame& frame);

// One frame covering the whole picture, at most 256 colours; pixels with alpha below 128 become
// the transparent colour.
QByteArray WriteGif(const QImage& image);

} // namespace platform::graphics::imaging::detail
