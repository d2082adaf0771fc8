#pragma once
// The application's jump list (entries on its taskbar and start-menu icon). On the Linux
// desktop its two halves live where desktops look for them:
// - the tasks (entries that do not name a file) are the Actions of the installed desktop entry
//   (app/calvane.desktop: "OpenArchive", "CreateArchive", started as `calvane --task NAME`);
//   they are fixed at installation, so saving them writes nothing;
// - the entries that name a file (a Description that is an absolute path: the recent archives)
//   go into the desktop's recently-used list, the freedesktop.org file
//   $XDG_DATA_HOME/recently-used.xbel, registered under the application's name, so file
//   managers and launchers show them. The file is merged with what other applications wrote
//   (only this application's registrations change) and replaced atomically.
// The list as last saved is also kept whole in $XDG_DATA_HOME/calvane/jumplist.json, which
// LoadCurrentAsync reads. Tests move that file (SetBackingFileForTesting) or make the list
// unsupported (SetSupportedForTesting).
#include <QString>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace platform::system {

enum class JumpListSystemGroupKind { None = 0, Frequent = 1, Recent = 2 };
enum class JumpListItemKind { Arguments = 0, Separator = 1 };

class JumpListItem;
using JumpListItemPtr = std::shared_ptr<JumpListItem>;

class JumpListItem {
public:
    static JumpListItemPtr CreateWithArguments(const QString& arguments, const QString& displayName);
    static JumpListItemPtr CreateSeparator();

    JumpListItemKind Kind() const noexcept { return _kind; }
    const QString& Arguments() const noexcept { return _arguments; }
    const QString& DisplayName() const noexcept { return _displayName; }
    void DisplayName(const QString& value) { _displayName = value; }
    const QString& Description() const noexcept { return _description; }
    void Description(const QString& value) { _description = value; }
    const QString& GroupName() const noexcept { return _groupName; }
    void GroupName(const QString& value) { _groupName = value; }
    const QUrl& Logo() const noexcept { return _logo; }
    void Logo(const QUrl& value) { _logo = value; }
    bool RemovedByUser() const noexcept { return _removedByUser; }

private:
    friend class JumpList;
    JumpListItemKind _kind = JumpListItemKind::Arguments;
    QString _arguments;
    QString _displayName;
    QString _description;
    QString _groupName;
    QUrl _logo;
    bool _removedByUser = false;
};

class JumpList;
using JumpListPtr = std::shared_ptr<JumpList>;

class JumpList {
public:
    static bool IsSupported();
    // The list as last saved. Fails with E_NOTIMPL where jump lists are not supported.
    static QCoro::Task<JumpListPtr> LoadCurrentAsync();

    std::vector<JumpListItemPtr>& Items() noexcept { return _items; }
    const std::vector<JumpListItemPtr>& Items() const noexcept { return _items; }
    JumpListSystemGroupKind SystemGroupKind() const noexcept { return _systemGroupKind; }
    void SystemGroupKind(JumpListSystemGroupKind value) noexcept { _systemGroupKind = value; }

    // Writes the list (aside and renamed into place); the last save wins.
    QCoro::Task<void> SaveAsync();

    // Where the list as saved is kept: `path`, or the default file again when empty.
    static void SetBackingFileForTesting(const QString& path);
    // A desktop without jump lists: IsSupported answers false and the calls fail.
    static void SetSupportedForTesting(bool supported);

    // The desktop's recently-used list this list writes into.
    static QString RecentlyUsedFile();
    // The name the recent entries are registered under, and the command that opens them.
    static QString ApplicationName();
    static QString ApplicationExec();

private:
    JumpListSystemGroupKind _systemGroupKind = JumpListSystemGroupKind::Recent;
    std::vector<JumpListItemPtr> _items;
};

} // namespace platform::system
