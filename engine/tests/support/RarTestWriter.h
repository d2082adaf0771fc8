#pragma once
// Minimal RAR writers for tests: stored (uncompressed) entries only, in either generation's
// header layout, byte by byte. No RAR writer is installed here, and stored data is all the
// readers need to be exercised on headers, folders and volume sets.
//
// RAR 4: a marker block, a main header (type 0x73), file headers (type 0x74, method 0x30 "store")
// each followed by its data, an end header (type 0x7B). Every header starts with the low 16 bits
// of the CRC-32 of the header from its type byte on.
// RAR 5: the signature, then headers of CRC-32, size (vint), type, flags, fields (vint), with the
// data after the file headers: main (1), file (2), end (5).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace rartest {

inline uint32_t Crc32(const QByteArray& data, uint32_t crc = 0)
{
    crc = ~crc;
    for (const char ch : data) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray Le(uint64_t value, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return b;
}

inline QByteArray Vint(uint64_t value)
{
    QByteArray b;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        b.append(static_cast<char>(byte));
    } while (value);
    return b;
}

// One stored entry, or one part of it in a volume.
struct Entry {
    QByteArray name;      // bytes as stored ("/" separated for RAR 5, "\" for RAR 4)
    QByteArray data;      // the data of this part
    bool folder = false;  // the header's directory flag
    uint32_t attributes = 0x20; // DOS/Windows attributes; 0x10 means a folder there
    bool unixHost = false;      // attributes are a Unix mode instead
    bool splitBefore = false;   // continues an entry of the previous volume
    bool splitAfter = false;    // continues in the next volume
    uint64_t fullSize = 0;      // unpacked size of the whole entry (0: this part's size)
    uint32_t fullCrc = 0;       // CRC-32 of the whole entry (with fullSize)

    uint64_t Size() const { return fullSize ? fullSize : static_cast<uint64_t>(data.size()); }
    uint32_t Crc() const { return fullSize ? fullCrc : Crc32(data); }
};

struct Volume {
    bool isVolume = false; // part of a set
    bool first = true;     // the first volume of the set
    int number = 0;        // 0 for the first volume
    bool last = true;      // no volume follows
    bool oldNaming = false; // RAR 4: name.rar, name.r00 ... instead of name.partN.rar
    bool endHeader = true;  // RAR 4: older writers end a volume without an end header
};

// ---- RAR 4 --------------------------------------------------------------------------------------

inline QByteArray Rar4Header(uint8_t type, uint16_t flags, const QByteArray& fields)
{
    QByteArray h;
    h.append(static_cast<char>(type));
    h += Le(flags, 2);
    h += Le(7 + fields.size(), 2);
    h += fields;
    return Le(Crc32(h) & 0xFFFF, 2) + h;
}

inline QByteArray Rar4(const std::vector<Entry>& entries, const Volume& volume = {})
{
    QByteArray out("Rar!\x1a\x07\x00", 7);
    uint16_t mainFlags = 0;
    if (volume.isVolume)
        mainFlags |= volume.oldNaming ? 0x0001 : 0x0001 | 0x0010; // a volume; 0x0010: named name.partN.rar
    if (volume.isVolume && volume.first)
        mainFlags |= 0x0100;
    out += Rar4Header(0x73, mainFlags, Le(0, 2) + Le(0, 4));
    for (const Entry& e : entries) {
        uint16_t flags = 0x8000; // the data size field follows
        if (e.splitBefore)
            flags |= 0x0001;
        if (e.splitAfter)
            flags |= 0x0002;
        if (e.folder)
            flags |= 0x00E0;
        QByteArray fields;
        fields += Le(e.data.size(), 4);   // packed size of this part
        fields += Le(e.Size(), 4);        // unpacked size
        fields.append(e.unixHost ? 3 : 2); // host OS: Unix or Windows
        // A part before the last carries the CRC of its own data.
        fields += Le(e.splitAfter ? Crc32(e.data) : e.Crc(), 4);
        fields += Le(0x5A210000u, 4);     // DOS time: 2025-01-01 00:00
        fields.append(29);                // version needed: 2.9
        fields.append(0x30);              // method: store
        fields += Le(e.name.size(), 2);
        fields += Le(e.attributes, 4);
        fields += e.name;
        out += Rar4Header(0x74, flags, fields) + e.data;
    }
    uint16_t endFlags = 0;
    if (volume.isVolume && !volume.last)
        endFlags |= 0x0001;
    if (volume.endHeader)
        out += Rar4Header(0x7B, endFlags, {});
    return out;
}

// ---- RAR 5 --------------------------------------------------------------------------------------

inline QByteArray Rar5Header(uint64_t type, uint64_t flags, const QByteArray& fields, const QByteArray& data = {},
                             bool hasData = false)
{
    QByteArray body = Vint(type);
    if (hasData)
        flags |= 0x0002;
    body += Vint(flags);
    if (hasData)
        body += Vint(data.size());
    body += fields;
    const QByteArray sized = Vint(body.size()) + body;
    return Le(Crc32(sized), 4) + sized + data;
}

inline QByteArray Rar5(const std::vector<Entry>& entries, const Volume& volume = {})
{
    QByteArray out("Rar!\x1a\x07\x01\x00", 8);
    uint64_t archiveFlags = volume.isVolume ? 0x0001 : 0;
    QByteArray mainFields;
    if (volume.isVolume && volume.number > 0)
        archiveFlags |= 0x0002;
    mainFields += Vint(archiveFlags);
    if (archiveFlags & 0x0002)
        mainFields += Vint(static_cast<uint64_t>(volume.number));
    out += Rar5Header(1, 0, mainFields);
    for (const Entry& e : entries) {
        uint64_t headerFlags = 0;
        if (e.splitBefore)
            headerFlags |= 0x0008;
        if (e.splitAfter)
            headerFlags |= 0x0010;
        // The whole entry's CRC goes with its last part only.
        const bool withCrc = !e.splitAfter && !e.folder;
        uint64_t fileFlags = 0x0002; // modification time present
        if (e.folder)
            fileFlags |= 0x0001;
        if (withCrc)
            fileFlags |= 0x0004;
        QByteArray fields;
        fields += Vint(fileFlags);
        fields += Vint(e.Size());
        fields += Vint(e.attributes);
        fields += Le(1735689600u, 4); // 2025-01-01 00:00 UTC
        if (withCrc)
            fields += Le(e.Crc(), 4);
        fields += Vint(0);                   // version 0, method store, smallest dictionary
        fields += Vint(e.unixHost ? 1 : 0);  // host OS
        fields += Vint(e.name.size());
        fields += e.name;
        out += Rar5Header(2, headerFlags, fields, e.data, true);
    }
    out += Rar5Header(5, 0, Vint(volume.isVolume && !volume.last ? 0x0001 : 0));
    return out;
}

} // namespace rartest
