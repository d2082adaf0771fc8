#pragma once
// Opens addresses, files and folders with the desktop's handlers. Web and mail addresses (http,
// https, mailto) go to the desktop through Qt; store links ("ms-windows-store:") open the web page that the
// package description names for them, or answer false when it names none; every other scheme
// answers false. A missing or failing handler answers false and never throws. Call it on the
// UI thread (the desktop services belong to it).
#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"
#include "platform/system/ApplicationChooser.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform::system {

class LauncherOptions {
public:
    // True: let the user choose the application (the desktop portal's chooser where it runs).
    bool DisplayApplicationPicker() const { return _displayApplicationPicker; }
    void DisplayApplicationPicker(bool value) { _displayApplicationPicker = value; }

private:
    bool _displayApplicationPicker = false;
};

class Launcher {
public:
    static QCoro::Task<bool> LaunchUriAsync(QUrl uri);

    // The address handed to the desktop for `uri`, or none when it is refused.
    static std::optional<QUrl> Route(const QUrl& uri);

    // What hands an address to the desktop (QDesktopServices unless replaced). Answers whether
    // the desktop took it.
    using UriOpener = std::function<bool(const QUrl&)>;
    // Replaces the opener (empty: back to the desktop); the previous one is answered.
    static UriOpener SetUriOpener(UriOpener opener);

    // Opens a data file with the desktop's application for its type: through the desktop
    // portal's OpenURI (which shows its application chooser when DisplayApplicationPicker is
    // set) where the portal runs, else through xdg-open (QDesktopServices), or with
    // DisplayApplicationPicker through our own chooser (below). Only data files are
    // opened: a file with an execute bit, a program, a script, a library or a desktop entry is
    // refused (false), as is anything that is not a regular file. Never throws.
    static QCoro::Task<bool> LaunchFileAsync(platform::storage::StorageFilePtr file, LauncherOptions options = {});

    // Opens a folder in the desktop's file manager: org.freedesktop.FileManager1.ShowFolders on
    // the session bus where a file manager serves it, else the folder's file address through the
    // address opener (xdg-open unless replaced). False for no folder or a path that is none.
    static QCoro::Task<bool> LaunchFolderAsync(platform::storage::StorageFolderPtr folder, LauncherOptions options = {});

    // With DisplayApplicationPicker and no desktop portal to ask, the user chooses from the
    // applications registered for the file's type (DesktopApplications) in our own chooser
    // (ApplicationChooser unless replaced); the chosen one is started with the file. A cancel,
    // or an id that is not among the offered applications, answers false.
    using ApplicationPicker = std::function<QCoro::Task<std::optional<QString>>(ApplicationChoiceRequest)>;
    static ApplicationPicker SetApplicationPicker(ApplicationPicker picker);

    // Why `path` may not be launched; empty when it may. Besides the rules above, a file that
    // starts with an ELF header is a program whatever its name says.
    static QString RefusalReason(const QString& path);
    // Whether a file of this name (a path or a bare name; it need not exist) would be refused
    // by its type alone: programs, scripts, libraries, packages and desktop entries.
    static bool IsRefusedName(const QString& name);

    // What hands a checked file to the desktop (the portal or xdg-open unless replaced).
    using FileOpener = std::function<bool(const QString& path, bool displayApplicationPicker)>;
    static FileOpener SetFileOpener(FileOpener opener);
};

// A stand-in for the desktop in tests: while it lives it takes every file the launcher hands
// on, records it with its picker flag and answers `answer`.
class ScriptedFileOpener {
public:
    struct Launch {
        QString path;
        bool displayApplicationPicker;
    };
    explicit ScriptedFileOpener(bool answer = true);
    ~ScriptedFileOpener();
    ScriptedFileOpener(const ScriptedFileOpener&) = delete;
    ScriptedFileOpener& operator=(const ScriptedFileOpener&) = delete;

    const QList<Launch>& Launched() const { return _launched; }

private:
    bool _answer;
    QList<Launch> _launched;
    Launcher::FileOpener _previous;
};

// A stand-in for the open-with chooser in tests: answers from the script (an application id, or
// none for a cancel) and records what was offered. Without a script entry it cancels.
class ScriptedApplicationPicker {
public:
    ScriptedApplicationPicker();
    ~ScriptedApplicationPicker();
    ScriptedApplicationPicker(const ScriptedApplicationPicker&) = delete;
    ScriptedApplicationPicker& operator=(const ScriptedApplicationPicker&) = delete;

    void Script(QList<std::optional<QString>> answers) { _script = std::move(answers); }
    const QList<ApplicationChoiceRequest>& Requests() const { return _requests; }

private:
    QList<std::optional<QString>> _script;
    QList<ApplicationChoiceRequest> _requests;
    Launcher::ApplicationPicker _previous;
};

// A stand-in for the desktop in tests: while it lives it takes every address the launcher
// hands on, records it and answers the scripted result.
class ScriptedUriOpener {
public:
    explicit ScriptedUriOpener(bool answer = true);
    ~ScriptedUriOpener();
    ScriptedUriOpener(const ScriptedUriOpener&) = delete;
    ScriptedUriOpener& operator=(const ScriptedUriOpener&) = delete;

    // Answers of the next calls, in order; after them the default answer holds.
    void Script(QList<bool> answers) { _script = std::move(answers); }
    // Makes the next call throw, as a broken handler would.
    void FailNext() { _failNext = true; }
    const QList<QUrl>& Opened() const { return _opened; }

private:
    bool _answer;
    bool _failNext = false;
    QList<bool> _script;
    QList<QUrl> _opened;
    Launcher::UriOpener _previous;
};

} // namespace platform::system
