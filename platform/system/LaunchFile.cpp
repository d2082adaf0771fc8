// Launcher::LaunchFileAsync: data files handed to the desktop through the portal or xdg-open.
#include "platform/system/Launcher.h"

#include "platform/system/ApplicationChooser.h"
#include "platform/system/DesktopApplications.h"
#include "platform/threading/ThreadPool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QMutex>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::system {

namespace {

Q_LOGGING_CATEGORY(lcLaunch, "calvane.launcher")

QMutex g_fileMutex;
// Empty until a test or the application installs one, and empty means DefaultOpen is used. The
// reference leads to shared state, so callers hold g_fileMutex while they use it.
Launcher::FileOpener& InstalledFileOpener()
{
    static Launcher::FileOpener opener;
    return opener;
}
Launcher::ApplicationPicker& InstalledApplicationPicker()
{
    static Launcher::ApplicationPicker picker;
    return picker;
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

// Types that run code when the desktop "opens" them.
const char* const refusedTypes[] = {
    "application/x-executable",        "application/x-pie-executable", "application/x-sharedlib",
    "application/x-desktop",           "application/x-shellscript",    "application/x-ms-dos-executable",
    "application/x-msdownload",        "application/x-msi",            "application/vnd.microsoft.portable-executable",
    "application/x-appimage",          "application/vnd.appimage",     "application/x-java-archive",
    "application/x-executable-script", "application/x-deb",            "application/x-rpm",
    "application/vnd.flatpak",         "application/vnd.flatpak.ref",  "application/x-desktop-entry",
};

bool RefusedType(const QMimeType& type)
{
    // An unknown type is no reason to refuse; other checks have to decide.
    if (!type.isValid())
        return false;
    for (const char* refused : refusedTypes) {
        // `inherits` is true for the type itself and for its descendants, so a type derived from a
        // listed one is caught without its own entry.
        if (type.inherits(QString::fromLatin1(refused)))
            return true;
    }
    return false;
}

// The desktop portal opens the file from a descriptor, so it opens exactly what was checked.
bool OpenThroughPortal(const QString& path, bool ask)
{
    // False means the portal did not take the file, and DefaultOpen goes on to its next way of
    // opening it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto registered = bus.interface()->isServiceRegistered(portalService);
    if (!registered.isValid() || !registered.value())
        return false;
    // O_NOFOLLOW fails on a symbolic link in the last path component, O_NONBLOCK keeps the open
    // from hanging on a pipe, and O_CLOEXEC keeps the descriptor out of started programs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), ask);
    options.insert(QStringLiteral("writable"), false);
    // QDBusUnixFileDescriptor duplicates the descriptor, so ours still has to be closed after the
    // call, whatever the reply. The empty string stands for no parent window.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    // Blocks for up to 10 seconds, so this must not run on the UI thread. A reply means the portal
    // accepted the request, not that the user has finished choosing.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    ::close(fd);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcLaunch) << "The desktop portal did not open the file:" << reply.errorMessage();
        return false;
    }
    return true;
}

// Our own "open with": the applications registered for the type (read off the UI thread), the
// user's choice, and the chosen one started with the file.
QCoro::Task<bool> OpenWithChosenApplication(QString path)
{
    auto listing = threading::ThreadPool::RunAsync([path] {
        return ApplicationChoiceRequest{path, QMimeDatabase().mimeTypeForFile(path).name(), DesktopApplications::ForFile(path)};
    });
    ApplicationChoiceRequest request = co_await std::move(listing);
    // Copied before `request` is moved into the picker; the chosen id is looked up in this list
    // afterwards.
    const QList<DesktopApplication> offered = request.applications;
    // Copied under the lock and called outside it, so a picker may install another one without
    // deadlock and the mutex is not held across a suspension.
    Launcher::ApplicationPicker picker;
    {
        QMutexLocker lock(&g_fileMutex);
        picker = InstalledApplicationPicker();
    }
    auto asking = picker ? picker(std::move(request)) : ApplicationChooser::ChooseAsync(std::move(request));
    const std::optional<QString> chosen = co_await std::move(asking);
    // No choice means the user cancelled, which is reported as not opened.
    if (!chosen)
        co_return false;
    // Only an application that was offered can be started; any other id falls through to false.
    for (const DesktopApplication& app : offered) {
        if (app.id == *chosen) {
            const bool started = DesktopApplications::Launch(app, path);
            if (!started)
                qCWarning(lcLaunch) << "The chosen application did not start:" << app.id;
            co_return started;
        }
    }
    co_return false;
}

QCoro::Task<bool> DefaultOpen(QString path, bool ask)
{
    // The D-Bus round trip runs off the UI thread; xdg-open belongs to the UI thread's desktop
    // services.
    auto portal = threading::ThreadPool::RunAsync([path, ask] { return OpenThroughPortal(path, ask); });
    if (co_await std::move(portal))
        co_return true;
    // When the user is to be asked, the answer of our own chooser is final. Going on to openUrl
    // after a cancel would open the file with the default application.
    if (ask) {
        auto choosing = OpenWithChosenApplication(path);
        co_return co_await std::move(choosing);
    }
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Programs, libraries and objects of this system, whatever their name or the MIME database says.
bool StartsWithElfHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The literal is split because "E" is a hex digit and would otherwise become part of the \x
    // escape. A file shorter than four bytes cannot match.
    return file.read(4) == QByteArrayLiteral("\x7f" "ELF");
}

} // namespace

