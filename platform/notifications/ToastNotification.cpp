/*
 * Shows toasts through the desktop's notification service on the session bus and turns the
 * service's signals back into toast events. Show parses the XML on the caller's thread and passes
 * the result to a single ToastCenter on the application's thread, which asks for the service's
 * capabilities, sends the notification and files the toast under the id in the reply. Later
 * signals find the toast by that id. The center's tables need no lock because only its own thread
 * touches them. An installed presenter takes the place of this path for Show.
 */
#include "platform/notifications/ToastNotification.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QUrl>

namespace platform::notifications {

namespace {

Q_LOGGING_CATEGORY(lcToast, "calvane.platform.toast")

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The key that the desktop notification protocol reserves for a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");

// The desktop shows a handful of buttons at most; the toast schema allows five.
constexpr int kMaxActions = 5;
// Notifications the service never closes (a service that keeps them) are forgotten past this.
constexpr int kMaxKept = 256;
constexpr int kLongDurationMs = 25000;

QMutex g_presenterMutex;
// Answers a reference to the shared slot, so the caller must hold g_presenterMutex while reading
// or replacing it.
ToastNotifier::Presenter& InstalledPresenter()
{
    static ToastNotifier::Presenter presenter;
    return presenter;
}

// Text for the body markup that desktop notification services read (a small subset of XML): only the
// characters that open markup or an entity need escaping.
QString EscapeMarkup(const QString& text)
{
    // Each character is looked at once, so the inserted entities are not escaped again: "R&D"
    // grows from three characters to seven.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Answers a local path, or an empty string for what the service could not open as a file, such as
// a web address or a relative path.
QString LocalImagePath(const QString& source)
{
    if (source.isEmpty())
        return {};
    // A plain path such as /tmp/a.png has no scheme and is no local-file URL, so the absolute-path
    // test below catches it.
    const QUrl url(source);
    if (url.isLocalFile())
        return url.toLocalFile();
    if (QFileInfo(source).isAbsolute())
        return source;
    return {};
}

QString DesktopEntryName()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    // The hint takes the entry's name without its suffix: "mail.desktop" becomes "mail".
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name.isEmpty() ? QStringLiteral("calvane") : name;
}

QString ApplicationName()
{
    QString name = QGuiApplication::applicationDisplayName();
    // Qt already answers the application name when no display name is set, so the fallback serves
    // only when both are empty.
    return name.isEmpty() ? QStringLiteral("Calvane") : name;
}

// Looks at direct children only, so an element of the same name deeper down is not found. Without
// a match the returned element tests false.
data::xml::XmlElement FirstChildElement(const data::xml::XmlNode& parent, const QString& name)
{
    for (data::xml::XmlNode n = parent.FirstChild(); n; n = n.NextSibling()) {
        if (n.NodeType() == data::xml::NodeType::Element && n.NodeName() == name)
            return n.AsElement();
    }
    return {};
}

// The toasts shown through the session bus, and the service's signals about them. Lives on the
// application's main thread, where the bus delivers the signals.
class ToastCenter : public QObject {
    Q_OBJECT
public:
    static ToastCenter* Instance()
    {
        // Turns null if the center is destroyed, and the next call then builds a new one.
        static QPointer<ToastCenter> center;
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        if (!center) {
            center = new ToastCenter;
            // The first call may come from any thread; the move makes calls, replies and signals
            // run on the application's thread.
            if (auto* app = QCoreApplication::instance())
                center->moveToThread(app->thread());
        }
        return center;
    }

