#pragma once
// Clipboard transfer of files (in the desktop's file-list forms, so files copied here paste in a
// file manager and the other way round) and a simple one-button message dialog.
#include "platform/datatransfer/DataPackage.h"

#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace shell::universal {

class Tools {
public:
    // Puts the items on the clipboard as a copy, read-only.
    static void SetToClipboard(const std::vector<platform::storage::IStorageItemPtr>& storageItems);
    static bool IsClipboardHaveFiles();
    // The operation that reads the clipboard's files, or none when the clipboard holds no files
    // (callers test for that before awaiting).
    static std::optional<QCoro::Task<platform::applicationmodel::datatransfer::StorageItemList>> GetFilesFromClipboard();

    // A dialog with `title`, `message` and one button `buttonText`, in the application's
    // "SimpleContentDialogStyle" when it has one.
    static QCoro::Task<void> ShowSimpleMessageAsync(QString title, QString message, QString buttonText);

    // Forward to the toolkit's prompts.
    static QCoro::Task<void> ShowRateMessageDialogAsync(QString supportEmail);
    static QCoro::Task<void> ShowMoreAppsMessageDialogAsync(QString query);
};

} // namespace shell::universal