// Works on the name alone, so it can be asked about a file that is not on disk. RefusalReason is
// the fuller check for one that is.
bool Launcher::IsRefusedName(const QString& name)
{
    QString last = name;
    // Both separators count and the later one wins: in "a/b\c.sh" they are at 1 and 3, which
    // leaves "c.sh". With neither, the maximum is -1 and the name is used whole.
    const qsizetype cut = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        last = last.mid(cut + 1);
    if (last.isEmpty())
        return false;
    QMimeDatabase db;
    // One name can match patterns of several types; a single refused type among them is enough.
    for (const QMimeType& type : db.mimeTypesForFileName(last)) {
        if (RefusedType(type))
            return true;
    }
    return false;
}

// An empty result means no objection. The checks run from cheap to costly, and file contents are
// read only once the path is known to be a regular file.
QString Launcher::RefusalReason(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file");
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target, so links fail the
    // regular-file check below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("the file cannot be found");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    // Any one of the three bits is enough, whether or not the current user could run the file.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return QStringLiteral("the file is executable");
    if (StartsWithElfHeader(path))
        return QStringLiteral("the file is a program (ELF)");
    QMimeDatabase db;
    // Name and content are judged separately, since either can hide the other: a shell script
    // called "notes.txt" shows only by content, an empty "run.sh" only by name.
    if (RefusedType(db.mimeTypeForFile(path, QMimeDatabase::MatchExtension))
        || RefusedType(db.mimeTypeForFile(path, QMimeDatabase::MatchContent)))
        return QStringLiteral("the file is a program, a script or a desktop entry");
    return {};
}

QCoro::Task<bool> Launcher::LaunchFileAsync(platform::storage::StorageFilePtr file, LauncherOptions options)
{
    // Whatever goes wrong on the way ends as false; the awaiting caller gets no exception.
    try {
        if (!file)
            co_return false;
        // Made absolute without resolving symbolic links, so RefusalReason still sees a link as a
        // link.
        const QString path = QFileInfo(file->Path()).absoluteFilePath();
        const QString refusal = RefusalReason(path);
        if (!refusal.isEmpty()) {
            qCWarning(lcLaunch) << "Not launching" << path << "-" << refusal;
            co_return false;
        }
        // Looked up only after the refusal check, so an installed opener receives just the paths
        // that passed it.
        FileOpener opener;
        {
            QMutexLocker lock(&g_fileMutex);
            opener = InstalledFileOpener();
        }
        if (opener)
            co_return opener(path, options.DisplayApplicationPicker());
        auto opening = DefaultOpen(path, options.DisplayApplicationPicker());
        co_return co_await std::move(opening);
    } catch (...) {
        co_return false;
    }
}

// Swaps under the lock and returns the former opener for the caller to put back. An empty one
// brings DefaultOpen back.
Launcher::FileOpener Launcher::SetFileOpener(FileOpener opener)
{
    QMutexLocker lock(&g_fileMutex);
    FileOpener previous = std::move(InstalledFileOpener());
    InstalledFileOpener() = std::move(opener);
    return previous;
}

Launcher::ApplicationPicker Launcher::SetApplicationPicker(ApplicationPicker picker)
{
    QMutexLocker lock(&g_fileMutex);
    ApplicationPicker previous = std::move(InstalledApplicationPicker());
    InstalledApplicationPicker() = std::move(picker);
    return previous;
}

namespace {
// Wraps a ready answer in the task type a picker has to return. The by-value parameter is kept in
// the coroutine's own frame.
QCoro::Task<std::optional<QString>> ScriptedAnswer(std::optional<QString> answer)
{
    co_return answer;
}
} // namespace

ScriptedApplicationPicker::ScriptedApplicationPicker()
{
    // The lambda holds `this`, so the object must stay in place for as long as its picker is
    // installed.
    _previous = Launcher::SetApplicationPicker([this](ApplicationChoiceRequest request) {
        _requests.push_back(std::move(request));
        std::optional<QString> answer;
        // Once the script has run out the answer stays empty, which the launcher treats as a
        // cancelled choice.
        if (!_script.isEmpty())
            answer = _script.takeFirst();
        return ScriptedAnswer(std::move(answer));
    });
}

ScriptedApplicationPicker::~ScriptedApplicationPicker()
{
    // Puts back what was installed at construction, so nested instances must be destroyed in
    // reverse order.
    Launcher::SetApplicationPicker(std::move(_previous));
}

ScriptedFileOpener::ScriptedFileOpener(bool answer) : _answer(answer)
{
    // Records each launch and returns the fixed answer without opening anything. As with the
    // picker, the object must outlive its installation.
    _previous = Launcher::SetFileOpener([this](const QString& path, bool picker) {
        _launched.push_back(Launch{path, picker});
        return _answer;
    });
}

ScriptedFileOpener::~ScriptedFileOpener()
{
    Launcher::SetFileOpener(std::move(_previous));
}

} // namespace platform::system
