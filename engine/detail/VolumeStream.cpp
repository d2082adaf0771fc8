/*
 * Joins the volumes of a split archive into one read-only stream, and works out how the other
 * volumes are named. ReadRarHeader looks at a file's first bytes, DetectVolumeNaming combines what
 * it found with the file name, and VolumeName turns the resulting scheme and an index into a name.
 * The stream maps its single position to a part and an offset through the start offsets gathered
 * at construction, so the parts must be given in volume order.
 */
#include "engine/detail/VolumeStream.h"

#include "platform/foundation/Error.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace vestrel::detail {

using platform::storage::IRandomAccessStreamPtr;

// Part sizes are measured once, here. Parts of 100 and 50 bytes give starts 0 and 100 and a total
// of 150.
VolumeStream::VolumeStream(std::vector<IRandomAccessStreamPtr> parts) : _parts(std::move(parts))
{
    for (const auto& p : _parts) {
        _starts.push_back(_total);
        _total += p->Size();
    }
}

void VolumeStream::Size(uint64_t)
{
    throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The volumes of an archive are read-only."));
}

// Any position is accepted, even past the end; Read then returns 0.
void VolumeStream::Seek(uint64_t position)
{
    _position = position;
}

size_t VolumeStream::Read(void* buffer, size_t count)
{
    // Past this check there is at least one part and the first starts at 0, so the search below
    // cannot return begin() and the subtraction of 1 cannot wrap.
    if (_position >= _total || count == 0)
        return 0;
    // The part holding the position: the last one starting at or before it.
    auto it = std::upper_bound(_starts.begin(), _starts.end(), _position);
    // With starts 0 and 100, position 120 gives index 1 and offset 20. Empty parts share their
    // start with the next one, and the last of them is taken.
    size_t index = static_cast<size_t>(std::distance(_starts.begin(), it)) - 1;
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count && index < _parts.size()) {
        const uint64_t offset = _position - _starts[index];
        const uint64_t partSize = (index + 1 < _parts.size() ? _starts[index + 1] : _total) - _starts[index];
        // Reached when the previous pass used up this part; empty parts are stepped over the same
        // way.
        if (offset >= partSize) {
            ++index;
            continue;
        }
        // Capped at the part's end, so one request never spans two parts; the minimum is taken in
        // 64 bits before narrowing.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, partSize - offset));
        auto& part = _parts[index];
        // Parts keep their own positions, and an earlier read may have left this one anywhere.
        // Sequential reading skips the seek.
        if (part->Position() != offset)
            part->Seek(offset);
        const size_t n = part->Read(out + done, want);
        if (n == 0)
            break; // the part is shorter than it said
        done += n;
        _position += n;
    }
    return done;
}

void VolumeStream::Write(const void*, size_t)
{
    throw platform::PlatformError(platform::hresult::E_AccessDenied, QStringLiteral("The volumes of an archive are read-only."));
}

// The new stream has its own part streams and starts at position 0, not at this stream's position.
IRandomAccessStreamPtr VolumeStream::CloneStream()
{
    std::vector<IRandomAccessStreamPtr> clones;
    for (const auto& p : _parts)
        clones.push_back(p->CloneStream());
    return std::make_shared<VolumeStream>(std::move(clones));
}

void VolumeStream::Close()
{
    for (const auto& p : _parts)
        p->Close();
}

