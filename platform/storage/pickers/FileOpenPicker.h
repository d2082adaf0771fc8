#pragma once
// Lets the user choose files to open: the desktop portal's file chooser where the session bus
// has one, Qt's file dialog otherwise; tests install a ScriptedFileOpenPicker, which answers
// without any window. Only existing regular files of the filtered types are answered. UI thread.
#include "platform/storage/StorageFile.h"
#include "platform/storage/pickers/FolderPicker.h"
#include "platform/storage/pickers/detail/ScriptedPicker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace platform::storage::pickers {

class FileOpenPicker {
public:
    FileOpenPicker() = default;

    PickerLocationId SuggestedStartLocation() const { return _startLocation; }
    void SuggestedStartLocation(PickerLocationId value) { _startLocation = value; }
    PickerViewMode ViewMode() const { return _viewMode; }
    void ViewMode(PickerViewMode value) { _viewMode = value; }
    // File types offered, each "*" (every file) or an extension with its dot (".zip"); at least
    // one is needed. Anything else makes the pick throw ArgumentException.
    QStringList& FileTypeFilter() { return _fileTypeFilter; }
    const QStringList& FileTypeFilter() const { return _fileTypeFilter; }
    QString CommitButtonText() const { return _commitButtonText; }
    void CommitButtonText(const QString& value) { _commitButtonText = value; }

    // The chosen file, or none when the user cancelled.
    QCoro::Task<StorageFilePtr> PickSingleFileAsync();
    // The chosen files, empty when the user cancelled.
    QCoro::Task<QList<StorageFilePtr>> PickMultipleFilesAsync();

    // What the picker asks: start folder, filter and whether several files may be chosen in,
    // the chosen paths (empty for a cancel) out.
    struct Request {
        PickerLocationId startLocation;
        QString startPath;
        QStringList fileTypeFilter;
        QString commitButtonText;
        PickerViewMode viewMode;
        bool multiple;
    };
    using Chooser = std::function<QCoro::Task<QStringList>(Request)>;
    // Replaces the desktop chooser (empty: back to the portal or dialog); the previous one is
    // answered.
    static Chooser SetChooser(Chooser chooser);

    // Whether `path` is of one of the filter's types ("*" takes every file), by its name.
    static bool MatchesFilter(const QString& path, const QStringList& filter);

private:
    QCoro::Task<QList<StorageFilePtr>> Pick(bool multiple);

    PickerLocationId _startLocation = PickerLocationId::Unspecified;
    PickerViewMode _viewMode = PickerViewMode::List;
    QStringList _fileTypeFilter;
    QString _commitButtonText;
};

// A stand-in for the desktop's chooser in tests: while it lives every file open picker answers
// from the script (the chosen paths, empty for a cancel) and the requests are recorded. Without
// a script entry it answers a cancel.
class ScriptedFileOpenPicker : public detail::ScriptedPicker<FileOpenPicker, QStringList> {};

} // namespace platform::storage::pickers
