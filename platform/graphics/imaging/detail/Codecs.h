#pragma once
// The codecs the decoder and the encoder name: short ids with their readable names, MIME types
// and file extensions.
#include "platform/graphics/imaging/BitmapTypes.h"

namespace platform::graphics::imaging::detail {

enum class CodecRole { Decoder, Encoder };

// Whether `id` is one of the named codecs ("bmp", "jpeg", "png", "gif", "tiff", "webp", "ico").
bool IsNamedCodec(const QString& id);
// The codec's information; an id outside the table gets one made from the id itself.
BitmapCodecInformation CodecInformation(const QString& id, CodecRole role);
// The named codecs in table order.
QStringList NamedCodecs();

} // namespace platform::graphics::imaging::detail