namespace {

// Reads a RAR5 variable-length integer; false when it runs past the end.
bool ReadVint(const unsigned char* data, size_t size, size_t& pos, uint64_t& value)
{
    value = 0;
    // Seven bits per byte, lowest first: 0x81 0x02 gives 1 + (2 << 7) = 257. The bound on the
    // shift ends the loop after ten bytes, which also returns false if the last one still has its
    // high bit set.
    for (int shift = 0; shift < 64 && pos < size; shift += 7) {
        const unsigned char b = data[pos++];
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

RarHeaderInfo ReadRarHeader(platform::storage::IRandomAccessStream& stream)
{
    RarHeaderInfo info;
    unsigned char buf[64] = {};
    size_t got = 0;
    try {
        const uint64_t keep = stream.Position();
        stream.Seek(0);
        // A read may return fewer bytes than asked for, so this repeats until the buffer is full
        // or the file ends.
        while (got < sizeof buf) {
            const size_t n = stream.Read(buf + got, sizeof buf - got);
            if (n == 0)
                break;
            got += n;
        }
        stream.Seek(keep);
    } catch (...) {
        // A stream that cannot be read is reported as not being RAR, not as an error.
        return info;
    }
    static const unsigned char rar4[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    static const unsigned char rar5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    if (got >= sizeof rar5 && std::memcmp(buf, rar5, sizeof rar5) == 0) {
        info.isRar = true;
        size_t pos = sizeof rar5 + 4; // header CRC32
        uint64_t headerSize = 0, type = 0, flags = 0, skip = 0, archiveFlags = 0;
        if (!ReadVint(buf, got, pos, headerSize) || !ReadVint(buf, got, pos, type))
            return info;
        // The volume flag lies in the encrypted part, so isVolume stays false here.
        if (type == 4) { // archive encryption header: everything after it is encrypted
            info.headersEncrypted = true;
            return info;
        }
        if (type != 1 || !ReadVint(buf, got, pos, flags))
            return info;
        // These two optional sizes are read only to move pos on to the archive flags; their values
        // are not used.
        if ((flags & 0x1) && !ReadVint(buf, got, pos, skip))
            return info;
        if ((flags & 0x2) && !ReadVint(buf, got, pos, skip))
            return info;
        if (ReadVint(buf, got, pos, archiveFlags))
            info.isVolume = (archiveFlags & 0x1) != 0;
        return info;
    }
    // Five bytes past the signature are needed: a 2-byte checksum, the type at h[2] and the
    // little-endian flags at h[3] and h[4].
    if (got >= sizeof rar4 + 5 && std::memcmp(buf, rar4, sizeof rar4) == 0) {
        info.isRar = true;
        const unsigned char* h = buf + sizeof rar4;
        if (h[2] == 0x73) { // main archive header
            const unsigned flags = h[3] | (h[4] << 8);
            info.isVolume = (flags & 0x0001) != 0;
            info.headersEncrypted = (flags & 0x0080) != 0;
        }
    }
    return info;
}

VolumeNaming DetectVolumeNaming(const QString& fileName, const RarHeaderInfo& rar)
{
    static const QRegularExpression split(QStringLiteral("\\.0*1$"));
    static const QRegularExpression parts(QStringLiteral("\\.part0*1\\.rar$"), QRegularExpression::CaseInsensitiveOption);
    if (rar.isRar) {
        if (!rar.isVolume)
            return VolumeNaming::None;
        // Tested before the plain ".rar" ending, which these names have too.
        if (parts.match(fileName).hasMatch())
            return VolumeNaming::RarParts;
        if (fileName.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive))
            return VolumeNaming::RarOldStyle;
        return VolumeNaming::None;
    }
    if (fileName.size() > 4 && split.match(fileName).hasMatch() && fileName.endsWith(QLatin1String(".001")))
        return VolumeNaming::Split;
    return VolumeNaming::None;
}

QString VolumeName(VolumeNaming naming, const QString& fileName, int index)
{
    if (index == 0)
        return fileName;
    if (index < 0)
        return {};
    switch (naming) {
    case VolumeNaming::None: return {};
    case VolumeNaming::Split: {
        // Three digits end at 999, so index 998 is the last one with a name.
        if (index + 1 > 999)
            return {};
        return fileName.left(fileName.size() - 3) + QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
    }
    case VolumeNaming::RarParts: {
        static const QRegularExpression re(QStringLiteral("\\.part(\\d+)\\.rar$"), QRegularExpression::CaseInsensitiveOption);
        auto m = re.match(fileName);
        if (!m.hasMatch())
            return {};
        // The width is a minimum: after "part01" index 9 gives "part10", and after "part1" it
        // gives "part10" as well.
        const int width = static_cast<int>(m.capturedLength(1));
        const QString number = QStringLiteral("%1").arg(index + 1, width, 10, QLatin1Char('0'));
        return fileName.left(m.capturedStart(1)) + number + fileName.mid(m.capturedEnd(1));
    }
    case VolumeNaming::RarOldStyle: {
        // name.rar, then name.r00 ... name.r99, name.s00 ... name.z99
        const int n = index - 1;
        // Index 1 gives r00, index 101 gives n = 100 and so s00, and index 900 gives z99, the last
        // name there is.
        const int letter = n / 100;
        if (letter > 'z' - 'r')
            return {};
        const QString base = fileName.left(fileName.size() - 3);
        // Only an all-capitals ".RAR" gives capital letters in the later volumes.
        const bool upper = fileName.endsWith(QLatin1String(".RAR"));
        QChar c = QLatin1Char(static_cast<char>((upper ? 'R' : 'r') + letter));
        return base + c + QStringLiteral("%1").arg(n % 100, 2, 10, QLatin1Char('0'));
    }
    }
    return {};
}

} // namespace vestrel::detail
