#pragma once
// What libarchive does not tell about RAR entries: whether a file header carries the directory
// flag. libarchive types a RAR entry by its attributes alone, so a folder whose attributes do not
// say folder (or a Unix mode without a file type) comes out as a file, and RAR 5 then refuses to
// read its "data". The headers are walked here, data skipped, one volume after the other.
#include "engine/detail/Source.h"

#include <QString>
#include <vector>

namespace vestrel::detail {

struct RarEntryHeader {
    QString name;        // as stored ("\" and "/" both possible); empty when it cannot be decoded
    bool folder = false; // the header's directory flag
};

// The entries of a RAR set in the order libarchive returns them: one per file header, a header
// that continues an entry of the previous volume left out. Stops quietly at anything it does not
// understand (what was found so far is returned), after at most `maxEntries` entries.
std::vector<RarEntryHeader> ScanRarEntries(const ArchiveSource& source, size_t maxEntries);

} // namespace vestrel::detail
