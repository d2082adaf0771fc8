#pragma once
// Fills the application's jump list without caring whether the desktop has one: where jump
// lists are not supported every operation does nothing and completes at once. The list is
// loaded once per helper, starting at construction, and shared by its later operations.
#include "platform/system/JumpList.h"
#include "platform/threading/TaskCompletionSource.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace ui_kit {

class JumpListHelper {
public:
    JumpListHelper();

    // Appends one entry to the list in memory; nothing is written yet.
    QCoro::Task<void> AddJumpListItemAsync(QString name, QString group, QString arguments, QString description, QUrl logo);
    // Writes the list.
    QCoro::Task<void> SaveJumpListItemsAsync();
    // Empties the list, hides the system's own group and writes it.
    QCoro::Task<void> ClearJumpListAsync();

private:
    static bool IsJumpListSupported();
    QCoro::Task<platform::system::JumpListPtr> GetJumpListAsync();

    void StartLoad();

    platform::system::JumpListPtr _jumpList;
    bool _loadStarted = false;
    // The pending load; may be awaited by any number of operations.
    platform::threading::TaskCompletionSource<platform::system::JumpListPtr> _jumpListTask;
};

} // namespace ui_kit
