/*
 * Loads the jump list once and lets the add, save and clear operations work on that same object.
 * The constructor starts the load, or the first operation does if support appears later. The
 * outcome goes into a completion source that GetJumpListAsync awaits before keeping the list in
 * _jumpList. Adding changes only the list in memory, so a save must follow, while clearing saves
 * by itself.
 */
#include "ui_kit/JumpListHelper.h"

#include "platform/security/ApiInformation.h"

namespace ui_kit {

using platform::system::JumpList;
using platform::system::JumpListItem;
using platform::system::JumpListPtr;
using platform::system::JumpListSystemGroupKind;

namespace {
// Detached: the outcome of the load, failure included, goes to `result` and nowhere else.
QCoro::Task<void> LoadInto(platform::threading::TaskCompletionSource<JumpListPtr> result)
{
    // A failed load throws at the co_await. Without the catch, operations waiting on the
    // completion source would never resume.
    try {
        auto load = JumpList::LoadCurrentAsync();
        result.TrySetResult(co_await std::move(load));
    } catch (...) {
        result.TrySetException(std::current_exception());
    }
}
} // namespace

JumpListHelper::JumpListHelper()
{
    if (IsJumpListSupported())
        StartLoad();
}

void JumpListHelper::StartLoad()
{
    // The flag says that a load was started, not that it succeeded. It is never cleared, so a
    // failed load is not tried again.
    _loadStarted = true;
    LoadInto(_jumpListTask);
}

bool JumpListHelper::IsJumpListSupported()
{
    return JumpList::IsSupported()
           && platform::security::ApiInformation::IsTypePresent(QStringLiteral("Windows.UI.StartScreen.JumpList"));
}

QCoro::Task<JumpListPtr> JumpListHelper::GetJumpListAsync()
{
    // Copies of the kept list: co_return moves out of a non-const lvalue it is handed.
    if (!IsJumpListSupported() || _jumpList)
        co_return JumpListPtr(_jumpList);
    // Support that appeared after construction: the load starts with the first operation.
    if (!_loadStarted)
        StartLoad();
    auto pending = _jumpListTask.Task();
    JumpListPtr list = co_await std::move(pending);
    // Several operations can wait for the same load. The first to resume keeps the list, and the
    // others return that one.
    if (!_jumpList)
        _jumpList = list;
    co_return JumpListPtr(_jumpList);
}

QCoro::Task<void> JumpListHelper::AddJumpListItemAsync(QString name, QString group, QString arguments, QString description,
                                                       QUrl logo)
{
    if (!IsJumpListSupported())
        co_return;
    // The arguments go first and the name second, the reverse of their order in this method's
    // parameters; both are QStrings, so take care not to swap them.
    auto item = JumpListItem::CreateWithArguments(arguments, name);
    item->Description(description);
    item->GroupName(group);
    item->Logo(logo);
    auto get = GetJumpListAsync();
    const JumpListPtr list = co_await std::move(get);
    if (list)
        list->Items().push_back(std::move(item));
}

QCoro::Task<void> JumpListHelper::SaveJumpListItemsAsync()
{
    if (!IsJumpListSupported())
        co_return;
    auto get = GetJumpListAsync();
    const JumpListPtr list = co_await std::move(get);
    if (!list)
        co_return;
    auto save = list->SaveAsync();
    co_await std::move(save);
}

QCoro::Task<void> JumpListHelper::ClearJumpListAsync()
{
    if (!IsJumpListSupported())
        co_return;
    auto get = GetJumpListAsync();
    const JumpListPtr list = co_await std::move(get);
    if (!list)
        co_return;
    // Both changes are made before the single SaveAsync, so one write covers the hidden group and
    // the removed entries.
    list->SystemGroupKind(JumpListSystemGroupKind::None);
    list->Items().clear();
    auto save = list->SaveAsync();
    co_await std::move(save);
}

} // namespace ui_kit
