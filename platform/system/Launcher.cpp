/*
 * Hands addresses and folders to the desktop and reports success as a bool. An address first
 * passes Route, which filters by scheme and turns a store link into the package's web page; a
 * folder is offered to the file manager over D-Bus and falls back to the opener. That opener is
 * one process-wide function guarded by g_mutex, and an empty one means QDesktopServices.
 * ScriptedUriOpener swaps itself in through SetUriOpener and puts the previous opener back when it
 * is destroyed.
 */
#include "platform/system/Launcher.h"

#include "platform/system/Package.h"
#include "platform/threading/ThreadPool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <stdexcept>

namespace platform::system {

namespace {
QMutex g_mutex;
// Returns a reference to the shared slot, so the caller must hold g_mutex for as long as it reads
// or writes through it.
Launcher::UriOpener& Opener()
{
    static Launcher::UriOpener opener;
    return opener;
}

Q_LOGGING_CATEGORY(lcFolder, "calvane.launcher.folder")

// The file manager's own interface, served by the common file managers (and started by the bus
// where one is installed but not running).
bool ShowInFileManager(const QUrl& folder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for up to 10 seconds, which is why LaunchFolderAsync runs it on
    // the thread pool.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcFolder) << "no file manager on the bus, using xdg-open:" << reply.errorMessage();
        return false;
    }
    return true;
}

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The host check refuses addresses such as "https:page", which have the right scheme but name
    // no server.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
} // namespace

std::optional<QUrl> Launcher::Route(const QUrl& uri)
{
    if (!uri.isValid())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return IsWebAddress(uri) ? std::optional<QUrl>(uri) : std::nullopt;
    if (scheme == QLatin1String("mailto"))
        return uri;
    if (scheme == QLatin1String("ms-windows-store")) {
        // The configured page must pass the same web check as a direct address, so a description
        // that names a "file:" address, or no page, makes the store link fail.
        const QUrl page(Package::Current().StoreWebPage(), QUrl::StrictMode);
        if (IsWebAddress(page))
            return page;
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<bool> Launcher::LaunchUriAsync(QUrl uri)
{
    const std::optional<QUrl> target = Route(uri);
    if (!target)
        co_return false;
    UriOpener opener;
    {
        // The opener is copied under the lock and called after it is released. Calling it inside
        // would deadlock an opener that itself calls SetUriOpener, as QMutex is not recursive.
        QMutexLocker lock(&g_mutex);
        opener = Opener();
    }
    try {
        co_return opener ? opener(*target) : QDesktopServices::openUrl(*target);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> Launcher::LaunchFolderAsync(platform::storage::StorageFolderPtr folder, LauncherOptions)
{
    try {
        if (!folder)
            co_return false;
        const QFileInfo info(folder->Path());
        if (!info.isDir())
            co_return false;
        const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        // The D-Bus round trip runs off the UI thread.
        auto shown = threading::ThreadPool::RunAsync([url] { return ShowInFileManager(url); });
        if (co_await std::move(shown))
            co_return true;
        UriOpener opener;
        {
            QMutexLocker lock(&g_mutex);
            opener = Opener();
        }
        co_return opener ? opener(url) : QDesktopServices::openUrl(url);
    } catch (...) {
        co_return false;
    }
}

Launcher::UriOpener Launcher::SetUriOpener(UriOpener opener)
{
    QMutexLocker lock(&g_mutex);
    // Moving out leaves the slot in an unspecified state, so the assignment after it must happen
    // under the same lock.
    UriOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

ScriptedUriOpener::ScriptedUriOpener(bool answer) : _answer(answer)
{
    // The lambda captures this, so the object must stay at its address while installed. The
    // address is recorded before anything can fail, and a forced failure uses up no script entry.
    // With a default of true and the script {false}, the calls answer false, true, true.
    _previous = Launcher::SetUriOpener([this](const QUrl& url) {
        _opened.push_back(url);
        if (_failNext) {
            _failNext = false;
            throw std::runtime_error("the handler failed");
        }
        if (!_script.isEmpty())
            return _script.takeFirst();
        return _answer;
    });
}

ScriptedUriOpener::~ScriptedUriOpener()
{
    // Nested instances must end in reverse order of creation, or the later destructor would
    // reinstall an opener whose object is gone.
    Launcher::SetUriOpener(std::move(_previous));
}

} // namespace platform::system
