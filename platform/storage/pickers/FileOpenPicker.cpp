/*
 * Asks the user for files to open and answers them as storage files. Both public picks go through
 * Pick, which checks the type filter, packs the settings into a Request and awaits either the
 * chooser installed in a process-wide hook or DesktopChoose. DesktopChoose tries the portal and
 * hands the same request to DialogChoose when the portal gives no answer. Pick checks the returned
 * paths again, whichever chooser named them.
 */
#include "platform/storage/pickers/FileOpenPicker.h"

#include "platform/foundation/Error.h"
#include "platform/storage/pickers/detail/ChooserHook.h"
#include "platform/storage/pickers/detail/PortalFileChooser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace platform::storage::pickers {

namespace {

// One hook shared by all open pickers, built on the first call, so it does not depend on the order
// in which static objects are initialised.
detail::ChooserHook<FileOpenPicker::Chooser>& Hook()
{
    static detail::ChooserHook<FileOpenPicker::Chooser> hook;
    return hook;
}

// Throws unless the filter has entries and each is "*" or a dot with at least one more character.
// ".zip" passes; "zip", "." and "*.zip" do not. The choosers put their own "*" before an
// extension, so an entry must not bring one.
void CheckFilter(const QStringList& filter)
{
    if (filter.isEmpty())
        throw ArgumentException(QStringLiteral("The file type filter names no type."));
    for (const QString& entry : filter) {
        if (entry == QLatin1String("*"))
            continue;
        if (entry.size() < 2 || !entry.startsWith(QLatin1Char('.')) || entry.contains(QLatin1Char('*'))
            || entry.contains(QLatin1Char('/')))
            throw ArgumentException(QStringLiteral("\"%1\" is no file type (\"*\" or \".ext\").").arg(entry));
    }
}

// Drops the "*" entries, which both choosers offer as a separate "All files" filter. {"*", ".zip"}
// gives {".zip"}; {"*"} gives an empty list, and then no "Supported files" filter is built.
QStringList ExtensionsOf(const QStringList& filter)
{
    QStringList extensions;
    for (const QString& entry : filter) {
        if (entry != QLatin1String("*"))
            extensions << entry;
    }
    return extensions;
}

QCoro::Task<QStringList> DialogChoose(FileOpenPicker::Request request)
{
    QPointer<QFileDialog> dialog = new QFileDialog(detail::DialogParent());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // QFileDialog has only a detailed and a plain list view, so Thumbnail takes the plain one and
    // List the detailed one.
    dialog->setViewMode(request.viewMode == PickerViewMode::Thumbnail ? QFileDialog::List : QFileDialog::Detail);
    dialog->setDirectory(request.startPath);
    QStringList filters;
    const QStringList extensions = ExtensionsOf(request.fileTypeFilter);
    if (!extensions.isEmpty()) {
        QStringList globs;
        for (const QString& e : extensions)
            globs << QLatin1Char('*') + e;
        // Qt reads the globs between the parentheses, separated by spaces: ".zip" and ".txt"
        // become "Supported files (*.zip *.txt)".
        filters << QStringLiteral("Supported files (%1)").arg(globs.join(QLatin1Char(' ')));
    }
    if (request.fileTypeFilter.contains(QStringLiteral("*")))
        filters << QStringLiteral("All files (*)");
    dialog->setNameFilters(filters);
    if (!request.commitButtonText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.commitButtonText);

    QStringList chosen;
    // Window-modal and not blocking: the coroutine waits for the answer on the event loop.
    dialog->open();
    co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog may have been destroyed during the wait; the QPointer is null then and the answer
    // stays empty, as for a cancel.
    if (dialog) {
        if (dialog->result() == QDialog::Accepted)
            chosen = dialog->selectedFiles();
        // Deleted later because the coroutine may be resumed from within the dialog's own finished
        // signal.
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<QStringList> DesktopChoose(FileOpenPicker::Request request)
{
    QList<detail::PortalFilter> filters;
    const QStringList extensions = ExtensionsOf(request.fileTypeFilter);
    if (!extensions.isEmpty()) {
        detail::PortalFilter supported{QStringLiteral("Supported files"), {}};
        for (const QString& e : extensions)
            supported.patterns.push_back({0, detail::CaseFreeGlob(e)});
        filters.push_back(supported);
    }
    if (request.fileTypeFilter.contains(QStringLiteral("*")))
        filters.push_back({QStringLiteral("All files"), {{0, QStringLiteral("*")}}});
    QVariantMap options;
    options.insert(QStringLiteral("multiple"), request.multiple);
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    // constFirst needs a filled list. CheckFilter has run before and lets through only "*" and
    // extensions, so at least one of the two filters above was added.
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.constFirst()));
    // The portal takes the folder as a byte array ending in a zero byte, not as a string.
    options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.startPath) + '\0');
    if (!request.commitButtonText.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.commitButtonText);
    auto asking = detail::AskPortal(QStringLiteral("OpenFile"), QStringLiteral("Open"), options);
    const std::optional<QStringList> portal = co_await std::move(asking);
    // An empty list is still an answer and ends the pick here; only a missing answer leads on to
    // Qt's dialog.
    if (portal)
        co_return *portal;
    auto dialog = DialogChoose(std::move(request));
    co_return co_await std::move(dialog);
}

} // namespace

// Compares the end of the file name, ignoring case, so "a.ZIP" is of type ".zip" and "b.tar.gz" of
// both ".gz" and ".tar.gz". The name must be longer than the entry: a file called just ".zip" does
// not match. An empty filter matches nothing.
bool FileOpenPicker::MatchesFilter(const QString& path, const QStringList& filter)
{
    const QString name = QFileInfo(path).fileName();
    for (const QString& entry : filter) {
        if (entry == QLatin1String("*"))
            return true;
        if (name.size() > entry.size() && name.endsWith(entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A bad filter throws before any window opens, and the exception reaches the caller on awaiting
// the task. The picker must outlive the task, since _fileTypeFilter is read again after the wait.
QCoro::Task<QList<StorageFilePtr>> FileOpenPicker::Pick(bool multiple)
{
    CheckFilter(_fileTypeFilter);
    Request request{_startLocation, PathOfLocation(_startLocation), _fileTypeFilter, _commitButtonText, _viewMode, multiple};
    // A copy of its own, so that swapping the hook during the wait does not destroy the callable
    // whose coroutine is still running.
    const Chooser chooser = Hook().Get();
    auto asking = chooser ? chooser(std::move(request)) : DesktopChoose(std::move(request));
    const QStringList paths = co_await std::move(asking);
    QList<StorageFilePtr> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Unfit paths are skipped without an error. A single pick takes the first path that
        // passes, not the first one named.
        if (path.isEmpty() || !info.isFile() || !MatchesFilter(path, _fileTypeFilter))
            continue;
        files.push_back(StorageFile::FromKnownPath(info.absoluteFilePath()));
        if (!multiple)
            break;
    }
    co_return files;
}

QCoro::Task<StorageFilePtr> FileOpenPicker::PickSingleFileAsync()
{
    auto picking = Pick(false);
    const QList<StorageFilePtr> files = co_await std::move(picking);
    co_return files.isEmpty() ? StorageFilePtr() : files.constFirst();
}

QCoro::Task<QList<StorageFilePtr>> FileOpenPicker::PickMultipleFilesAsync()
{
    auto picking = Pick(true);
    co_return co_await std::move(picking);
}

FileOpenPicker::Chooser FileOpenPicker::SetChooser(Chooser chooser)
{
    return Hook().Swap(std::move(chooser));
}

} // namespace platform::storage::pickers
