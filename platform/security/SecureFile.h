#pragma once
// Private files of the security services (the vault file, the fallback device id): written
// aside and renamed, readable by the owner only.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::security {

class SecurityStorage {
public:
    // Folder that holds the vault file and the fallback device id: the application's local
    // folder (ApplicationData::Current()->LocalFolder()) unless a folder was configured.
    static QString Folder();
    static void SetFolder(const QString& folder);
};

namespace detail {

// Creates `folder` and missing parents, new levels with mode 0700.
void EnsurePrivateFolder(const QString& folder);

// Replaces `path` with `data`: a temporary file beside it is created with mode 0600, written,
// flushed to disk and renamed over the target; the folder is synced after the rename. On any
// failure the old file is left as it was and the temporary file is removed.
void WriteFileAtomically(const QString& path, const QByteArray& data);

// Whole contents of `path`, or nothing when it does not exist. Other failures raise.
std::optional<QByteArray> ReadFileIfExists(const QString& path);

} // namespace detail
} // namespace platform::security
