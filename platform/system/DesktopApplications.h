#pragma once
// The applications the desktop has registered, as desktop entries under the XDG data folders
// ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with "applications"), and which of them open a type:
// the defaults and added associations of the mimeapps.list files, each folder's mimeinfo.cache
// and the entries' own MimeType lists, less the removed associations. An application is started
// from its Exec line with the field codes expanded into an argument list, never through a shell.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::system {

struct DesktopApplication {
    // The desktop file id ("org.example.Viewer.desktop"; folders below "applications" joined
    // with "-").
    QString id;
    // Name in the user's language where the entry has it.
    QString name;
    QString icon;
    QString exec;
    QString workingDirectory;
    // The entry's file.
    QString filePath;
    QStringList mimeTypes;
};

class DesktopApplications {
public:
    // The "applications" folders in order of precedence.
    static QStringList ApplicationFolders();

    // Applications that open files of `mimeType` or a type it inherits, the ones for the type
    // itself first, each once, in the desktop's order (defaults, added associations, cache and
    // entries). Entries that are hidden, need a terminal, or whose program cannot be found are
    // left out.
    static QList<DesktopApplication> ForMimeType(const QString& mimeType);
    // The same for the type of the file at `path` (by name and content).
    static QList<DesktopApplication> ForFile(const QString& path);

    // The entry in `filePath` under `id`; none when it is no usable application.
    static std::optional<DesktopApplication> Load(const QString& filePath, const QString& id);

    // The program and its arguments for opening `path` with `app`: Exec split by its quoting
    // rules, %f/%F as the path, %u/%U as its file address, %i, %c and %k as the entry's icon,
    // name and file, the deprecated codes dropped; the path is appended when Exec names no file.
    // The path always stays one argument whatever it holds. None for an Exec that breaks the
    // quoting rules or whose program is not found.
    static std::optional<QStringList> CommandLine(const DesktopApplication& app, const QString& path);

    // Starts `app` with `path` as a detached process. Answers whether it started.
    static bool Launch(const DesktopApplication& app, const QString& path);
};

} // namespace platform::system
