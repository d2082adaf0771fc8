/*
 * Shows the desktop portal's file chooser over the session bus and turns its answer into local
 * paths. AskPortal subscribes a PortalResponse to the request's Response signal, sends the call,
 * then suspends twice: first for the method reply, which names the request, then for the signal,
 * which carries the user's choice. The order matters, because the signal can arrive before the
 * reply has been handled. The other functions prepare what goes into the call (filters, parent
 * window, request path) or read what comes back.
 */
#include "platform/storage/pickers/detail/PortalFileChooser.h"

#include "platform/xaml/Window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorosignal.h>

namespace platform::storage::pickers::detail {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "calvane.platform.pickers")

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The answer of one portal request. The Response signal is taken only from the owner of the
// portal's name (QtDBus matches the sender against it).
class PortalResponse : public QObject {
    Q_OBJECT
public:
    // Moves the subscription to `path`; asking again for the path already listened to changes
    // nothing, so the usual case, where the portal confirms the predicted path, costs no bus
    // traffic.
    bool Listen(QDBusConnection& bus, const QString& path)
    {
        if (path == _path)
            return true;
        // The old path is dropped first, so that one object listens to one request at a time.
        if (!_path.isEmpty())
            bus.disconnect(kPortalService, _path, kRequestInterface, QStringLiteral("Response"), this,
                           SLOT(OnResponse(uint, QVariantMap)));
        _path = path;
        return bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                           SLOT(OnResponse(uint, QVariantMap)));
    }

    bool answered = false;
    // Starts at a non-zero code because AskPortal takes only 0 as a choice.
    uint response = 2;
    QVariantMap results;

signals:
    void Answered();

public slots:
    void OnResponse(uint code, const QVariantMap& values)
    {
        // The first answer holds; a later one would overwrite results that are already being read.
        if (answered)
            return;
        // The fields are filled before the signal goes out, since the waiting coroutine reads them
        // as soon as it resumes.
        answered = true;
        response = code;
        results = values;
        emit Answered();
    }

private:
    QString _path;
};

// The window id is written in hexadecimal: 0x3a00007 becomes "x11:3a00007". Without a parent, or
// on a platform other than xcb, the empty string tells the portal there is no parent window.
QString ParentWindowId()
{
    QWidget* parent = DialogParent();
    if (parent && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:%1").arg(parent->window()->winId(), 0, 16);
    return {};
}

// The path the portal gives a request made with `token` by the connection `unique` (":1.42").
QString RequestPath(const QString& unique, const QString& token)
{
    // ":1.42" with the token "calvane7" ends in "request/1_42/calvane7".
    QString sender = unique;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QStringList LocalPaths(const QStringList& uris)
{
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            qCInfo(lcPortal) << "the portal answered an address that is no local file:" << uri;
    }
    return paths;
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& p)
{
    // The order of the fields is the wire format (us), and the reading operator must keep the same
    // order.
    out.beginStructure();
    out << p.kind << p.pattern;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& p)
{
    in.beginStructure();
    in >> p.kind >> p.pattern;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& f)
{
    out.beginStructure();
    out << f.name << f.patterns;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& f)
{
    in.beginStructure();
    in >> f.name >> f.patterns;
    in.endStructure();
    return in;
}

void RegisterPortalTypes()
{
    // The initialiser of a local static runs once, even when several threads get here together.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    (void)registered;
}

QString CaseFreeGlob(const QString& extension)
{
    QString glob = QStringLiteral("*");
    for (const QChar c : extension) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        // A character with two cases becomes a class and one without stays as it is, so ".7z"
        // gives "*.7[zZ]". Glob characters are bracketed to match themselves.
        if (lower != upper)
            glob += QLatin1Char('[') + lower + upper + QLatin1Char(']');
        else if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            glob += QLatin1Char('[') + c + QLatin1Char(']');
        else
            glob += c;
    }
    return glob;
}

QWidget* DialogParent()
{
    // Never makes a window: a picker without one has no parent.
    try {
        if (auto* window = xaml::Window::CurrentIfAny())
            if (QWidget* host = window->HostWidget())
                return host->window();
    } catch (...) {
    }
    // An exception on the way also ends here, so a failed lookup costs the picker its parent but
    // does not stop it.
    return nullptr;
}

QCoro::Task<std::optional<QStringList>> AskPortal(QString method, QString title, QVariantMap options)
{
    // QtDBus can only marshal filters inside `options` once their types are registered.
    RegisterPortalTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;

    // Choosing the token here makes the request's path computable before the call is sent.
    const QString token = QStringLiteral("calvane%1").arg(QRandomGenerator::global()->generate());
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    // Listening before the call, so an answer that comes at once is not missed.
    QPointer<PortalResponse> response = new PortalResponse;
    response->Listen(bus, RequestPath(bus.baseService(), token));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kChooserInterface, method);
    call << ParentWindowId() << title << options;
    // The 25 seconds limit only the method reply; the wait for the user further down has no limit.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 25000));
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    watcher->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qCInfo(lcPortal) << "no portal file chooser, using Qt's dialog:" << reply.error().message();
        response->deleteLater();
        co_return std::nullopt;
    }
    // Portals older than the handle token answer on a path of their own.
    response->Listen(bus, reply.value().path());
    // The answer may have come while the reply was awaited. Its signal is then already past, and
    // waiting for it would never end.
    if (!response->answered)
        co_await qCoro(response.data(), &PortalResponse::Answered);
    // Stays empty if the response object was destroyed during the wait, which the QPointer shows
    // as null.
    std::optional<QStringList> chosen;
    if (response) {
        chosen = response->response == 0
                     ? LocalPaths(response->results.value(QStringLiteral("uris")).toStringList())
                     : QStringList();
        // Deleted later rather than at once, because this coroutine may be running from inside the
        // object's own signal.
        response->deleteLater();
    }
    co_return chosen;
}

} // namespace platform::storage::pickers::detail

#include "PortalFileChooser.moc"
