#pragma once
// The application's jump list (entries on its taskbar and start-menu icon). The Linux desktops
// this runs on have no such list, so IsSupported answers false. A test can back the list with
// a file (SetBackingFileForTesting); the list is then supported and persisted there, which lets
// the supported path run end to end.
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

    // Non-empty: the list is supported and kept in this file; empty: unsupported again.
    static void SetBackingFileForTesting(const QString& path);

private:
    JumpListSystemGroupKind _systemGroupKind = JumpListSystemGroupKind::Recent;
    std::vector<JumpListItemPtr> _items;
};

} // namespace platform::system
