#pragma once
// Lets the user choose a folder. On the desktop this is Qt's folder dialog (the desktop's own
// chooser where the platform theme provides one); tests install a ScriptedFolderPicker instead,
// which answers without any window. UI thread only.
#include "platform/storage/StorageFolder.h"
#include "platform/storage/pickers/detail/ScriptedPicker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform::storage::pickers {

enum class PickerLocationId {
    DocumentsLibrary = 0,
    ComputerFolder = 1,
    Desktop = 2,
    Downloads = 3,
    HomeGroup = 4,
    MusicLibrary = 5,
    PicturesLibrary = 6,
    VideosLibrary = 7,
    Objects3D = 8,
    Unspecified = 9,
};

enum class PickerViewMode { List = 0, Thumbnail = 1 };

// The folder the desktop names for a start location (XDG user folders); the home folder where
// the desktop names none.
QString PathOfLocation(PickerLocationId location);

class FolderPicker {
public:
    FolderPicker() = default;

    PickerLocationId SuggestedStartLocation() const { return _startLocation; }
    void SuggestedStartLocation(PickerLocationId value) { _startLocation = value; }
    PickerViewMode ViewMode() const { return _viewMode; }
    void ViewMode(PickerViewMode value) { _viewMode = value; }
    // File types shown beside the folders ("*" for all, ".txt" for one type). A folder picker
    // lists folders only; the filter is kept for the desktop chooser where it shows files.
    QStringList& FileTypeFilter() { return _fileTypeFilter; }
    const QStringList& FileTypeFilter() const { return _fileTypeFilter; }
    QString CommitButtonText() const { return _commitButtonText; }
    void CommitButtonText(const QString& value) { _commitButtonText = value; }

    // The chosen folder, or none when the user cancelled (or the chosen path is no folder).
    QCoro::Task<StorageFolderPtr> PickSingleFolderAsync();

    // What the picker asks: start folder and filter in, chosen path (or none) out.
    struct Request {
        PickerLocationId startLocation;
        QString startPath;
        QStringList fileTypeFilter;
        QString commitButtonText;
    };
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(Request)>;
    // Replaces the desktop chooser (empty: back to the dialog); the previous one is answered.
    static Chooser SetChooser(Chooser chooser);

private:
    PickerLocationId _startLocation = PickerLocationId::Unspecified;
    PickerViewMode _viewMode = PickerViewMode::List;
    QStringList _fileTypeFilter;
    QString _commitButtonText;
};

// A stand-in for the desktop's chooser in tests: while it lives every picker answers from the
// script (a path, or none for a cancel) and the requests are recorded. Without a script entry
// it answers none.
class ScriptedFolderPicker : public detail::ScriptedPicker<FolderPicker, std::optional<QString>> {};

} // namespace platform::storage::pickers
