#pragma once
// The application's shell tools: the pickers that open and create archives and pick files to
// add, the remembered current archive (future-access token "CurrentArchiveFile"), the common
// reporting of errors, the UI dispatcher and two tiny task makers. The recent-archives list is
// Tools::RecentFiles (RecentFiles.h); clipboard transfer and the simple message dialog are
// universal::Tools (UniversalTools.h).
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

namespace shell {

class Tools {
public:
    class RecentFiles;

    // The future-access token of the archive the user last opened or created through a picker.
    static inline const QString CurrentArchiveFileId = QStringLiteral("CurrentArchiveFile");

    // The UI thread's dispatcher; the main page stores its own here.
    static inline std::shared_ptr<platform::threading::CoreDispatcher> MainThreadDispatcher;

    // The extensions the open picker offers, in order (wider than the archive types the
    // workspace tells apart).
    static const QStringList& OpenArchiveFileTypes();
    // The save picker's choices, in order: display name and its one extension.
    static const std::vector<std::pair<QString, QStringList>>& CreateArchiveFileTypes();

    // Remembers `file` under `id` (nothing for no file); a list that cannot be written is logged.
    static void SaveFileFutureAccess(const platform::storage::StorageFilePtr& file, const QString& id);
    static void SaveFileFutureAccess(const platform::storage::StorageFilePtr& file);
    // The file remembered under `id`; none when there is none or it is gone or unreachable.
    static QCoro::Task<platform::storage::StorageFilePtr> LoadFileFutureAccess(QString id);
    static QCoro::Task<platform::storage::StorageFilePtr> LoadCurrentArchiveFile();
    // The open picker for archives (its own list of types, from the documents folder); the
    // chosen file is remembered as the current archive. None when the user cancels.
    static QCoro::Task<platform::storage::StorageFilePtr> OpenArchive();
    // The save picker for a new archive: the six types in order, "NewArchive" as the name, an
    // existing file only after the user confirmed replacing it. The chosen file is remembered
    // and emptied, so the archive layer makes a new archive in it. None when the user cancels.
    static QCoro::Task<platform::storage::StorageFilePtr> CreateArchive();
    static void ClearCurrentArchiveFile();
    // The open picker for files to add (every type, from the documents folder): one file with
    // `singleFile`, else several; an empty list when the user cancels.
    static QCoro::Task<QList<platform::storage::StorageFilePtr>> OpenFiles(bool singleFile);

    // Reports an error caught by a voice-command handler, the jump-list handling or a deferred
    // share request, without waiting: nothing for a cancellation, the operations layer's error
    // dialog otherwise (an archive error's own title, else "Error"). Never fails.
    static void OnError(std::exception_ptr e);
    static QCoro::Task<void> OnErrorAsync(std::exception_ptr e);
    // Reports an error of the file viewer, without waiting, in a one-button dialog: a damaged
    // file as "InformationTitle" / "ArchiveCorruptedMessage", any other error as "Error" with its
    // message and its inner error's message. A cancellation shows nothing: the viewer cancels its
    // loads as a matter of course. Never fails.
    static void ProcessError(std::exception_ptr e);
    static QCoro::Task<void> ProcessErrorAsync(std::exception_ptr e);

    // The store query for the maker's other applications.
    static QString GetOurAppsQuery();

    struct TaskHelper {
        static QCoro::Task<void> EmptyTask() { co_return; }
        template <typename T>
        static QCoro::Task<T> EmptyTask(T res)
        {
            co_return res;
        }
    };
};

} // namespace shell
