#pragma once
// The application's shell tools: the pickers that open and create archives, the remembered
// current archive, the common reporting of errors, the UI dispatcher, and the recent-archives
// list (Tools::RecentFiles, RecentFiles.h).
#include "platform/storage/StorageFile.h"
#include "platform/threading/CoreDispatcher.h"

#include <QString>
#include <memory>

namespace shell {

class Tools {
public:
    class RecentFiles;

    // The future-access token of the archive the user last opened or created through a picker.
    static inline const QString CurrentArchiveFileId = QStringLiteral("CurrentArchiveFile");

    // The UI thread's dispatcher; the main page stores its own here.
    static inline std::shared_ptr<platform::threading::CoreDispatcher> MainThreadDispatcher;
};

} // namespace shell