    // The first of two steps: the reply to GetCapabilities decides how the body is written, and
    // only then does Notify send it.
    void Present(ToastNotificationPtr toast, DesktopNotification notification)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            Fail(toast, QStringLiteral("There is no session bus to show notifications on."));
            return;
        }
        Listen(bus);
        // Entered before the first call goes out, so that a Hide arriving before there is an id is
        // remembered.
        _pending.insert(toast.get(), false);
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), this);
        // The handler holds the shared pointer, which keeps the toast alive and its address valid
        // as a key until the reply.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, toast, notification = std::move(notification)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    QDBusPendingReply<QStringList> reply = *w;
                    if (reply.isError()) {
                        // Drops a remembered Hide as well, since nothing will be shown.
                        _pending.remove(toast.get());
                        Fail(toast, reply.error().message());
                        return;
                    }
                    Notify(toast, notification, reply.value().contains(QStringLiteral("body-markup")));
                });
    }

    // A toast still being sent is only marked, and Notify's reply handler closes it; a shown one
    // is closed by its id; an unknown one is ignored.
    void Withdraw(const ToastNotificationPtr& toast)
    {
        if (_pending.contains(toast.get())) {
            _pending[toast.get()] = true;
            return;
        }
        const auto it = _idOf.constFind(toast.get());
        if (it == _idOf.constEnd())
            return;
        // The record stays for now: the service's NotificationClosed signal removes it and raises
        // Dismissed.
        Close(*it);
    }

public slots:
    void OnActionInvoked(uint id, const QString& key)
    {
        auto it = _shown.find(id);
        if (it == _shown.end())
            return; // another application's notification
        for (const auto& action : std::as_const(it->actions)) {
            if (action.key != key)
                continue;
            // Set before the handlers run, so that the close signal which follows does not raise
            // Dismissed too.
            it->activated = true;
            // Keeps the toast alive while its handlers run, even if its record goes away
            // meanwhile.
            const ToastNotificationPtr toast = it->toast;
            Raise([&] { toast->Activated.Raise(toast.get(), ToastActivatedEventArgs(action.arguments)); });
            return;
        }
    }

    void OnNotificationClosed(uint id, uint reason)
    {
        auto it = _shown.find(id);
        if (it == _shown.end())
            return;
        // Copied out first, because erasing invalidates the iterator and may drop the last other
        // reference to the toast.
        const ToastNotificationPtr toast = it->toast;
        const bool activated = it->activated;
        _shown.erase(it);
        // A toast shown again may already have a newer id; that entry must survive the closing of
        // the old one.
        if (_idOf.value(toast.get()) == id)
            _idOf.remove(toast.get());
        // A toast the user activated is not dismissed as well.
        if (activated)
            return;
        // The protocol's reason 1 is expiry and 3 is a CloseNotification call, which is how Hide
        // arrives here; the rest count as the user's doing.
        ToastDismissalReason why = ToastDismissalReason::UserCanceled;
        if (reason == 1)
            why = ToastDismissalReason::TimedOut;
        else if (reason == 3)
            why = ToastDismissalReason::ApplicationHidden;
        Raise([&] { toast->Dismissed.Raise(toast.get(), ToastDismissedEventArgs(why)); });
    }

