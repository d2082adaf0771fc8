/*
 * Asks the user for a folder, and supplies the start folder that the file pickers use too.
 * PickSingleFolderAsync passes a Request to the installed chooser or, without one, to
 * DialogChooser, which shows Qt's dialog and waits on the event loop. The path that comes back is
 * accepted only if it is a folder at that moment.
 */
#include "platform/storage/pickers/FolderPicker.h"

#include "platform/storage/pickers/detail/ChooserHook.h"
#include "platform/storage/pickers/detail/PortalFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

namespace platform::storage::pickers {

namespace {

detail::ChooserHook<FolderPicker::Chooser>& Hook()
{
    static detail::ChooserHook<FolderPicker::Chooser> hook;
    return hook;
}

QCoro::Task<std::optional<QString>> DialogChooser(FolderPicker::Request request)
{
    QPointer<QFileDialog> dialog = new QFileDialog(detail::DialogParent());
    // The dialog has to survive its own closing, because its result and selection are read after
    // the wait; deleteLater below then frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setDirectory(request.startPath);
    if (!request.commitButtonText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.commitButtonText);

    std::optional<QString> chosen;
    // Window-modal and not blocking: the coroutine waits for the answer on the event loop.
    dialog->open();
    co_await qCoro(dialog.data(), &QFileDialog::finished);
    // A dialog destroyed during the wait leaves the QPointer null, and the answer is none.
    if (dialog) {
        if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace

// Starts from the home folder and lets the switch pick a better one. Locations without a
// counterpart here, such as HomeGroup, simply keep home.
QString PathOfLocation(PickerLocationId location)
{
    QStandardPaths::StandardLocation standard = QStandardPaths::HomeLocation;
    switch (location) {
    case PickerLocationId::DocumentsLibrary:
        standard = QStandardPaths::DocumentsLocation;
        break;
    case PickerLocationId::Desktop:
        standard = QStandardPaths::DesktopLocation;
        break;
    case PickerLocationId::Downloads:
        standard = QStandardPaths::DownloadLocation;
        break;
    case PickerLocationId::MusicLibrary:
        standard = QStandardPaths::MusicLocation;
        break;
    case PickerLocationId::PicturesLibrary:
        standard = QStandardPaths::PicturesLocation;
        break;
    case PickerLocationId::VideosLibrary:
        standard = QStandardPaths::MoviesLocation;
        break;
    // The root folder needs no lookup or check, so it is answered directly.
    case PickerLocationId::ComputerFolder:
        return QDir::rootPath();
    case PickerLocationId::HomeGroup:
    case PickerLocationId::Objects3D:
    case PickerLocationId::Unspecified:
        break;
    }
    const QString path = QStandardPaths::writableLocation(standard);
    // Qt may name a folder that was never created. If the Music folder is missing, for instance,
    // the home folder is answered, so that a dialog does not start at a path that is not there.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return path;
    return QDir::homePath();
}

QCoro::Task<StorageFolderPtr> FolderPicker::PickSingleFolderAsync()
{
    Request request{_startLocation, PathOfLocation(_startLocation), _fileTypeFilter, _commitButtonText};
    // Copied so that replacing the chooser during the wait does not destroy the one still running.
    const Chooser chooser = Hook().Get();
    auto asking = chooser ? chooser(std::move(request)) : DialogChooser(std::move(request));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path || path->isEmpty())
        co_return StorageFolderPtr();
    const QFileInfo info(*path);
    // A cancel, an empty path and a path that is no folder look the same to the caller: no folder
    // and no exception.
    if (!info.isDir())
        co_return StorageFolderPtr();
    co_return StorageFolder::FromKnownPath(info.absoluteFilePath());
}

// Applies to all folder pickers from their next pick on; one already waiting keeps the chooser it
// copied.
FolderPicker::Chooser FolderPicker::SetChooser(Chooser chooser)
{
    return Hook().Swap(std::move(chooser));
}

} // namespace platform::storage::pickers
