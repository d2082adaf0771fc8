#pragma once
// Guarded execution of asynchronous UI operations, the toolkit's standard error dialog and the
// size text of entries.
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ui_kit {

class UITools {
public:
    using UnsafeOperationAsync = std::function<QCoro::Task<void>()>;
    using OnError = std::function<void(std::exception_ptr e)>;

    // Runs `operation` and awaits it. Any exception of the call or of the awaited operation,
    // cancellations included, goes to `onerror` when given, otherwise to the standard error
    // dialog (not awaited); then the call completes normally. An exception thrown by
    // `onerror` itself fails the returned operation.
    static QCoro::Task<void> DoSafelyAsync(UnsafeOperationAsync operation, OnError onerror = {});

    // The size text of a byte count in the largest unit it exceeds, "{0:0.#} {1}": at most one
    // decimal (a half rounds away from zero), the locale's decimal separator, the unit texts
    // "BAbbr", "KBAbbr", "MBAbbr", "GBAbbr", "TBAbbr" of the toolkit's strings. With `noBytes`
    // counts up to 1024 are shown in kilobytes too.
    static QString FormatBytes(uint64_t bytes, bool noBytes = false);
    static QString FormatBytes(int64_t bytes, bool noBytes = false);

    // A text of the toolkit's string map "Zuvek.UI.Helper/Resources".
    static QString GetString(const QString& key);

    // Shows one error dialog (content, title) and completes when it closes: the element tree's
    // message dialog with its single Close button unless a presenter is set (tests set one; an
    // empty presenter goes back to the message dialog).
    using ErrorDialogPresenter = std::function<QCoro::Task<void>(QString content, QString title)>;
    static void SetErrorDialogPresenter(ErrorDialogPresenter presenter);

    // Where the toolkit's texts come from: the resource loader of the toolkit's map unless a
    // source is set (tests set one; an empty source goes back to the loader).
    using StringSource = std::function<QString(const QString& key)>;
    static void SetStringSource(StringSource source);

    // The text the standard error dialog shows for `e`: its message, and after one blank the
    // message of its inner error (only the first inner level).
    static QString ErrorText(const std::exception_ptr& e);

    // Shows the standard error dialog for `e` without waiting for it. Never fails: a dialog
    // that cannot be shown is dropped.
    static void ProcessError(std::exception_ptr e);
};

} // namespace ui_kit
