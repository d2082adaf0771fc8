#pragma once
// A check of an ISO 9660 image's directory structure before libarchive reads it. libarchive follows
// the continuation areas of the system use fields (Rock Ridge "CE" records) without noticing when
// they point back at themselves, and then loops and allocates without end inside one call. The
// walk here reads only directory records and continuation areas, each at most once, within fixed
// limits.
#include "platform/storage/IRandomAccessStream.h"

namespace vestrel::detail {

// True when the stream carries an ISO 9660 volume descriptor ("CD001" at sector 16).
bool LooksLikeIso9660(platform::storage::IRandomAccessStream& stream);

// Throws platform::PlatformError (errors::UnsupportedContent) when directory records or
// continuation areas form a loop, a folder is reached twice, or the structure exceeds the limits.
// Damage it cannot make sense of is left to libarchive, which reports it as damage.
void CheckIso9660Structure(platform::storage::IRandomAccessStream& stream);

} // namespace vestrel::detail
