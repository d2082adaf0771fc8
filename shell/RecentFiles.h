#pragma once
// The recently opened archives: the platform's most-recently-used list (newest first, at most
// 25, kept across restarts), each file under the lower-case hexadecimal MD5 of its full path, so
// adding a listed file again replaces its entry and a jump-list entry can carry the token. Files
// that are gone or no longer reachable drop out silently whenever the list is read.
#include "platform/foundation/Event.h"
#include "platform/storage/StorageFile.h"
#include "shell/Tools.h"

#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace shell {

class Tools::RecentFiles {
public:
    RecentFiles() = default;

    // Raised, without sender or data, after every change made through this object.
    platform::Event<> ChangedHandler;

    // Records the file as the most recent one (nothing for no file). A list that cannot be
    // written is logged and left as it was; the event is then not raised.
    void AddToRecentArchives(const platform::storage::StorageFilePtr& file);
    void RemoveFromRecentArchives(const platform::storage::StorageFilePtr& file);
    void ClearRecentArchives();

    // The listed files, most recent first, without the unreachable ones (which leave the list)
    // and without a second file of the same path in other letter case; none when the list
    // cannot be read at all.
    QCoro::Task<std::optional<std::vector<platform::storage::StorageFilePtr>>> GetRecentArchivesAsync();
    // The file of one token; none for an unknown token or a file that is gone (whose entry then
    // leaves the list).
    QCoro::Task<platform::storage::StorageFilePtr> GetRecentArchiveAsync(QString token);

    // The token of a file: the MD5 of its path, as the list and the jump list use.
    static QString TokenOf(const platform::storage::StorageFilePtr& file);
    // The MD5 of the file's name (not of its path); the list's tokens are never made this way.
    static QString GetToken(const platform::storage::StorageFilePtr& file);

    // Two files are the same archive when their paths are equal ignoring case.
    struct FileComparer {
        bool operator()(const platform::storage::StorageFilePtr& a, const platform::storage::StorageFilePtr& b) const;
        size_t Hash(const platform::storage::StorageFilePtr& file) const;
    };
};

} // namespace shell