private:
    // What an id from the service stands for; the actions are kept to turn an invoked key back
    // into the toast's arguments.
    struct Shown {
        ToastNotificationPtr toast;
        QList<DesktopNotification::Action> actions;
        bool activated = false;
    };

    // Signals are taken only from the owner of the notification service's name: QtDBus matches
    // the sender against the name's current owner.
    void Listen(QDBusConnection& bus)
    {
        // The base service is this connection's unique bus name, so it subscribes once per
        // connection and again after a new one.
        if (_listeningOn == bus.baseService())
            return;
        const bool actions = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                         SLOT(OnActionInvoked(uint, QString)));
        const bool closed = bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                        SLOT(OnNotificationClosed(uint, uint)));
        // Remembered only if both subscriptions worked; otherwise the next toast tries again.
        if (actions && closed)
            _listeningOn = bus.baseService();
    }

    void Notify(const ToastNotificationPtr& toast, const DesktopNotification& notification, bool markup)
    {
        // The protocol takes one flat list of alternating keys and labels: "default", "",
        // "action-1", "Reply".
        QStringList actions;
        for (const auto& action : notification.actions)
            actions << action.key << action.label;
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), DesktopEntryName());
        // The hint must travel as a D-Bus byte, hence uchar instead of int; 1 is normal urgency.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
        if (!notification.imagePath.isEmpty())
            hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(notification.imagePath).toString());
        if (notification.silent)
            hints.insert(QStringLiteral("suppress-sound"), true);

        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The order and types follow the protocol's Notify signature. The second argument is the
        // id to replace: 0 asks for a new notification, while a toast that is already shown passes
        // its own id and is updated in place.
        call << ApplicationName() << _idOf.value(toast.get(), 0u) << QString() << notification.summary
             << notification.BodyFor(markup) << actions << hints << notification.expireTimeout;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 10000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, toast, kept = notification.actions](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    // Taken out whether the call worked or not, so no stale entry makes a later
                    // Hide wait for a reply.
                    const bool hide = _pending.take(toast.get());
                    QDBusPendingReply<uint> reply = *w;
                    // The protocol never gives 0 as an id, and _idOf uses it to mean none.
                    if (reply.isError() || reply.value() == 0) {
                        Fail(toast, reply.isError() ? reply.error().message()
                                                    : QStringLiteral("The notification service gave no id."));
                        return;
                    }
                    const uint id = reply.value();
                    const uint previous = _idOf.value(toast.get(), 0u);
                    // If the service gave a new id instead of reusing the old one, the old record
                    // goes, so its closing does not dismiss a toast that is still shown.
                    if (previous != 0 && previous != id)
                        _shown.remove(previous);
                    // A toast shown again under the same id gets a new record, with `activated`
                    // back at false.
                    _shown.insert(id, Shown{toast, kept});
                    _idOf.insert(toast.get(), id);
                    Forget();
                    // Closing waits until the record exists; otherwise the close signal would find
                    // no toast and Dismissed would not be raised.
                    if (hide)
                        Close(id);
                });
    }

    void Close(uint id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        // The reply is not watched; the outcome arrives as the NotificationClosed signal.
        QDBusConnection::sessionBus().asyncCall(call, 5000);
    }

    // Keeps the record bounded when a service never reports its notifications closed.
    void Forget()
    {
        while (_shown.size() > kMaxKept) {
            // The smallest id is taken as the oldest: with 257 records, that one goes and 256
            // remain. A forgotten toast gets no more events and can no longer be hidden.
            auto oldest = std::min_element(_shown.keyBegin(), _shown.keyEnd());
            const uint id = *oldest;
            // The local pointer keeps the toast alive, so its address is still valid for the
            // lookup below.
            const ToastNotificationPtr toast = _shown.take(id).toast;
            if (_idOf.value(toast.get()) == id)
                _idOf.remove(toast.get());
        }
    }

    // Failures reach the application as the toast's Failed event rather than as an exception,
    // because Show may have returned long before.
    void Fail(const ToastNotificationPtr& toast, const QString& message)
    {
        qCInfo(lcToast) << "the notification was not shown:" << message;
        Raise([&] { toast->Failed.Raise(toast.get(), ToastFailedEventArgs(hresult::E_Fail, message)); });
    }

    // A failing handler must not unwind through the bus's signal delivery.
    template <typename F>
    static void Raise(F&& raise)
    {
        try {
            raise();
        } catch (const std::exception& e) {
            qCWarning(lcToast) << "a toast handler failed:" << e.what();
        } catch (...) {
            qCWarning(lcToast) << "a toast handler failed";
        }
    }

    // Owns the shown toasts, so their events still arrive after the application has let go of its
    // own pointers.
    QHash<uint, Shown> _shown;
    // The way back from toast to id. The keys do not own; each is removed together with its record
    // in _shown.
    QHash<ToastNotification*, uint> _idOf;
    // Toasts whose Notify call is under way, with whether a Hide came meanwhile.
    QHash<ToastNotification*, bool> _pending;
    QString _listeningOn;
};

} // namespace

