#pragma once
// Reading a few bytes at a position of a stream, for the checks that look at headers before
// libarchive does.
#include "platform/storage/IRandomAccessStream.h"

#include <QByteArray>
#include <algorithm>

namespace vestrel::detail {

// Up to `size` bytes at `pos` (fewer at the end of the stream, none past it). Moves the position.
inline QByteArray ReadAt(platform::storage::IRandomAccessStream& s, uint64_t pos, uint64_t size)
{
    const uint64_t total = s.Size();
    if (pos >= total || size == 0)
        return {};
    size = std::min(size, total - pos);
    QByteArray b(static_cast<qsizetype>(size), Qt::Uninitialized);
    s.Seek(pos);
    qsizetype got = 0;
    while (got < b.size()) {
        const size_t n = s.Read(b.data() + got, static_cast<size_t>(b.size() - got));
        if (n == 0)
            break;
        got += static_cast<qsizetype>(n);
    }
    b.truncate(got);
    return b;
}

} // namespace vestrel::detail