ToastNotification::ToastNotification(data::xml::XmlDocument content) : _content(std::move(content))
{
    // Tests the member, since the parameter has been moved from.
    if (_content.DocumentElement().TagName() != QLatin1String("toast"))
        throw ArgumentException(QStringLiteral("The notification content is no toast."));
}

// Reduces the toast to what the service can show: a summary, a body, one image, buttons, a
// duration and a sound switch. A toast without a binding inside its visual is refused.
DesktopNotification DesktopNotification::FromToast(const data::xml::XmlDocument& content)
{
    const data::xml::XmlElement root = content.DocumentElement();
    if (root.TagName() != QLatin1String("toast"))
        throw ArgumentException(QStringLiteral("The notification content is no toast."));
    DesktopNotification out;
    const data::xml::XmlElement visual = FirstChildElement(root, QStringLiteral("visual"));
    const data::xml::XmlElement binding = visual ? FirstChildElement(visual, QStringLiteral("binding")) : data::xml::XmlElement();
    if (!binding)
        throw ArgumentException(QStringLiteral("The toast has no visual binding."));

    QStringList lines;
    // Searches the binding at any depth and skips blank texts: "Mail", "", "Two new", "One old"
    // give the summary "Mail" and a body of two lines.
    for (const data::xml::XmlNode& node : binding.GetElementsByTagName(QStringLiteral("text"))) {
        const QString text = node.InnerText().trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    if (!lines.isEmpty())
        out.summary = lines.takeFirst();
    out.body = lines.join(QLatin1Char('\n'));
    for (const data::xml::XmlNode& node : binding.GetElementsByTagName(QStringLiteral("image"))) {
        // The first image with a local path wins; if none has one, the path ends up empty and no
        // image hint is sent.
        out.imagePath = LocalImagePath(node.AsElement().GetAttribute(QStringLiteral("src")));
        if (!out.imagePath.isEmpty())
            break;
    }

    // The click on the notification itself carries the toast's launch arguments.
    out.actions.push_back({kDefaultAction, QString(), root.GetAttribute(QStringLiteral("launch"))});
    if (const data::xml::XmlElement actions = FirstChildElement(root, QStringLiteral("actions"))) {
        // Counts only action elements, so other nodes use up no number. The keys run from
        // "action-1" to "action-5" and are what OnActionInvoked compares.
        int n = 0;
        for (data::xml::XmlNode node = actions.FirstChild(); node && n < kMaxActions; node = node.NextSibling()) {
            if (node.NodeType() != data::xml::NodeType::Element || node.NodeName() != QLatin1String("action"))
                continue;
            const data::xml::XmlElement action = node.AsElement();
            ++n;
            out.actions.push_back({QStringLiteral("action-%1").arg(n), action.GetAttribute(QStringLiteral("content")),
                                   action.GetAttribute(QStringLiteral("arguments"))});
        }
    }
    // Another value, or none, leaves the timeout at its default.
    if (root.GetAttribute(QStringLiteral("duration")) == QLatin1String("long"))
        out.expireTimeout = kLongDurationMs;
    if (const data::xml::XmlElement audio = FirstChildElement(root, QStringLiteral("audio")))
        out.silent = audio.GetAttribute(QStringLiteral("silent")) == QLatin1String("true");
    return out;
}

QString DesktopNotification::BodyFor(bool serviceReadsMarkup) const
{
    // A service that does not read markup would show the entities literally, so it gets the plain
    // text.
    return serviceReadsMarkup ? EscapeMarkup(body) : body;
}

void ToastNotifier::Show(const ToastNotificationPtr& toast)
{
    if (!toast)
        throw ArgumentNullException(QStringLiteral("toast"));
    // Copied under the lock but called outside it, so a presenter may itself call Show or
    // SetPresenter without a deadlock.
    Presenter presenter;
    {
        QMutexLocker lock(&g_presenterMutex);
        presenter = InstalledPresenter();
    }
    // The presenter gets the toast before FromToast runs, so a missing binding raises nothing
    // here.
    if (presenter) {
        presenter(toast);
        return;
    }
    // Parsed before the hand-over so that an ArgumentException reaches the caller of Show and not
    // the main event loop.
    DesktopNotification notification = DesktopNotification::FromToast(toast->Content());
    ToastCenter* center = ToastCenter::Instance();
    // Runs at once when called on the center's thread and is queued otherwise; the captured
    // pointer keeps the toast alive until then.
    QMetaObject::invokeMethod(center, [center, toast, notification = std::move(notification)]() mutable {
        center->Present(toast, std::move(notification));
    });
}

void ToastNotifier::Hide(const ToastNotificationPtr& toast)
{
    if (!toast)
        throw ArgumentNullException(QStringLiteral("toast"));
    // Does not consult the presenter: a toast that only a presenter received is unknown to the
    // center, and hiding it does nothing.
    ToastCenter* center = ToastCenter::Instance();
    QMetaObject::invokeMethod(center, [center, toast] { center->Withdraw(toast); });
}

// Answers the presenter it replaces so that the caller can put it back; an empty one restores the
// desktop path.
ToastNotifier::Presenter ToastNotifier::SetPresenter(Presenter presenter)
{
    QMutexLocker lock(&g_presenterMutex);
    Presenter previous = std::move(InstalledPresenter());
    InstalledPresenter() = std::move(presenter);
    return previous;
}

data::xml::XmlDocument ToastNotificationManager::GetTemplateContent(ToastTemplateType type)
{
    // The defaults describe ToastText01; each case sets only what differs from one text and no
    // image.
    int texts = 1;
    bool image = false;
    QString name;
    switch (type) {
    case ToastTemplateType::ToastImageAndText01:
        image = true;
        name = QStringLiteral("ToastImageAndText01");
        break;
    case ToastTemplateType::ToastImageAndText02:
        image = true;
        texts = 2;
        name = QStringLiteral("ToastImageAndText02");
        break;
    case ToastTemplateType::ToastImageAndText03:
        image = true;
        texts = 2;
        name = QStringLiteral("ToastImageAndText03");
        break;
    case ToastTemplateType::ToastImageAndText04:
        image = true;
        texts = 3;
        name = QStringLiteral("ToastImageAndText04");
        break;
    case ToastTemplateType::ToastText01:
        name = QStringLiteral("ToastText01");
        break;
    case ToastTemplateType::ToastText02:
        texts = 2;
        name = QStringLiteral("ToastText02");
        break;
    case ToastTemplateType::ToastText03:
        texts = 2;
        name = QStringLiteral("ToastText03");
        break;
    case ToastTemplateType::ToastText04:
        texts = 3;
        name = QStringLiteral("ToastText04");
        break;
    default:
        throw ArgumentOutOfRangeException(QStringLiteral("type"));
    }
    QString xml = QStringLiteral("<toast><visual><binding template=\"%1\">").arg(name);
    if (image)
        xml += QLatin1String("<image id=\"1\" src=\"\"/>");
    // ToastImageAndText04 gives an image with id 1 followed by texts 1 to 3; images and texts are
    // numbered separately.
    for (int i = 1; i <= texts; ++i)
        xml += QStringLiteral("<text id=\"%1\"></text>").arg(i);
    xml += QLatin1String("</binding></visual></toast>");
    return data::xml::XmlDocument::Parse(xml);
}

ScriptedToastPresenter::ScriptedToastPresenter()
{
    // The lambda captures `this`, so the object must stay where it is while installed. From here
    // on Show only records the toasts.
    _previous = ToastNotifier::SetPresenter([this](const ToastNotificationPtr& toast) { _shown.push_back(toast); });
}

ScriptedToastPresenter::~ScriptedToastPresenter()
{
    // Puts back what was installed before. Nested presenters must therefore be destroyed in
    // reverse order, or one that is already gone would be installed again.
    ToastNotifier::SetPresenter(std::move(_previous));
}

} // namespace platform::notifications

#include "ToastNotification.moc"
